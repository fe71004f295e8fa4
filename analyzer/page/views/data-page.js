// A data page's rows, decoded by the schema versions that wrote them, and
// the lookup of a primary key's data page.

import { getJson, param } from '../api.js';
import { html, render, byId, onClick } from '../html.js';
import { listOf } from '../format.js';
import { COLOURS, PRIMARY_INDEX } from '../types.js';
import { section, dataTable, emptyState, nodeBarItem, nodeBarUsage } from '../components.js';
import { dashboard, tickets, nextView } from '../state.js';
import { breadcrumbBar } from '../main.js';

// Opens data page `pageId`, decoded for the current table; adds its entry to
// the trail.
export function showDataPage(pageId) {
  const ticket = nextView();
  dashboard.trail.push({ label: 'Data #' + pageId, action: null });
  render(byId('content'), [
    breadcrumbBar(false),
    section({ title: 'Data Page #' + pageId, dot: COLOURS.teal, bodyId: 'dpContent', body: html`Loading...` }),
  ]);
  const table = dashboard.currentTable ? '&tb=' + param(dashboard.currentTable.name) : '';
  getJson('/api/data-page?id=' + param(pageId) + table).then(page => {
    if (ticket !== tickets.view) return;
    if (page.e !== undefined) { render(byId('dpContent'), emptyState('Error')); return; }
    const next = page.nx, previous = page.pv;
    render(byId('dpContent'), [
      html`<div class="node-bar">${[
        nodeBarItem('Page', page.id),
        nodeBarItem('Rows', page.cn),
        nodeBarItem('Min', page.mn, COLOURS.teal),
        nodeBarItem('Max', page.mx, COLOURS.amber),
        nodeBarUsage(page.us),
      ]}</div>`,
      dataTable([['#', 30], ['PK', 60], ['Ver', 50], 'Decoded Fields', 'Raw Hex'], listOf(page.rs).map(rowLine)),
      previous || next ? html`<div class="nav-btn">${[
        previous ? html`<button${onClick(() => showDataPage(previous))}>\u2190 Prev #${previous}</button>` : '',
        next ? html`<button${onClick(() => showDataPage(next))}>Next\u2192 #${next}</button>` : '',
      ]}</div>` : '',
    ]);
  }).catch(() => {});
}

const rowLine = row => html`<tr>${[
  html`<td class="mono" style="color:#556">${row.i}</td>`,
  html`<td class="mono" style="color:${COLOURS.amber};font-size:12px">${row.pk}</td>`,
  html`<td><span class="badge active">v${row.sv}</span></td>`,
  html`<td><div class="mono dec">${row.decoded}</div></td>`,
  html`<td><div class="mono hex">${row.h}</div></td>`,
]}</tr>`;

// Finds the data page of `primaryKey` through the current table's primary
// index (the last one when it has several) and opens it.
export function showPrimaryKey(primaryKey) {
  let root = 0;
  for (const index of listOf(dashboard.currentTable && dashboard.currentTable.idxs)) if (index.type === PRIMARY_INDEX) root = index.ep;
  if (!root) { alert('No primary index found'); return; }
  const ticket = nextView();
  const key = String(primaryKey);
  dashboard.trail.push({ label: 'PK #' + key + ' \u2192 DataPage', action: null });
  render(byId('content'), [
    breadcrumbBar(false),
    section({ title: 'Locating PK #' + key + '...', dot: COLOURS.blue, bodyId: 'pkContent', body: html`Searching primary B+ tree...` }),
  ]);
  getJson('/api/find-pk?pk=' + param(key) + '&root=' + param(root)).then(reply => {
    if (ticket !== tickets.view) return;
    if (reply.e !== undefined) { render(byId('pkContent'), emptyState(reply.e)); return; }
    showDataPage(reply.dp);
  }).catch(() => {});
}
