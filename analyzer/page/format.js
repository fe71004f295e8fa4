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
// Page ids are 32-bit: this is the largest.
export const LARGEST_PAGE_ID = 0xffffffff;
// The page size as the views write it: "16 KB".
export const PAGE_SIZE_TEXT = PAGE_SIZE / 1024 + ' KB';

// A count and its noun, the noun in the plural unless the count is one:
// "1 page", "217 pages".
export const countText = (n, noun, plural = noun + 's') => n + ' ' + (Number(n) === 1 ? noun : plural);
