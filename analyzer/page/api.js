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

// A request that brought no usable reply: `request` names it ("GET
// /api/btree?id=5&t=2"), `reason` says what went wrong, in words, with the
// service's own text where it sent one.
export class RequestFailure extends Error {
  constructor(request, reason) {
    super(request + ': ' + reason);
    this.request = request;
    this.reason = reason;
  }
}

// The first characters of a reply that is not JSON, on one line.
export const replyExcerpt = text => {
  const line = text.replace(/\s+/g, ' ').trim();
  return line.length > 120 ? line.slice(0, 120) + '...' : line;
};

function sendRequest(method, url, options) {
  const request = method + ' ' + url;
  return fetch(url, options).then(reply => reply.text().then(text => {
    try {
      return parseReply(text);
    } catch {
      const status = reply.ok ? '' : ' (HTTP ' + reply.status + ')';
      throw new RequestFailure(request, 'the reply is not JSON' + status + (text ? ': "' + replyExcerpt(text) + '"' : ', it is empty'));
    }
  }), failure => {
    throw new RequestFailure(request, 'no reply from the service (' + (failure && failure.message || 'network error') + ')');
  });
}

// `options` go to fetch (a `signal` that aborts the request).
export const getJson = (url, options) => sendRequest('GET', url, options);

export const postJson = (url, body) => sendRequest('POST', url, {
  method: 'POST',
  headers: { 'Content-Type': 'application/json' },
  body: JSON.stringify(body),
});

// A query parameter's value, percent-encoded.
export const param = value => encodeURIComponent(value);

// A reply of JSON values one a line, read as it arrives: `onLine(value)` is
// called for each line but the last; resolves with the last value (the
// reply proper). `options` go to fetch.
export async function getJsonLines(url, onLine, options) {
  const request = 'GET ' + url;
  let reply;
  try {
    reply = await fetch(url, options);
  } catch (failure) {
    throw new RequestFailure(request, 'no reply from the service (' + (failure && failure.message || 'network error') + ')');
  }
  const reader = reply.body.getReader(), decoder = new TextDecoder();
  let pending = '', last = null;
  const take = line => {
    if (!line.trim()) return;
    let value;
    try {
      value = parseReply(line);
    } catch {
      throw new RequestFailure(request, 'the reply is not JSON: "' + replyExcerpt(line) + '"');
    }
    if (last !== null) onLine(last);
    last = value;
  };
  for (;;) {
    let chunk;
    try {
      chunk = await reader.read();
    } catch (failure) {
      throw new RequestFailure(request, 'the reply was cut off (' + (failure && failure.message || 'network error') + ')');
    }
    if (chunk.done) break;
    pending += decoder.decode(chunk.value, { stream: true });
    const lines = pending.split('\n');
    pending = lines.pop();
    lines.forEach(take);
  }
  take(pending + decoder.decode());
  if (last === null) throw new RequestFailure(request, 'the reply is empty');
  return last;
}
