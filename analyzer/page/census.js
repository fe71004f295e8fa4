// The page census in a compact form: a type code and a used-byte count per
// page, in typed arrays (3 bytes a page), filled as the reply arrives.
//
// The page asks for GET /api/pages?fmt=bin: a stream of a 4-byte
// little-endian page count N, then one 3-byte record per page in ascending
// page id from 1: the census type code, then the used-byte count capped at
// 16,384 (little-endian u16). Errors come as JSON error objects.

import { parseReply, RequestFailure, replyExcerpt } from './api.js';
import { PAGE_SIZE } from './format.js';

const RECORD_SIZE = 3, COUNT_SIZE = 4;

// Census names in the order of the counts' keys in a census reply (ascending
// byte order); `censusSlot` maps a type code to its place in this list.
export const CENSUS_NAMES = ['data', 'free', 'hdr', 'heap', 'idata', 'imeta', 'other', 'table'];
const SLOT_OF_CODE = [1, 7, 0, 3, 5, 4];
export const censusSlot = code => (code < SLOT_OF_CODE.length ? SLOT_OF_CODE[code] : 6);

// Entry i of a census is page i + 1.
export class PageCensus {
  constructor(total) {
    this.total = total; // pages the census lists (known from the start)
    this.read = 0; // pages received so far
    this.types = new Uint8Array(total);
    this.used = new Uint16Array(total);
    this.slotCounts = new Array(CENSUS_NAMES.length).fill(0);
    this.done = false;
  }

  add(type, used) {
    const i = this.read++;
    this.types[i] = type;
    this.used[i] = used;
    this.slotCounts[censusSlot(type)]++;
  }

  // Usage percentage of entry i, computed as the service does.
  usage(index) { return this.used[index] / PAGE_SIZE * 100; }

  censusName(index) { return CENSUS_NAMES[censusSlot(this.types[index])]; }

  // {censusName: count} in the reply's key order, like the counts of /api/pages.
  counts() {
    const out = {};
    CENSUS_NAMES.forEach((name, slot) => { out[name] = this.slotCounts[slot]; });
    return out;
  }

  // Ends the census at the records received (a stream cut short lists fewer pages).
  finish() {
    this.total = this.read;
    this.done = true;
  }
}

// Reads the records of a binary census stream into a census, calling
// `onData(census)` after each chunk. Resolves with the finished census.
async function readCensusStream(body, onData) {
  const reader = body.getReader();
  let census = null, head = new Uint8Array(0), carry = new Uint8Array(0);
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    let bytes = value;
    if (!census) {
      head = concatBytes(head, bytes);
      if (head.length < COUNT_SIZE) continue;
      census = new PageCensus(new DataView(head.buffer, head.byteOffset).getUint32(0, true));
      bytes = head.subarray(COUNT_SIZE);
    }
    if (carry.length) bytes = concatBytes(carry, bytes);
    const whole = bytes.length - bytes.length % RECORD_SIZE;
    const room = census.total - census.read;
    const end = Math.min(whole, room * RECORD_SIZE);
    for (let off = 0; off < end; off += RECORD_SIZE) census.add(bytes[off], bytes[off + 1] | bytes[off + 2] << 8);
    carry = bytes.slice(whole);
    onData(census);
  }
  if (!census) throw new Error('census reply ended before its page count');
  census.finish();
  onData(census);
  return census;
}

function concatBytes(a, b) {
  const out = new Uint8Array(a.length + b.length);
  out.set(a);
  out.set(b, a.length);
  return out;
}

// Requests the census. `onData(census)` is called as pages arrive. Resolves
// with the census; rejects when `signal` aborts, or with a RequestFailure
// when the request fails or the service answers otherwise (an error object).
export async function loadCensus(signal, onData = () => {}) {
  const url = '/api/pages?fmt=bin', request = 'GET ' + url;
  let reply;
  try {
    reply = await fetch(url, { signal });
  } catch (failure) {
    if (signal.aborted) throw failure;
    throw new RequestFailure(request, 'no reply from the service (' + (failure && failure.message || 'network error') + ')');
  }
  const type = reply.headers.get('Content-Type') || '';
  if (reply.ok && type.startsWith('application/octet-stream')) return readCensusStream(reply.body, onData);
  const text = await reply.text();
  let answer;
  try {
    answer = parseReply(text);
  } catch {
    const status = reply.ok ? '' : ' (HTTP ' + reply.status + ')';
    throw new RequestFailure(request, 'the reply is not JSON' + status + (text ? ': "' + replyExcerpt(text) + '"' : ', it is empty'));
  }
  if (answer && answer.e !== undefined) throw new RequestFailure(request, 'the service answered "' + answer.e + '"');
  throw new RequestFailure(request, 'the reply is not a census');
}
