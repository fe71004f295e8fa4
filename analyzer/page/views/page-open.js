// Opens a page of the page map in the view that shows its kind of page:
// data pages in the data-page view, free pages in the free-page view, table
// and index-meta pages in their own views, a
// table's first heap page in its heap chain, an index's root in the index
// view; any other page in a card that says what the page is and offers what
// can be opened from it.

import { html, render, byId, onClick } from '../html.js';
import { percentText, listOf } from '../format.js';
import { pageType, indexType, INDEX_TYPES } from '../types.js';
import { section, dataTable } from '../components.js';
import { dashboard, nextView } from '../state.js';
import { breadcrumbBar, clearActiveSidebarEntry, openAddress } from '../main.js';
import { addressOf } from '../address.js';
import { showOverview } from './overview.js';
import { showDataPage } from './data-page.js';
import { showIndex } from './index-tree.js';
import { showHeapChain } from './heap-chain.js';
import { showFreePages } from './free-pages.js';
import { bytesButton } from './bytes-view.js';

const PAGE_MAP_TRAIL = { label: 'Page Map', action: () => showOverview() };

// `typeCode` is the page's census type code; `usage` its usage percentage;
// `origin` the trail entry of the view it is opened from (none when null).
export function openMapPage(pageId, typeCode, usage, origin = PAGE_MAP_TRAIL) {
  const type = pageType(typeCode);
  if (type.censusName === 'free') return showFreePages();
  // Catalog pages have decoded views of their own, by their addresses.
  if (type.censusName === 'table') return openAddress(addressOf(['table-page', pageId]));
  if (type.censusName === 'imeta') return openAddress(addressOf(['index-meta', pageId]));
  if (type.censusName === 'data') {
    dashboard.currentTable = null;
    dashboard.trail = origin ? [origin] : [];
    return showDataPage(pageId);
  }
  if (type.censusName === 'heap') {
    const table = dashboard.tables.find(t => t.hp0 === pageId);
    if (table) return showHeapChain(table.name);
  }
  if (type.censusName === 'idata') {
    for (const table of dashboard.tables) {
      const index = listOf(table.idxs).find(x => x.ep === pageId);
      if (index) {
        dashboard.currentTable = table;
        return showIndex(index.name, pageId, index.type);
      }
    }
  }
  return showPageCard(pageId, typeCode, usage, origin);
}

const KIND_TEXT = {
  table: 'a table page: the catalog of tables, listed under All Tables in the overview',
  imeta: 'an index-meta page: index descriptors, listed under Indexes in their table\u2019s view',
  heap: 'a heap page: field overflow of a table, listed in its table\u2019s heap chain',
  idata: 'an index node below an index\u2019s root; the page does not name its index type',
  other: 'a page of unknown type',
};

function showPageCard(pageId, typeCode, usage, origin) {
  nextView();
  clearActiveSidebarEntry();
  const type = pageType(typeCode);
  // The card's own entry opens it again once a view below it (its bytes) is shown.
  const again = () => showPageCard(pageId, typeCode, usage, origin);
  dashboard.trail = [...(origin ? [origin] : []), { label: 'Page #' + pageId, action: again }];
  render(byId('content'), [
    breadcrumbBar(false),
    section({
      title: 'Page #' + pageId, dot: type.colour,
      body: [
        dataTable([['Field', 200], 'Value'], [
          html`<tr><td>Type</td><td class="mono">${type.name} (code ${typeCode})</td></tr>`,
          html`<tr><td>Usage</td><td class="mono">${percentText(usage)}</td></tr>`,
          html`<tr><td>What it is</td><td>${KIND_TEXT[type.censusName] || KIND_TEXT.other}</td></tr>`,
        ]),
        type.censusName === 'idata' ? indexNodeChoices(pageId) : '',
        type.censusName === 'heap' ? heapChainChoices() : '',
        html`<div class="page-tools">${bytesButton(pageId)}</div>`,
      ],
    }),
  ]);
}

// Buttons that open an index node decoded by one of the index types of the catalog.
function indexNodeChoices(pageId) {
  const codes = [...new Set(dashboard.tables.flatMap(t => listOf(t.idxs).map(x => x.type)))]
    .filter(code => Object.prototype.hasOwnProperty.call(INDEX_TYPES, code)).sort();
  return html`<div class="nav-btn">${codes.map(code => html`<button${onClick(() => {
    dashboard.currentTable = null;
    showIndex('Page #' + pageId, pageId, code);
  })}>Read as ${indexType(code).name} index node</button>`)}</div>`;
}

function heapChainChoices() {
  const tables = dashboard.tables.filter(t => t.hp0);
  return html`<div class="nav-btn">${tables.map(t => {
    const name = t.name;
    return html`<button${onClick(() => showHeapChain(name))}>Heap chain of ${name}</button>`;
  })}</div>`;
}
