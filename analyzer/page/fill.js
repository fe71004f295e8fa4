// How full a page is, as the space report (/api/space) counts it: ten
// buckets of its used bytes, bucket min(9, floor(used x 10 / 16384)), and a
// colour per bucket for the page maps and the fill histograms, from dark
// (empty) to bright (full).

import { PAGE_SIZE } from './format.js';

export const FILL_BUCKETS = 10;

export const FILL_COLOURS = [
  '#26284a', '#2d3a6b', '#2f4f8a', '#2e66a0', '#2c7faa', '#3298a8', '#4cb09c', '#78c487', '#b1d46e', '#f0e05a',
];

export const fillBucket = usedBytes => Math.min(FILL_BUCKETS - 1, Math.floor(Math.max(0, usedBytes) * FILL_BUCKETS / PAGE_SIZE));

// "0–10 %" ... "90–100 %".
export const fillBucketText = bucket => bucket * 10 + '\u2013' + (bucket + 1) * 10 + ' %';
