// Numbers and lists as the views show them.

// A byte count in B, KB, MB or GB (powers of 1024).
export function formatSize(bytes) {
  if (bytes < 1024) return bytes + ' B';
  if (bytes < 1048576) return (bytes / 1024).toFixed(1) + ' KB';
  if (bytes < 1073741824) return (bytes / 1048576).toFixed(2) + ' MB';
  return (bytes / 1073741824).toFixed(2) + ' GB';
}

// A usage percentage with one decimal: "42.0%".
export const percentText = usage => Number(usage).toFixed(1) + '%';

// A count with thousands separators: "1,048,575".
export const groupDigits = n => String(n).replace(/\B(?=(\d{3})+(?!\d))/g, ',');

// A reply's list, or an empty one when the key is absent or not a list.
export const listOf = value => (Array.isArray(value) ? value : []);

// Every page of a database file is this many bytes.
export const PAGE_SIZE = 16384;
export const HEADER_BLOCK_SIZE = 4096;

// The whole pages of the file that `stats` (the statistics reply) describes,
// from its size, and the bytes of a cut-off page after them; the reply's
// page count when the size is unknown.
export function wholePagesOf(stats) {
  const size = Number(stats && stats.s) || 0;
  if (size <= 0) return { pages: Number(stats && stats.pg) || 0, cut: 0 };
  const body = Math.max(0, size - HEADER_BLOCK_SIZE);
  return { pages: Math.floor(body / PAGE_SIZE), cut: body % PAGE_SIZE };
}

// "216 pages", "1 page"; with the bytes of a cut-off page after them:
// "216 pages + 15,384 bytes of a cut-off page".
export function pageCountText(stats) {
  const { pages, cut } = wholePagesOf(stats);
  const whole = groupDigits(pages) + (pages === 1 ? ' page' : ' pages');
  return cut ? whole + ' + ' + groupDigits(cut) + (cut === 1 ? ' byte' : ' bytes') + ' of a cut-off page' : whole;
}
// Page ids are 32-bit: this is the largest.
export const LARGEST_PAGE_ID = 0xffffffff;
// The page size as the views write it: "16 KB".
export const PAGE_SIZE_TEXT = PAGE_SIZE / 1024 + ' KB';

// A count and its noun, the noun in the plural unless the count is one:
// "1 page", "217 pages".
export const countText = (n, noun, plural = noun + 's') => n + ' ' + (Number(n) === 1 ? noun : plural);
