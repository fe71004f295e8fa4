// The page's reading of the compact census stream (census.js), run in Node
// against streams cut into chunks anywhere: in the page the network decides
// where a chunk ends. No browser and no analyzer: `fetch` is replaced by one
// that answers with the given chunks.

import { test, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { loadCensus, CENSUS_NAMES, censusSlot } from '../../analyzer/page/census.js';

const realFetch = globalThis.fetch;
afterEach(() => { globalThis.fetch = realFetch; });

// A census stream: the page count, then a record per page.
function streamBytes(count, records) {
  const bytes = new Uint8Array(4 + records.length * 3);
  new DataView(bytes.buffer).setUint32(0, count, true);
  records.forEach(([type, used], i) => {
    bytes[4 + i * 3] = type;
    bytes[5 + i * 3] = used & 0xff;
    bytes[6 + i * 3] = used >> 8;
  });
  return bytes;
}

// `bytes` cut at the given offsets.
const cutAt = (bytes, offsets) => [0, ...offsets, bytes.length].slice(1).map((end, i, ends) => bytes.slice(i ? ends[i - 1] : 0, end));

// Answers every request with `chunks` as a binary stream.
function serveChunks(chunks) {
  globalThis.fetch = async () => new Response(new ReadableStream({
    pull(controller) {
      if (chunks.length) controller.enqueue(chunks.shift());
      else controller.close();
    },
  }, { highWaterMark: 0 }), { headers: { 'Content-Type': 'application/octet-stream' } });
}

// A varied page list: every type code the census knows, an unknown one, and
// used counts across both bytes.
const records = n => Array.from({ length: n }, (_, i) => [[0, 1, 2, 3, 4, 5, 9][i % 7], (i * 2731) % 16385]);

async function decode(chunks) {
  serveChunks(chunks);
  const seen = [];
  const census = await loadCensus(new AbortController().signal, c => seen.push(c.read));
  return { census, seen };
}

function assertCensus(census, list, name) {
  assert.equal(census.total, list.length, name);
  assert.equal(census.read, list.length, name);
  assert.ok(census.done, name);
  assert.deepEqual([...census.types.subarray(0, census.read)], list.map(r => r[0]), name);
  assert.deepEqual([...census.used.subarray(0, census.read)], list.map(r => r[1]), name);
  const counts = Object.fromEntries(CENSUS_NAMES.map(n => [n, 0]));
  for (const [type] of list) counts[CENSUS_NAMES[censusSlot(type)]]++;
  assert.deepEqual(census.counts(), counts, name);
}

test('a census stream gives the same census wherever its chunks end', async () => {
  const list = records(50), bytes = streamBytes(50, list);
  const cases = [
    ['one chunk', []],
    ['the page count split', [2]],
    ['the page count alone, then the records', [4]],
    ['a record split after its type', [4 + 3 * 7 + 1]],
    ['a record split before its last byte', [4 + 3 * 7 + 2]],
    ['a record split across three chunks', [4 + 3 * 7 + 1, 4 + 3 * 7 + 2]],
    ['a byte a chunk', Array.from({ length: bytes.length - 1 }, (_, i) => i + 1)],
  ];
  for (const [name, offsets] of cases) {
    const { census, seen } = await decode(cutAt(bytes, offsets));
    assertCensus(census, list, name);
    assert.ok(seen.every((read, i) => i === 0 || read >= seen[i - 1]), name + ': pages read only grow');
  }
});

test('a stream that ends early or runs on lists the whole records its page count allows', async () => {
  const list = records(10);
  const short = streamBytes(10, list).slice(0, 4 + 3 * 6 + 2); // six records and part of a seventh
  assertCensus((await decode(cutAt(short, [9]))).census, list.slice(0, 6), 'ends early');
  const long = streamBytes(8, list); // two records more than announced
  assertCensus((await decode(cutAt(long, [5, 20]))).census, list.slice(0, 8), 'runs on');
  await assert.rejects(decode([new Uint8Array([1, 0])]), /ended before its page count/);
});

// A chunk can hold hundreds of thousands of records when the page was busy;
// the page gets turns (the caller sees the census grow) while it is decoded.
test('a large chunk is decoded in slices, the census growing between them', async () => {
  const list = records(100000);
  const { census, seen } = await decode([streamBytes(list.length, list)]);
  assertCensus(census, list, 'large chunk');
  const growing = seen.filter((read, i) => read > 0 && read < list.length && read !== seen[i - 1]);
  assert.ok(growing.length >= 2, `the census grew in steps (${seen.join(', ')})`);
});
