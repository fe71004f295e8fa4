// #/index-meta/N: index-meta page N with every index descriptor on it,
// deleted ones too: its type, covered fields and the entry page of its
// tree, which leads to the index view by its address.

import { param } from '../api.js';
import { html, render, byId } from '../html.js';
import { listOf } from '../format.js';
import { pageType } from '../types.js';
import { section, dataTable, loadingText, errorReply, damageBox } from '../components.js';
import { dashboard, tickets, nextView } from '../state.js';
import { indexAddress, bytesAddress } from '../address.js';
import { viewJson } from '../open-file.js';
import { breadcrumbBar, overviewCrumb, tableCrumb, enterTable, showFailure } from '../frame.js';
import { catalogPageBar, pageLinkTo, statusBadge } from '../widgets/catalog-page.js';

const INDEX_META_PAGE = pageType(4);

// The live table whose index-meta chain starts at `pageId`, or null.
const tableOfMetaPage = pageId => dashboard.tables.find(t => Number(t.ip0) === Number(pageId)) || null;

export function showIndexMetaPage({ parts: [pageText] }) {
  if (!/^\d{1,10}$/.test(pageText || '')) return false;
  const pageId = Number(pageText);
  const ticket = nextView();
  const table = tableOfMetaPage(pageId);
  enterTable(table);
  const label = { label: 'Index meta #' + pageId, address: null };
  render(byId('content'), [
    breadcrumbBar(table ? [tableCrumb(table.name), label] : [overviewCrumb(), label]),
    section({ title: 'Index-Meta Page #' + pageId + (table ? ' - ' + table.name : ''), dot: INDEX_META_PAGE.colour, bodyId: 'imContent', body: loadingText }),
  ]);
  // damage=1: what the check says about the page and its entry pages.
  const url = '/api/index-meta?id=' + param(pageId) + '&damage=1';
  const what = 'index-meta page #' + pageId;
  viewJson(url).then(page => {
    if (ticket !== tickets.view) return;
    if (page.e !== undefined) { showFailure('imContent', what, errorReply(url, page)); return; }
    const descriptors = listOf(page.descs);
    render(byId('imContent'), [
      catalogPageBar(page, 'index-meta', 'Descriptors', descriptors.length),
      damageBox(page.damage, 'imDamage'),
      html`<div class="tbl-scroll" tabindex="0" role="region" aria-label="Index descriptors of page ${page.id}">${
        dataTable([['#', 30], ['Offset', 60], 'Index', 'Status', 'Type', 'Covered fields', 'Entry page', 'Flags'],
          descriptors.map((d, i) => descriptorLine(d, i, table)))}</div>`,
    ]);
  }).catch(failure => { if (ticket === tickets.view) showFailure('imContent', what, failure); });
  return true;
}

function descriptorLine(d, i, table) {
  const fields = listOf(table && table.masterFields);
  const covered = listOf(d.flds).map(p => (fields[p] ? fields[p].name : '#' + p)).join(', ');
  const live = !d.deleted && table && listOf(table.idxs).some(x => x.name === d.name && x.ep === d.ep);
  const entry = live
    ? pageLinkTo(d.ep, indexAddress(table.name, d.name, d.ep), 'Root of index ' + d.name)
    : pageLinkTo(d.ep, bytesAddress(d.ep), 'Bytes of entry page');
  return html`<tr data-entry="${i}"${d.deleted ? html` class="deleted"` : ''}>${[
    html`<td class="mono" style="color:#556">${i}</td><td class="mono">${d.off}</td>`,
    html`<td${d.deleted ? html` class="fd-drop"` : ''}>${d.name}</td><td>${statusBadge(d.deleted)}</td>`,
    html`<td><span class="badge primary">${d.ts}</span></td><td>${covered}</td><td>${entry}</td><td class="mono">0x${Number(d.flags).toString(16)}</td>`,
  ]}</tr>`;
}
