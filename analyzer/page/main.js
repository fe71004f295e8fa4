// The dashboard (header bar, sidebar and content area), the views by their
// addresses, and the start of the page. The only module that knows every
// view: the others lead to a view by its address (frame.js openAddress).

import { getJson, postJson, param } from './api.js';
import { html, render, byId, onClick, onEvents } from './html.js';
import { listOf, pageCountText } from './format.js';
import { COLOURS, pageType, addPageTypeRules } from './types.js';
import { dashboard, fileBrowser, tickets, nextView, findDroppedTable } from './state.js';
import { parseAddress, addressOf, tableAddress, droppedTableAddress, fileBrowserAddress, directoryOf, spaceAddress } from './address.js';
import { trustOpenFile } from './open-file.js';
import { failureState } from './components.js';
import { listenToKeys, keyHelpButton } from './keys.js';
import { openAddress, setAddressedViews } from './frame.js';
import { regroupPageMapsOnResize } from './widgets/page-map.js';
import { goToPageBox, focusGoToPage } from './widgets/go-to-page.js';
import { showFileBrowser } from './views/file-browser.js';
import { showOverview } from './views/overview.js';
import { showTable } from './views/table.js';
import { showIndex, showIndexNodeByType } from './views/index-tree.js';
import { showDataPage } from './views/data-page.js';
import { showPrimaryKey } from './views/primary-key.js';
import { showHeaderPage } from './views/header-page.js';
import { showFreePages } from './views/free-pages.js';
import { showHeapChain } from './views/heap-chain.js';
import { showCheck } from './views/check.js';
import { showCompare } from './views/compare.js';
import { showSpace } from './views/space.js';
import { showPageBytes } from './views/bytes-view.js';
import { showPageCard } from './views/page-card.js';
import { showTablePage } from './views/table-page.js';
import { showIndexMetaPage } from './views/index-meta.js';
import { showDroppedTable } from './views/dropped-table.js';
import { showFoundRows } from './views/found-rows.js';

// The views of the dashboard by the first part of their address (address.js
// lists the addresses). Each gets the place {parts, params, stats}: the
// other parts of the address, its parameters, and the file's statistics when
// they have just been received (else null); it answers false when the address
// names nothing in this database. A new view is a module in views/ that
// exports its show function, an address helper in address.js, and an entry
// here; it imports base modules, frame.js and widgets/ only.
const VIEWS = {
  overview: showOverview,
  check: showCheck,
  compare: showCompare,
  space: showSpace,
  header: showHeaderPage,
  free: showFreePages,
  table: showTable,
  heap: showHeapChain,
  index: showIndex,
  node: showIndexNodeByType,
  data: showDataPage,
  pk: showPrimaryKey,
  bytes: showPageBytes,
  page: showPageCard,
  'table-page': showTablePage,
  'index-meta': showIndexMetaPage,
  dropped: showDroppedTable,
  rows: showFoundRows,
};

// A rounded square crossed by one horizontal and one vertical line.
const LOGO_SVG = html`<svg width="22" height="22" viewBox="0 0 24 24" fill="none" stroke="${COLOURS.blue}" stroke-width="2" aria-hidden="true">${
  html`<rect x="3" y="3" width="18" height="18" rx="3"/><line x1="3" y1="12" x2="21" y2="12"/><line x1="12" y1="3" x2="12" y2="21"/>`}</svg>`;

const sidebarEntry = (icon, label, address, labelStyle) => html`<div class="tbl-item"${onClick(() => openAddress(address))}><span class="ic" aria-hidden="true">${icon}</span>${
  html`<span class="nm"${labelStyle ? html` style="${labelStyle}"` : ''}>${label}</span>`}</div>`;

