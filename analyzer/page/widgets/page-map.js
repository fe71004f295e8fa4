// Page maps and strips: one 14 px square per page, tens of thousands for a
// large file. The squares go in blocks of whole rows, inserted with one
// assignment; blocks out of view are neither laid out nor painted. A change
// of width regroups them so that every block still ends with a full row.

import { html } from '../html.js';

const SQUARE_PITCH = 16; // 14 px square and 2 px gap
const ROWS_PER_BLOCK = 16;

const squaresPerRow = map =>
  (map.clientWidth > 0 ? Math.max(1, Math.floor((map.clientWidth + 2) / SQUARE_PITCH)) : 64);

// Fills `map` (a .pmap element) with `squares`, a list of square markup.
// `onOpen(index)`, when given, is what a click on square `index` does.
export function fillPageMap(map, squares, onOpen) {
  if (!map) return;
  if (onOpen) {
    if (!map._onOpen) map.addEventListener('click', event => openClickedSquare(map, event));
    map._onOpen = onOpen;
    map.setAttribute('data-opens', '');
  }
  const perRow = squaresPerRow(map);
  map._squares = squares;
  map._perRow = perRow;
  const perBlock = perRow * ROWS_PER_BLOCK, blocks = [];
  for (let i = 0; i < squares.length; i += perBlock) {
    const rows = Math.ceil(Math.min(perBlock, squares.length - i) / perRow);
    blocks.push(html`<div class="map-block" style="contain-intrinsic-size:auto ${rows * SQUARE_PITCH - 2}px">${
      squares.slice(i, i + perBlock)}</div>`);
  }
  map.innerHTML = blocks.join('');
}

// A square's index: its block's, then its place in the block.
function openClickedSquare(map, event) {
  const square = event.target.closest('.map-block > i');
  if (!square || !map.contains(square)) return;
  const block = square.parentElement;
  const index = Array.prototype.indexOf.call(map.children, block) * map._perRow * ROWS_PER_BLOCK +
    Array.prototype.indexOf.call(block.children, square);
  map._onOpen(index);
}

export function regroupPageMapsOnResize() {
  let timer = 0;
  window.addEventListener('resize', () => {
    clearTimeout(timer);
    timer = setTimeout(() => {
      document.querySelectorAll('.pmap').forEach(map => {
        if (map._squares && squaresPerRow(map) !== map._perRow) fillPageMap(map, map._squares);
      });
    }, 150);
  });
}
