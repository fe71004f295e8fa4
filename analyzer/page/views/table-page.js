// #/table-page/N: table page N of the catalog with every table entry on it,
// deleted ones too: its counts, first pages and schema versions, each
// leading to the view of what it names by that view's address.

import { param } from '../api.js';
import { html, render, byId, onClick } from '../html.js';
import { listOf } from '../format.js';
import { pageType } from '../types.js';
import { section, dataTable, loadingText, errorReply, damageBox } from '../components.js';
import { tickets, nextView, findTable, findDroppedTable } from '../state.js';
import { tableAddress, droppedTableAddress, heapAddress, dataPageAddress, bytesAddress, indexMetaPageAddress } from '../address.js';
import { viewJson } from '../open-file.js';
import { breadcrumbBar, overviewCrumb, enterTable, showFailure, openAddress } from '../frame.js';
import { catalogPageBar, pageLinkTo, statusBadge } from '../widgets/catalog-page.js';

const TABLE_PAGE = pageType(1);

export function showTablePage({ parts: [pageText] }) {
  if (!/^\d{1,10}$/.test(pageText || '')) return false;
  const pageId = Number(pageText);
  const ticket = nextView();
  enterTable(null);
  render(byId('content'), [
    breadcrumbBar([overviewCrumb(), { label: 'Table page #' + pageId, address: null }]),
    section({ title: 'Table Page #' + pageId, dot: TABLE_PAGE.colour, bodyId: 'tpContent', body: loadingText }),
  ]);
  // damage=1: what the check says about the page's own bytes.
  const url = '/api/table-page?id=' + param(pageId) + '&damage=1';
  const what = 'table page #' + pageId;
  viewJson(url).then(page => {
    if (ticket !== tickets.view) return;
    if (page.e !== undefined) { showFailure('tpContent', what, errorReply(url, page)); return; }
    const entries = listOf(page.ents);
    render(byId('tpContent'), [
      catalogPageBar(page, 'table-page', 'Entries', entries.length),
      damageBox(page.damage, 'tpDamage'),
      html`<div class="tbl-scroll" tabindex="0" role="region" aria-label="Table entries of page ${page.id}">${
        dataTable([['#', 30], ['Offset', 60], 'Table', 'Status', 'Rows', 'Row size', 'First data', 'First heap', 'Index meta', 'Versions', 'Fields'],
          entries.map((entry, i) => tableEntryLine(entry, i)))}</div>`,
    ]);
  }).catch(failure => { if (ticket === tickets.view) showFailure('tpContent', what, failure); });
  return true;
}

function tableEntryLine(entry, i) {
  const name = entry.name, live = !entry.deleted && findTable(name) !== null;
  // A dropped table the catalog knows of opens its own view.
  const dropped = entry.deleted && findDroppedTable(name);
  const nameCell = live || dropped
    ? html`<span class="clickable${dropped ? ' fd-drop' : ''}" style="font-weight:bold"${onClick(() => openAddress(live ? tableAddress(name) : droppedTableAddress(name)))}>${name}</span>`
    : html`<span${entry.deleted ? html` class="fd-drop"` : ''}>${name}</span>`;
  const fields = listOf(entry.masterFields).map(f => html`<span class="chip ${f.dropped ? 'drop' : 'act'}">${f.name}${f.dropped ? ' (dropped)' : ''}</span>`);
  return html`<tr data-entry="${i}"${entry.deleted ? html` class="deleted"` : ''}>${[
    html`<td class="mono" style="color:#556">${i}</td><td class="mono">${entry.off}</td><td>${nameCell}</td>`,
    html`<td>${statusBadge(entry.deleted)}</td><td class="mono">${entry.rowN}</td><td class="mono">${entry.fsz} B</td>`,
    html`<td>${pageLinkTo(entry.dp0, dataPageAddress(entry.dp0, { tb: live ? name : undefined }), 'First data page')}</td>`,
    html`<td>${pageLinkTo(entry.hp0, live ? heapAddress(name) : bytesAddress(entry.hp0), 'First heap page')}</td>`,
    html`<td>${pageLinkTo(entry.ip0, indexMetaPageAddress(entry.ip0), 'First index-meta page')}</td>`,
    html`<td class="mono">${listOf(entry.versions).map(v => 'v' + v.ver).join(', ')}</td><td>${fields}</td>`,
  ]}</tr>`;
}
