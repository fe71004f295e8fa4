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

  // Adds the whole records of bytes[from, end) (3 bytes each), as far as the
  // census has room. Returns the records added.
  addRecords(bytes, from, end) {
    const count = Math.min(Math.floor((end - from) / RECORD_SIZE), this.total - this.read);
    const types = this.types, used = this.used, slotCounts = this.slotCounts;
    let i = this.read;
    for (let off = from, last = from + count * RECORD_SIZE; off < last; off += RECORD_SIZE, i++) {
      const type = bytes[off];
      types[i] = type;
      used[i] = bytes[off + 1] | bytes[off + 2] << 8;
      slotCounts[type < SLOT_OF_CODE.length ? SLOT_OF_CODE[type] : 6]++;
    }
    this.read = i;
    return count;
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

// Records decoded in one go before the page gets a turn: a chunk of the
// stream can hold a few hundred thousand, and the page must stay responsive.
const SLICE_RECORDS = 16384;

// A turn for the page: input, drawing and other tasks run before the next slice.
const nextTask = () => new Promise(resolve => setTimeout(resolve, 0));

// Reads the records of a binary census stream into a census, calling
// `onData(census)` after each slice of records. Resolves with the finished
// census.
async function readCensusStream(body, onData) {
  const reader = body.getReader();
  let census = null, head = new Uint8Array(0);
  // A record split between two chunks: its first bytes.
  const split = new Uint8Array(RECORD_SIZE);
  let splitLength = 0;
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
    let off = 0;
    if (splitLength) {
      off = Math.min(RECORD_SIZE - splitLength, bytes.length);
      split.set(bytes.subarray(0, off), splitLength);
      splitLength += off;
      if (splitLength < RECORD_SIZE) continue;
      census.addRecords(split, 0, RECORD_SIZE);
      splitLength = 0;
    }
    const whole = bytes.length - (bytes.length - off) % RECORD_SIZE;
    for (;;) {
      const end = Math.min(whole, off + SLICE_RECORDS * RECORD_SIZE);
      census.addRecords(bytes, off, end);
      off = end;
      onData(census);
      if (off === whole) break;
      await nextTask();
    }
    split.set(bytes.subarray(whole));
    splitLength = bytes.length - whole;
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
