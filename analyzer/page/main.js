// The dashboard (header bar, sidebar and content area), the breadcrumb trail,
// and the start of the page: the file browser.

import { getJson } from './api.js';
import { html, render, byId, onClick } from './html.js';
import { listOf } from './format.js';
import { COLOURS, pageType, addPageTypeRules } from './types.js';
import { dashboard, tickets, nextView } from './state.js';
import { regroupPageMapsOnResize } from './views/page-map.js';
import { showFileBrowser } from './views/file-browser.js';
import { showOverview } from './views/overview.js';
import { showTable } from './views/table.js';
import { showHeaderPage } from './views/header-page.js';
import { showFreePages } from './views/free-pages.js';

// A rounded square crossed by one horizontal and one vertical line.
const LOGO_SVG = html`<svg width="22" height="22" viewBox="0 0 24 24" fill="none" stroke="${COLOURS.blue}" stroke-width="2">${
  html`<rect x="3" y="3" width="18" height="18" rx="3"/><line x1="3" y1="12" x2="21" y2="12"/><line x1="12" y1="3" x2="12" y2="21"/>`}</svg>`;

const sidebarEntry = (icon, label, action, labelStyle) => html`<div class="tbl-item"${onClick(action)}><span class="ic">${icon}</span>${
  html`<span class="nm"${labelStyle ? html` style="${labelStyle}"` : ''}>${label}</span>`}</div>`;

// Builds the dashboard for the database described by `stats` (the reply of
// /api/open-db or /api/stats) and shows its overview once the table list has
// arrived.
export function showDashboard(stats) {
  const dashboardTicket = ++tickets.dashboard, viewTicket = nextView();
  render(byId('app'), [
    html`<div class="hdr"><div class="logo">${LOGO_SVG}<span>Orvik Analyzer v3</span></div>`,
    html`<div class="hdr-r"><span class="dbn" title="${stats.f}">${stats.f}</span>`,
    html`<span>${stats.fs}</span><span>${stats.pg} pages</span>`,
    html`<button class="btn-sm"${onClick(showFileBrowser)}>Change DB</button></div></div>`,
    html`<div class="main"><div class="sidebar" id="sidebar">`,
    html`<div class="sb-t">Explorer</div>`,
    sidebarEntry('\u{1F4CA}', 'Overview', () => showOverview(), 'color:' + COLOURS.blue),
    sidebarEntry('\u{1F4D1}', 'HeaderPage', showHeaderPage),
    sidebarEntry(pageType(0).icon, 'Free Pages', showFreePages),
    html`<div class="sb-t">Tables</div><div id="sideTabs"></div>`,
    html`</div><div class="content" id="content"></div></div>`,
  ]);
  dashboard.tables = [];
  dashboard.currentTable = null;
  dashboard.trail = [];
  loadTableList(dashboardTicket).then(stillShown => {
    if (stillShown && viewTicket === tickets.view) showOverview(stats);
  }).catch(() => {});
}

// Fills the sidebar's table list; resolves to false when the dashboard was
// left meanwhile.
function loadTableList(dashboardTicket) {
  return getJson('/api/tables').then(reply => {
    if (dashboardTicket !== tickets.dashboard) return false;
    dashboard.tables = listOf(reply);
    render(byId('sideTabs'), dashboard.tables.map(table => {
      const name = table.name;
      return html`<div class="tbl-item tab"${onClick(() => showTable(name))}><span class="ic">${pageType(1).icon}</span>${
        html`<span class="nm">${name}</span><span class="cnt">v${table.activeVer || 1}</span></div>`}`;
    }));
    return true;
  });
}

export function clearActiveSidebarEntry() {
  document.querySelectorAll('.tbl-item.active').forEach(n => n.classList.remove('active'));
}

export function markActiveTable(name) {
  document.querySelectorAll('#sideTabs .tbl-item').forEach(entry => {
    const label = entry.querySelector('.nm');
    if (label && label.textContent.includes(name)) entry.classList.add('active');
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
  return html`<div class="bc">${items.map((item, i) => (i ? html`<span class="sep">\u203A</span>${item}` : item))}</div>`;
}

// Cuts the trail after entry i and runs that entry's action.
function followTrail(i) {
  dashboard.trail = dashboard.trail.slice(0, i + 1);
  const action = dashboard.trail[i] && dashboard.trail[i].action;
  if (action) action();
}

addPageTypeRules(document.styleSheets[0]);
regroupPageMapsOnResize();
showFileBrowser();
