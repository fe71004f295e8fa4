// The overview: the database's stat cards, its tables, and the page map with
// a square per page coloured by its type.

import { html, render, byId, onClick } from '../html.js';
import { percentText, listOf } from '../format.js';
import { COLOURS, pageType, pageTypeByCensusName, squareClass } from '../types.js';
import { section, statCard, dataTable, emptyState } from '../components.js';
import { dashboard, tickets } from '../state.js';
import { addressOf, recordAddress } from '../address.js';
import { checkOpenFile, trustOpenFile, viewJson } from '../open-file.js';
import { clearActiveSidebarEntry, showFailure } from '../main.js';
import { fillPageMap } from './page-map.js';
import { showTable } from './table.js';

export const activeFieldCount = table => listOf(table.masterFields).filter(f => !f.dropped).length;
export const droppedFieldCount = table => listOf(table.masterFields).filter(f => f.dropped).length;

// Shows the overview of the database described by `stats`; without it, asks
// the service for fresh statistics first.
export function showOverview(stats) {
  const ticket = ++tickets.view;
  recordAddress(addressOf(['overview']));
  clearActiveSidebarEntry();
  if (stats) {
    trustOpenFile(stats);
    drawOverview(stats, ticket);
    return;
  }
  render(byId('content'), html`<nav class="bc" aria-label="Breadcrumb"><span class="cur">Overview</span></nav><div class="loading" id="ovLoading">Loading...</div>`);
  checkOpenFile().then(reply => {
    if (ticket === tickets.view) drawOverview(reply, ticket);
  }).catch(failure => { if (ticket === tickets.view) showFailure('ovLoading', 'the database statistics', failure); });
}

function drawOverview(stats, ticket) {
  render(byId('content'), [
    html`<nav class="bc" aria-label="Breadcrumb"><span class="cur">Overview</span></nav>`,
    html`<div class="stats">${[
      statCard('c1', 'Database Size', stats.fs, stats.pg + ' pages'),
      statCard('c2', 'Tables', stats.tc),
      statCard('c3', 'Page Size', '16 KB'),
      statCard('c4', 'Engine', 'v3', 'Schema Aware'),
    ]}</div>`,
    section({ title: 'All Tables', body: dashboard.tables.length ? tableList() : emptyState('No tables') }),
    section({
      title: 'Page Map', dot: COLOURS.lightBlue, info: ['mapInfo', 'Loading...'],
      body: html`<div class="pmap" id="pageMap"></div><div class="legend" id="legend"></div>`,
    }),
  ]);
  viewJson('/api/pages', true).then(census => { if (ticket === tickets.view) drawPageMap(census); }).catch(failure => {
    if (ticket !== tickets.view) return;
    showFailure('pageMap', 'the page map', failure);
    if (byId('mapInfo')) byId('mapInfo').textContent = 'Failed';
  });
}

function tableList() {
  return dataTable(['Table', 'Rows', 'Active Ver', 'Master Fields', 'Versions', 'Indexes', 'Row Size'],
    dashboard.tables.map(table => {
      const name = table.name, dropped = droppedFieldCount(table);
      return html`<tr class="rowlink"${onClick(() => showTable(name))}>${[
        html`<td style="color:${COLOURS.blue};font-weight:bold">${name}</td>`,
        html`<td>${table.rowN}</td>`,
        html`<td><span class="badge active">v${table.activeVer}</span></td>`,
        html`<td>${activeFieldCount(table)}${dropped > 0 ? html` <span class="badge dropped">${dropped} dropped</span>` : ''}</td>`,
        html`<td>${listOf(table.versions).length}</td>`,
        html`<td>${listOf(table.idxs).length}</td>`,
        html`<td>${table.fsz} B</td>`,
      ]}</tr>`;
    }));
}

// A page's square: coloured by its type, shaded by its fill.
function mapSquare(page) {
  const type = pageType(page.t);
  const shade = page.us > 50 ? 'o1' : page.us > 20 ? 'o6' : 'o3';
  return html`<i class="${squareClass(type)} ${shade}" title="Page #${page.id}&#10;Type: ${type.name}&#10;Usage: ${
    percentText(page.us)}&#10;Size: 16 KB"></i>`;
}

// Draws the census reply: the squares, the legend of the types present (in
// the reply's order) and the total.
function drawPageMap(census) {
  const pages = census && Array.isArray(census.pages) ? census.pages : [];
  if (!pages.length) { byId('mapInfo').textContent = 'No pages'; return; }
  const squares = new Array(pages.length);
  for (let i = 0; i < pages.length; i++) squares[i] = mapSquare(pages[i]);
  fillPageMap(byId('pageMap'), squares);
  const counts = census.counts && typeof census.counts === 'object' ? census.counts : {};
  render(byId('legend'), Object.keys(counts).filter(name => counts[name] > 0).map(name => {
    const type = pageTypeByCensusName(name);
    return html`<span><i class="sw" style="background:${type.colour}"></i>${type.name}: ${counts[name]}</span>`;
  }));
  byId('mapInfo').textContent = census.total + ' pages \u00D7 16 KB';
}
