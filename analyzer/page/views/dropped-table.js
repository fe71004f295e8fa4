// A dropped table: a catalog entry with the deleted flag, which still holds
// the table's name, schema registry and first data page, so its rows are
// still in the file. Its schema, the pages of its data chain and the export
// of its rows.

import { getJson, param } from '../api.js';
import { html, render, byId, onClick } from '../html.js';
import { listOf, groupDigits } from '../format.js';
import { COLOURS } from '../types.js';
import { section, statCard, emptyState } from '../components.js';
import { tickets, nextView, findDroppedTable } from '../state.js';
import { dataPageAddress } from '../address.js';
import { checkOpenFile } from '../open-file.js';
import { activeFieldCount } from '../values.js';
import { breadcrumbBar, overviewCrumb, tableCrumb, enterTable, showFailure, openAddress } from '../frame.js';
import { fieldHistory, versionCards } from '../widgets/table-schema.js';
import { findRowsBox, rowsExportBox } from '../widgets/rows-export.js';

// Pages of the data chain listed at most.
const LISTED_PAGES = 500;

// #/dropped/NAME: the dropped table NAME; false when no dropped table (that
// no live table hides) has that name.
export function showDroppedTable({ parts: [name] }) {
  const table = findDroppedTable(name);
  if (!table) return false;
  const ticket = nextView();
  enterTable(table);
  render(byId('content'), [
    breadcrumbBar([overviewCrumb(), tableCrumb(table.name)]),
    html`<div class="dropped-note" role="note"><span class="badge dropped-table">DROPPED</span> ${
      'This table was dropped: its catalog entry (on table page ' + table.page + ') is marked deleted, but it still holds the table\'s name, schema and first data page, and its rows are still in the file.'}</div>`,
    html`<div class="stats">${[
      statCard('stripe-blue', 'Rows (as stored)', groupDigits(table.rows)),
      statCard('stripe-teal', 'First Data Page', table.firstData),
      statCard('stripe-amber', 'Active Fields', activeFieldCount(table)),
      statCard('stripe-violet', 'Schema Versions', listOf(table.versions).length),
    ]}</div>`,
    section({ title: 'Rows', dot: COLOURS.blue, body: html`${findRowsBox(table)}${rowsExportBox(table.name)}` }),
    section({ title: 'Master Registry (Field History)', dot: COLOURS.amber, body: fieldHistory(table) }),
    section({ title: 'Schema Versions', dot: COLOURS.violet, body: versionCards(table) }),
    section({ title: 'Data Pages', dot: COLOURS.teal, bodyId: 'droppedPages', info: ['droppedPagesInfo', 'Loading...'], body: html`Loading...` }),
  ]);
  listChainPages(table, ticket);
  return true;
}

// The pages of the table's data chain, read page by page along the next
// links (at most LISTED_PAGES; a link back to a page already listed ends it).
async function listChainPages(table, ticket) {
  const pages = [], seen = new Set();
  let note = '';
  try {
    await checkOpenFile();
    for (let id = table.firstData; id && pages.length < LISTED_PAGES; ) {
      if (seen.has(id)) { note = 'The next link of page ' + pages[pages.length - 1].id + ' leads back to page ' + id + ': a loop.'; break; }
      seen.add(id);
      const page = await getJson('/api/data-page?id=' + param(id) + '&tb=' + param(table.name));
      if (ticket !== tickets.view) return;
      if (page.e !== undefined) { note = 'Page ' + id + ' could not be read as a data page: the chain ends there.'; break; }
      pages.push({ id: page.id, rows: listOf(page.rs).length });
      id = page.nx;
      if (id && pages.length === LISTED_PAGES) note = 'The first ' + LISTED_PAGES + ' pages are listed; the chain goes on.';
    }
  } catch (failure) {
    if (ticket === tickets.view) showFailure('droppedPages', 'the data pages of ' + table.name, failure);
    return;
  }
  if (ticket !== tickets.view) return;
  const rows = pages.reduce((sum, p) => sum + p.rows, 0);
  byId('droppedPagesInfo').textContent = groupDigits(pages.length) + (pages.length === 1 ? ' page, ' : ' pages, ') + groupDigits(rows) + ' rows';
  const link = page => html`<button class="btn-sm" title="Data page #${page.id}: ${page.rows} rows"${
    onClick(() => openAddress(dataPageAddress(page.id, { tb: table.name })))}>#${page.id} <span class="cnt">${page.rows}</span></button>`;
  render(byId('droppedPages'), [
    pages.length ? html`<div class="chain-pages">${pages.map(link)}</div>` : emptyState('The table has no data page'),
    note ? html`<div class="note">${note}</div>` : '',
  ]);
}
