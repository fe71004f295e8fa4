// Requests to the analyzer's JSON API, on the host and port that served the
// page.

// Integers beyond 2^53 (64-bit row counts, keys, flags) keep the exact digits
// of the reply text as a string; engines without the reviver's source context
// get the plain number. Only a reply with an integer of 16 digits or more
// (not the fraction of a usage) needs the reviver.
const BIG_INTEGER = /(^|[^.\d])\d{16}/;

export function parseReply(text) {
  if (!BIG_INTEGER.test(text)) return JSON.parse(text);
  return JSON.parse(text, (key, value, context) =>
    typeof value === 'number' && !Number.isSafeInteger(value) && context && typeof context.source === 'string' &&
        /^-?\d+$/.test(context.source) ? context.source : value);
}

export const getJson = url => fetch(url).then(reply => reply.text()).then(parseReply);

export const postJson = (url, body) => fetch(url, {
  method: 'POST',
  headers: { 'Content-Type': 'application/json' },
  body: JSON.stringify(body),
}).then(reply => reply.text()).then(parseReply);

// A query parameter's value, percent-encoded.
export const param = value => encodeURIComponent(value);