// Builds the dashboard for the database described by `stats` (the reply of
// /api/open-db or /api/stats); once the table list has arrived, shows `then`.
function showDashboard(stats, then) {
  const dashboardTicket = ++tickets.dashboard, viewTicket = nextView();
  // The file first: the sidebar's addresses name it.
  dashboard.tables = [];
  dashboard.dropped = [];
  dashboard.currentTable = null;
  dashboard.file = stats.f;
  render(byId('app'), [
    html`<header class="hdr"><div class="logo">${LOGO_SVG}<h1>Orvik Analyzer v3</h1></div>`,
    html`<div class="hdr-m"><span class="status" id="status" role="status"></span>${goToPageBox()}${keyHelpButton()}</div>`,
    html`<div class="hdr-r"><span class="dbn" title="${stats.f}">${stats.f}</span>`,
    html`<span>${stats.fs}</span><span id="pageCount">${pageCountText(stats)}</span>`,
    html`<button class="btn-sm"${onClick(changeDatabase)}>Change DB</button></div></header>`,
    html`<div class="main"><nav class="sidebar" id="sidebar" aria-label="Explorer">`,
    html`<div class="sidebar-title">Explorer</div>`,
    sidebarEntry('\u{1F4CA}', 'Overview', addressOf(['overview']), 'color:' + COLOURS.blue),
    sidebarEntry('\u{1F4D1}', 'HeaderPage', addressOf(['header'])),
    sidebarEntry(pageType(0).icon, 'Free Pages', addressOf(['free'])),
    sidebarEntry('\u2705', 'Check', addressOf(['check'])),
    sidebarEntry('\u2194', 'Compare', addressOf(['compare'])),
    sidebarEntry('\u{1F4CF}', 'Space', spaceAddress()),
    html`<div class="sidebar-title" id="tablesTitle">Tables</div>`,
    html`<div class="sb-filter"><input id="tableFilter" type="search" placeholder="Filter tables" aria-label="Filter tables" autocomplete="off"${
      onEvents({ input: filterTableList, keydown: filterKeys })}></div>`,
    html`<div id="sideTabs" role="group" aria-labelledby="tablesTitle"></div><div class="sb-none" id="filterNone" hidden>No table matches</div>`,
    html`<div id="sideDroppedPart" hidden><div class="sidebar-title" id="droppedTitle">Dropped tables</div>`,
    html`<div id="sideDropped" role="group" aria-labelledby="droppedTitle"></div></div>`,
    html`</nav><main class="content" id="content" tabindex="-1"></main></div>`,
  ]);
  trustOpenFile(stats);
  loadTableList(dashboardTicket).then(stillShown => {
    if (stillShown && viewTicket === tickets.view) then();
  }).catch(failure => {
    if (dashboardTicket === tickets.dashboard) render(byId('content'), failureState('the table list', failure));
  });
}

// The file browser, with a way back to the view shown now (Cancel, Esc).
function changeDatabase() {
  fileBrowser.returnTo = location.hash;
  openAddress(fileBrowserAddress(directoryOf(dashboard.file)));
}

// Fills the sidebar's table list, and its list of dropped tables; resolves
// to false when the dashboard was left meanwhile.
function loadTableList(dashboardTicket) {
  return Promise.all([getJson('/api/tables'), getJson('/api/dropped?schema=1')]).then(([reply, dropped]) => {
    if (dashboardTicket !== tickets.dashboard) return false;
    showDroppedTables(listOf(dropped));
    dashboard.tables = listOf(reply);
    render(byId('sideTabs'), dashboard.tables.map(table => {
      const name = table.name;
      return html`<div class="tbl-item tab"${onClick(() => openAddress(tableAddress(name)))}><span class="ic" aria-hidden="true">${pageType(1).icon}</span>${
        html`<span class="nm">${name}</span><span class="cnt">v${table.activeVer || 1}</span></div>`}`;
    }));
    filterTableList();
    return true;
  });
}

// The dropped tables a name reaches (the last deleted entry of each name
// that no live table has), under their own heading.
function showDroppedTables(entries) {
  dashboard.dropped = entries;
  const reachable = entries.filter(entry => findDroppedTable(entry.name) === entry);
  byId('sideDroppedPart').hidden = reachable.length === 0;
  render(byId('sideDropped'), reachable.map(entry => {
    const name = entry.name;
    return html`<div class="tbl-item tab sb-dropped" title="${name}: a dropped table, ${entry.rows} rows as stored"${
      onClick(() => openAddress(droppedTableAddress(name)))}><span class="ic" aria-hidden="true">\u{1F5D1}</span>${
      html`<span class="nm">${name}</span><span class="cnt">dropped</span></div>`}`;
  }));
}

