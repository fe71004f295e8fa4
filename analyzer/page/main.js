// The dashboard (header bar, sidebar and content area), the breadcrumb trail,
// the views by their addresses, and the start of the page.

import { getJson, postJson } from './api.js';
import { html, render, byId, onClick, onEvents } from './html.js';
import { listOf } from './format.js';
import { COLOURS, pageType, addPageTypeRules } from './types.js';
import { dashboard, tickets, nextView, findTable } from './state.js';
import { parseAddress, navigation, restoredTrail, addressOf } from './address.js';
import { trustOpenFile, OpenFileChanged } from './open-file.js';
import { failureState, announce } from './components.js';
import { listenToKeys, keyHelpButton } from './keys.js';
import { regroupPageMapsOnResize } from './views/page-map.js';
import { showFileBrowser } from './views/file-browser.js';
import { showOverview } from './views/overview.js';
import { showTable } from './views/table.js';
import { showIndex } from './views/index-tree.js';
import { showDataPage, showPrimaryKey } from './views/data-page.js';
import { showHeaderPage } from './views/header-page.js';
import { showFreePages } from './views/free-pages.js';
import { showHeapChain } from './views/heap-chain.js';
import { showCheck } from './views/check.js';
import { showCompare } from './views/compare.js';
import { showPageBytes } from './views/bytes-view.js';
import { goToPageBox } from './views/go-to-page.js';

// A rounded square crossed by one horizontal and one vertical line.
const LOGO_SVG = html`<svg width="22" height="22" viewBox="0 0 24 24" fill="none" stroke="${COLOURS.blue}" stroke-width="2" aria-hidden="true">${
  html`<rect x="3" y="3" width="18" height="18" rx="3"/><line x1="3" y1="12" x2="21" y2="12"/><line x1="12" y1="3" x2="12" y2="21"/>`}</svg>`;

const sidebarEntry = (icon, label, action, labelStyle) => html`<div class="tbl-item"${onClick(action)}><span class="ic" aria-hidden="true">${icon}</span>${
  html`<span class="nm"${labelStyle ? html` style="${labelStyle}"` : ''}>${label}</span>`}</div>`;

// Builds the dashboard for the database described by `stats` (the reply of
// /api/open-db or /api/stats); once the table list has arrived, shows `then`
// (the overview when none is given).
export function showDashboard(stats, then) {
  const dashboardTicket = ++tickets.dashboard, viewTicket = nextView();
  render(byId('app'), [
    html`<header class="hdr"><div class="logo">${LOGO_SVG}<h1>Orvik Analyzer v3</h1></div>`,
    html`<div class="hdr-m"><span class="status" id="status" role="status"></span>${goToPageBox()}${keyHelpButton()}</div>`,
    html`<div class="hdr-r"><span class="dbn" title="${stats.f}">${stats.f}</span>`,
    html`<span>${stats.fs}</span><span>${stats.pg} pages</span>`,
    html`<button class="btn-sm"${onClick(() => showFileBrowser())}>Change DB</button></div></header>`,
    html`<div class="main"><nav class="sidebar" id="sidebar" aria-label="Explorer">`,
    html`<div class="sb-t">Explorer</div>`,
    sidebarEntry('\u{1F4CA}', 'Overview', () => showOverview(), 'color:' + COLOURS.blue),
    sidebarEntry('\u{1F4D1}', 'HeaderPage', showHeaderPage),
    sidebarEntry(pageType(0).icon, 'Free Pages', showFreePages),
    sidebarEntry('\u2705', 'Check', showCheck),
    sidebarEntry('\u2194', 'Compare', () => showCompare()),
    html`<div class="sb-t" id="tablesTitle">Tables</div>`,
    html`<div class="sb-filter"><input id="tableFilter" type="search" placeholder="Filter tables" aria-label="Filter tables" autocomplete="off"${
      onEvents({ input: filterTableList, keydown: filterKeys })}></div>`,
    html`<div id="sideTabs" role="group" aria-labelledby="tablesTitle"></div><div class="sb-none" id="filterNone" hidden>No table matches</div>`,
    html`</nav><main class="content" id="content" tabindex="-1"></main></div>`,
  ]);
  dashboard.tables = [];
  dashboard.currentTable = null;
  dashboard.trail = [];
  dashboard.file = stats.f;
  trustOpenFile(stats);
  loadTableList(dashboardTicket).then(stillShown => {
    if (!stillShown || viewTicket !== tickets.view) return;
    if (then) then();
    else showOverview(stats);
  }).catch(failure => {
    if (dashboardTicket === tickets.dashboard) render(byId('content'), failureState('the table list', failure));
  });
}

