// A table page of the catalog: every table entry on it, deleted ones too,
// with its counts, first pages and schema versions; each leads to the view
// of what it names by that view's address.

import { param } from '../api.js';
import { html, render, byId, onClick } from '../html.js';
import { listOf } from '../format.js';
import { pageType } from '../types.js';
import { section, dataTable, loadingText, errorReply, damageBox, catalogPageBar, pageLinkTo, statusBadge } from '../components.js';
import { dashboard, tickets, nextView, findTable } from '../state.js';
import { addressOf, recordAddress } from '../address.js';
import { viewJson } from '../open-file.js';
import { breadcrumbBar, clearActiveSidebarEntry, showFailure, openAddress } from '../main.js';

const TABLE_PAGE = pageType(1);

export function showTablePage(pageId) {
  const ticket = nextView();
  recordAddress(addressOf(['table-page', pageId]));
  clearActiveSidebarEntry();
  dashboard.currentTable = null;
  dashboard.trail = [{ label: 'Table page #' + pageId, action: null }];
  render(byId('content'), [
    breadcrumbBar(true),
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
      catalogPageBar(page, 'table-page', 'Entries', entries.length, openAddress),
      damageBox(page.damage, 'tpDamage'),
      html`<div class="tbl-scroll" tabindex="0" role="region" aria-label="Table entries of page ${page.id}">${
        dataTable([['#', 30], ['Offset', 60], 'Table', 'Status', 'Rows', 'Row size', 'First data', 'First heap', 'Index meta', 'Versions', 'Fields'],
          entries.map((entry, i) => tableEntryLine(entry, i)))}</div>`,
    ]);
  }).catch(failure => { if (ticket === tickets.view) showFailure('tpContent', what, failure); });
}

function tableEntryLine(entry, i) {
  const name = entry.name, live = !entry.deleted && findTable(name);
  const nameCell = live
    ? html`<span class="clickable" style="font-weight:bold"${onClick(() => openAddress(addressOf(['table', name])))}>${name}</span>`
    : html`<span${entry.deleted ? html` class="fd-drop"` : ''}>${name}</span>`;
  const fields = listOf(entry.masterFields).map(f => html`<span class="chip ${f.dropped ? 'drop' : 'act'}">${f.name}${f.dropped ? ' (dropped)' : ''}</span>`);
  return html`<tr data-entry="${i}"${entry.deleted ? html` class="deleted"` : ''}>${[
    html`<td class="mono" style="color:#556">${i}</td><td class="mono">${entry.off}</td><td>${nameCell}</td>`,
    html`<td>${statusBadge(entry.deleted)}</td><td class="mono">${entry.rowN}</td><td class="mono">${entry.fsz} B</td>`,
    html`<td>${pageLinkTo(entry.dp0, addressOf(['data', entry.dp0], { tb: live ? name : '' }), 'First data page', openAddress)}</td>`,
    html`<td>${pageLinkTo(entry.hp0, live ? addressOf(['heap', name]) : addressOf(['bytes', entry.hp0]), 'First heap page', openAddress)}</td>`,
    html`<td>${pageLinkTo(entry.ip0, addressOf(['index-meta', entry.ip0]), 'First index-meta page', openAddress)}</td>`,
    html`<td class="mono">${listOf(entry.versions).map(v => 'v' + v.ver).join(', ')}</td><td>${fields}</td>`,
  ]}</tr>`;
}