// Shows the sidebar's tables whose names contain the filter's text (any
// letter case).
function filterTableList() {
  const filter = byId('tableFilter'), wanted = filter ? filter.value.trim().toLowerCase() : '';
  let shown = 0;
  document.querySelectorAll('#sideTabs .tbl-item, #sideDropped .tbl-item').forEach(entry => {
    const match = !wanted || entry.querySelector('.nm').textContent.toLowerCase().includes(wanted);
    entry.hidden = !match;
    if (match) shown++;
  });
  const none = byId('filterNone');
  if (none) none.hidden = shown > 0 || !wanted;
}

// Enter in the filter opens the first table shown; Down moves to it.
function filterKeys(event) {
  const first = document.querySelector('#sideTabs .tbl-item:not([hidden])');
  if (!first) return;
  if (event.key === 'Enter') { event.preventDefault(); first.click(); }
  if (event.key === 'ArrowDown') { event.preventDefault(); first.focus(); }
}

// Runs the view of `place` on the dashboard shown.
function runView(place) {
  // A dashboard view shown: "Change DB" has nowhere to go back to any more.
  fileBrowser.returnTo = '';
  const view = VIEWS[place.view];
  if (view && view(place) !== false) return;
  nextView();
  render(byId('content'), html`<div class="empty" role="alert"><div class="em err">${
    'Nothing to show at this address in ' + dashboard.file + ': ' + decodeURIComponent(location.hash)}</div></div>`);
}

// Shows the view of the address `hash` (a view led there, or Back, Forward,
// Reload, a pasted address): on the dashboard shown when it is of the same
// file, else after building the dashboard of the file the address names,
// re-opening that file when the service has another one open. `stats`, when
// given, are the statistics of a file just opened.
function showPlace(hash, { stats = null } = {}) {
  const place = { ...parseAddress(hash), stats: null };
  if (!place.view || place.view === 'files' || !place.params.db) {
    showFileBrowser(place);
    return;
  }
  const db = place.params.db;
  if (dashboard.file === db && byId('content')) { runView(place); return; }
  const ticket = ++tickets.dashboard;
  nextView();
  dashboard.file = '';
  const showIn = fileStats => showDashboard(fileStats, () => runView({ ...place, stats: fileStats }));
  if (stats && stats.f === db) { showIn(stats); return; }
  render(byId('app'), html`<main class="opening"><h1>Orvik Analyzer v3</h1><p class="loading" id="openingText">Opening ${db}...</p></main>`);
  getJson('/api/stats').then(reply => {
    if (ticket !== tickets.dashboard) return null;
    if (reply && reply.e === undefined && reply.f === db) { showIn(reply); return null; }
    return postJson('/api/open-db', { p: db }).then(opened => {
      if (ticket !== tickets.dashboard) return null;
      if (opened.ok === true) { showIn(opened.s); return null; }
      return showUnopenedFile(db, opened.e);
    });
  }).catch(failure => {
    if (ticket === tickets.dashboard) render(byId('openingText'), failureState(db, failure));
  });
}

// The address names a file the service could not open: the file browser, at
// the directory the path names or else at the file's directory, says why
// and what to do.
function showUnopenedFile(path, reason) {
  return getJson('/api/list-dir?path=' + param(path)).then(listing => {
    const isDirectory = listing && listing.err === undefined;
    const notice = isDirectory
      ? html`<p><b>${path}</b> is a directory, not a database file.</p><p>Choose a database file in it below, or type the path of one above.</p>`
      : html`<p>Could not open <b>${path}</b>: ${reason}.</p><p>The file may have been moved or deleted. Choose a database file below, or type its path above.</p>`;
    showFileBrowser({ params: { dir: isDirectory ? path : directoryOf(path) }, notice });
  });
}

addPageTypeRules(document.styleSheets[0]);
regroupPageMapsOnResize();
listenToKeys({ focusGoToPage });
setAddressedViews(showPlace);
window.addEventListener('popstate', () => showPlace(location.hash));
showPlace(location.hash);