// Fills the sidebar's table list; resolves to false when the dashboard was
// left meanwhile.
function loadTableList(dashboardTicket) {
  return getJson('/api/tables').then(reply => {
    if (dashboardTicket !== tickets.dashboard) return false;
    dashboard.tables = listOf(reply);
    render(byId('sideTabs'), dashboard.tables.map(table => {
      const name = table.name;
      return html`<div class="tbl-item tab"${onClick(() => showTable(name))}><span class="ic" aria-hidden="true">${pageType(1).icon}</span>${
        html`<span class="nm">${name}</span><span class="cnt">v${table.activeVer || 1}</span></div>`}`;
    }));
    filterTableList();
    return true;
  });
}

// Shows the sidebar's tables whose names contain the filter's text (any
// letter case).
function filterTableList() {
  const filter = byId('tableFilter'), wanted = filter ? filter.value.trim().toLowerCase() : '';
  let shown = 0;
  document.querySelectorAll('#sideTabs .tbl-item').forEach(entry => {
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

export function clearActiveSidebarEntry() {
  document.querySelectorAll('.tbl-item.active').forEach(n => {
    n.classList.remove('active');
    n.removeAttribute('aria-current');
  });
}

export function markActiveTable(name) {
  document.querySelectorAll('#sideTabs .tbl-item').forEach(entry => {
    const label = entry.querySelector('.nm');
    if (label && label.textContent.includes(name)) {
      entry.classList.add('active');
      entry.setAttribute('aria-current', 'page');
    }
  });
}

// The breadcrumb bar: an optional leading "Overview" item, then the trail;
// an entry is clickable when it has an action and is not the last one.
export function breadcrumbBar(withOverview) {
  const items = [];
  if (withOverview) items.push(html`<a${onClick(() => showOverview())}>Overview</a>`);
  dashboard.trail.forEach((entry, i) => {
    if (entry.action && i < dashboard.trail.length - 1) items.push(html`<a${onClick(() => followTrail(i))}>${entry.label}</a>`);
    else items.push(html`<span class="cur">${entry.label}</span>`);
  });
  return html`<nav class="bc" aria-label="Breadcrumb">${items.map((item, i) => (i ? html`<span class="sep" aria-hidden="true">\u203A</span>${item}` : item))}</nav>`;
}

// Cuts the trail after entry i and runs that entry's action.
function followTrail(i) {
  dashboard.trail = dashboard.trail.slice(0, i + 1);
  const action = dashboard.trail[i] && dashboard.trail[i].action;
  if (action) action();
}

// The views by the first part of their address; each gets the other parts
// and the parameters, and answers false when the address names nothing in
// this database.
const VIEWS = {
  overview: (parts, params) => { showOverview(undefined, params.by); return true; },
  check: () => { showCheck(); return true; },
  compare: (parts, params) => { showCompare(params.with); return true; },
  header: () => { showHeaderPage(); return true; },
  free: () => { showFreePages(); return true; },
  table: ([name]) => showTable(name) !== false,
  heap: ([name]) => showHeapChain(name) !== false,
  index: ([tableName, indexName, node], params) => {
    const table = findTable(tableName);
    const index = table && listOf(table.idxs).find(x => x.name === indexName);
    if (!index) return false;
    dashboard.currentTable = table;
    markActiveTable(table.name);
    showIndex(index.name, index.ep, index.type, node === undefined ? index.ep : node, params.entry);
    return true;
  },
  data: ([pageId], params) => {
    if (pageId === undefined) return false;
    dashboard.currentTable = findTable(params.tb);
    if (dashboard.currentTable) markActiveTable(dashboard.currentTable.name);
    showDataPage(pageId, { markKey: params.pk });
    return true;
  },
  pk: ([key], params) => {
    const table = findTable(params.tb);
    if (key === undefined || !table) return false;
    dashboard.currentTable = table;
    markActiveTable(table.name);
    showPrimaryKey(key);
    return true;
  },
  bytes: ([pageId], params) => {
    if (pageId === undefined || !/^\d{1,10}$/.test(pageId)) return false;
    showPageBytes(Number(pageId), params);
    return true;
  },
};

// The trail a view finds when it is opened by its address with no saved
// trail: its table, for the views below a table.
function defaultTrail(place) {
  const tableName = place.params.tb;
  if ((place.view === 'data' || place.view === 'pk' || place.view === 'bytes') && findTable(tableName)) {
    return [{ label: tableName, address: addressOf(['table', tableName]), action: () => openAddress(addressOf(['table', tableName])) }];
  }
  return [];
}

// Runs the view of `place` on the dashboard shown, restoring the trail that
// `state` saved.
function runView(place, state) {
  const view = VIEWS[place.view];
  dashboard.trail = restoredTrail(state, openAddress) || defaultTrail(place);
  clearActiveSidebarEntry();
  navigation.restoring = true;
  let shown = false;
  try {
    shown = view ? view(place.parts, place.params) : false;
  } finally {
    navigation.restoring = false;
  }
  if (!shown) {
    nextView();
    render(byId('content'), html`<div class="empty" role="alert"><div class="em err">${
      'Nothing to show at this address in ' + dashboard.file + ': ' + decodeURIComponent(location.hash)}</div></div>`);
  }
}

// Shows the view of the address `hash` (Back, Forward, Reload, a pasted
// address): on the dashboard shown when it is of the same file, else after
// building the dashboard of the file the address names, re-opening that file
// when the service has another one open.
function showPlace(hash, state) {
  const place = parseAddress(hash);
  if (!place.view || place.view === 'files' || !place.params.db) {
    navigation.restoring = true;
    try { showFileBrowser(place.params.dir || '', place.params.compare || ''); } finally { navigation.restoring = false; }
    return;
  }
  const db = place.params.db;
  if (dashboard.file === db && byId('content')) { runView(place, state); return; }
  const ticket = ++tickets.dashboard;
  nextView();
  dashboard.file = '';
  render(byId('app'), html`<main class="opening"><h1>Orvik Analyzer v3</h1><p class="loading" id="openingText">Opening ${db}...</p></main>`);
  const showIn = stats => showDashboard(stats, () => runView(place, state));
  getJson('/api/stats').then(stats => {
    if (ticket !== tickets.dashboard) return null;
    if (stats && stats.e === undefined && stats.f === db) { showIn(stats); return null; }
    return postJson('/api/open-db', { p: db }).then(reply => {
      if (ticket !== tickets.dashboard) return;
      if (reply.ok === true) showIn(reply.s);
      else render(byId('openingText'), html`<span class="err" role="alert">Error: could not re-open ${db}: ${reply.e}</span>`);
    });
  }).catch(failure => {
    if (ticket === tickets.dashboard) render(byId('openingText'), failureState(db, failure));
  });
}

// Where a view's request failed: the failure in place of `elementId`'s
// "Loading...", or, when the service's open file changed, the notice in
// place of the whole view.
export function showFailure(elementId, what, failure) {
  if (failure instanceof OpenFileChanged) {
    render(byId('content'), fileChangedNotice(failure.stats));
    return;
  }
  render(byId(elementId), failureState(what, failure));
  document.querySelectorAll('#content .sec-hd .info').forEach(info => {
    if (info.textContent === 'Loading...') info.textContent = 'Failed';
  });
}

function fileChangedNotice(stats) {
  const mine = dashboard.file, other = stats && stats.e === undefined && stats.f ? stats.f : '';
  const reopen = event => {
    event.currentTarget.disabled = true;
    reopenShownFile().catch(failure => render(byId('noticeText'), html`<span class="err">Error: could not re-open ${mine}: ${failure.message}</span>`));
  };
  return html`<div class="notice" role="alert"><h2>The open file changed</h2>${[
    html`<p id="noticeText">${other ? html`The service now has <b>${other}</b> open` : 'The service has no database open'}${
      ' (another window opened it), while this window shows '}<b>${mine}</b>. Nothing of the other file is shown here under this name.</p>`,
    html`<div class="notice-act"><button class="btn pri"${onClick(reopen)}>Re-open ${mine}</button>`,
    other ? html`<button class="btn"${onClick(() => openAddress(addressOf(['overview'], { db: other })))}>Show ${other}</button>` : '',
    html`</div>`,
  ]}</div>`;
}

// Opens the view at `address` as a new history entry.
export function openAddress(address) {
  history.pushState(null, '', address);
  showPlace(location.hash, null);
}

// Re-opens the file this window shows and shows its view again, after
// another window opened another file.
export function reopenShownFile() {
  const file = dashboard.file;
  announce('Re-opening ' + file);
  return postJson('/api/open-db', { p: file }).then(reply => {
    if (reply.ok !== true) throw new Error('the service answered "' + reply.e + '"');
    trustOpenFile(reply.s);
    showPlace(location.hash, history.state);
  });
}

addPageTypeRules(document.styleSheets[0]);
regroupPageMapsOnResize();
listenToKeys();
window.addEventListener('popstate', event => showPlace(location.hash, event.state));
showPlace(location.hash, history.state);
