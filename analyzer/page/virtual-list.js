// A data table that renders only the rows in view, for lists of many
// thousands of rows: a scrolling box of fixed height whose table holds the
// rows in view between two spacer rows sized for the rows left out.

import { html, render, byId } from './html.js';
import { VIRTUAL_LIST_FROM } from './settings.js';
import { dataTable } from './components.js';

const ROW_HEIGHT = 31; // px: a .data-table row of one line (style.css .vlist)
const EXTRA_ROWS = 20; // rendered above and below the rows in view
const BOX_HEIGHT = 560; // px

// Markup of the box; `listId` names it for `fillVirtualList`.
export const virtualListBox = listId => html`<div class="vlist" id="${listId}" style="max-height:${BOX_HEIGHT}px"></div>`;

// Fills the box with a table of `headings` (as dataTable takes them) and
// `count` rows, row i being `rowMarkup(i)`, a <tr>.
export function fillVirtualList(box, headings, count, rowMarkup) {
  if (!box) return;
  render(box, dataTable(headings, ''));
  const body = box.querySelector('tbody');
  const spacer = height => html`<tr class="vspace" style="height:${height}px"></tr>`;
  let first = -1, last = -1;
  const draw = () => {
    const from = Math.max(0, Math.floor(box.scrollTop / ROW_HEIGHT) - EXTRA_ROWS);
    const to = Math.min(count, Math.ceil((box.scrollTop + BOX_HEIGHT) / ROW_HEIGHT) + EXTRA_ROWS);
    if (from === first && to === last) return;
    first = from;
    last = to;
    const rows = [];
    for (let i = from; i < to; i++) rows.push(rowMarkup(i));
    render(body, [from ? spacer(from * ROW_HEIGHT) : '', rows, to < count ? spacer((count - to) * ROW_HEIGHT) : '']);
  };
  let frame = 0;
  box.addEventListener('scroll', () => { if (!frame) frame = requestAnimationFrame(() => { frame = 0; draw(); }); });
  draw();
}

// A data table of `count` rows: all of them below VIRTUAL_LIST_FROM rows,
// else only the rows in view. Returns [markup, fill]: call fill() once the
// markup is in the document.
export function longTable(listId, headings, count, rowMarkup) {
  if (count < VIRTUAL_LIST_FROM) {
    const rows = new Array(count);
    for (let i = 0; i < count; i++) rows[i] = rowMarkup(i);
    return [dataTable(headings, rows), () => {}];
  }
  return [virtualListBox(listId), () => fillVirtualList(byId(listId), headings, count, rowMarkup)];
}
