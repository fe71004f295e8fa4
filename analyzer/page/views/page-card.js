// #/page/N: page N shown by what it is. Its type comes from its bytes; a page
// that a view shows (a data page, a free page, a table's first heap page, an
// index's root) opens in that view, in place of this address; any other page
// in a card that says what the page is and offers what can be opened from it.

import { param } from '../api.js';
import { html, render, byId, onClick } from '../html.js';
import { percentText, listOf, PAGE_SIZE } from '../format.js';
import { pageType, indexType, INDEX_TYPES, censusCodeOfBytes } from '../types.js';
import { section, dataTable, loadingText } from '../components.js';
import { dashboard, tickets, nextView } from '../state.js';
import { addressOf, addressOfPage, pageAddress, indexNodeAddress, heapAddress } from '../address.js';
import { viewJson } from '../open-file.js';
import { breadcrumbBar, enterTable, showFailure, showPageFailure, openAddress } from '../frame.js';
import { bytesButton } from '../widgets/page-links.js';

export function showPageCard({ parts: [pageText] }) {
  if (!/^\d{1,10}$/.test(pageText || '')) return false;
  const pageId = Number(pageText);
  if (pageId === 0) { openAddress(addressOf(['header']), { replace: true }); return true; }
  const ticket = nextView();
  enterTable(null);
  render(byId('content'), [
    breadcrumbBar([{ label: 'Page #' + pageId, address: null }]),
    section({ title: 'Page #' + pageId, bodyId: 'pageCard', body: loadingText }),
  ]);
  const url = '/api/page-bytes?id=' + param(pageId), what = 'page #' + pageId;
  viewJson(url).then(reply => {
    if (ticket !== tickets.view) return;
    if (reply.e !== undefined) { showPageFailure('pageCard', pageId, null, what, url, reply); return; }
    const code = censusCodeOfBytes(reply), address = addressOfPage(pageId, code);
    if (address !== pageAddress(pageId)) { openAddress(address, { replace: true }); return; }
    const used = listOf(reply.spans).find(s => s.f === 'used bytes');
    drawPageCard(pageId, code, used ? Math.min(Number(used.v), PAGE_SIZE) / PAGE_SIZE * 100 : 0);
  }).catch(failure => { if (ticket === tickets.view) showFailure('pageCard', what, failure); });
  return true;
}

const KIND_TEXT = {
  table: 'a table page: the catalog of tables, listed under All Tables in the overview',
  imeta: 'an index-meta page: index descriptors, listed under Indexes in their table\u2019s view',
  heap: 'a heap page: field overflow of a table, listed in its table\u2019s heap chain',
  idata: 'an index node below an index\u2019s root; the page does not name its index type',
  other: 'a page of unknown type',
};

function drawPageCard(pageId, typeCode, usage) {
  const type = pageType(typeCode);
  const dot = byId('content').querySelector('.sec-hd .dot');
  if (dot) dot.style.background = type.colour;
  render(byId('pageCard'), [
    dataTable([['Field', 200], 'Value'], [
      html`<tr><td>Type</td><td class="mono">${type.name} (code ${typeCode})</td></tr>`,
      html`<tr><td>Usage</td><td class="mono">${percentText(usage)}</td></tr>`,
      html`<tr><td>What it is</td><td>${KIND_TEXT[type.censusName] || KIND_TEXT.other}</td></tr>`,
    ]),
    type.censusName === 'idata' ? indexNodeChoices(pageId) : '',
    type.censusName === 'heap' ? heapChainChoices() : '',
    html`<div class="page-tools">${bytesButton(pageId)}</div>`,
  ]);
}

// Buttons that open an index node decoded by one of the index types of the catalog.
function indexNodeChoices(pageId) {
  const codes = [...new Set(dashboard.tables.flatMap(t => listOf(t.idxs).map(x => x.type)))]
    .filter(code => Object.prototype.hasOwnProperty.call(INDEX_TYPES, code)).sort();
  return html`<div class="nav-btn">${codes.map(code => html`<button${
    onClick(() => openAddress(indexNodeAddress(pageId, code)))}>Read as ${indexType(code).name} index node</button>`)}</div>`;
}

function heapChainChoices() {
  const tables = dashboard.tables.filter(t => t.hp0);
  return html`<div class="nav-btn">${tables.map(t => {
    const address = heapAddress(t.name);
    return html`<button${onClick(() => openAddress(address))}>Heap chain of ${t.name}</button>`;
  })}</div>`;
}
