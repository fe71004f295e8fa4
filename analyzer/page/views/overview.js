// The overview: the database's stat cards, its tables, and the page map with
// a square per page coloured by its type.

import { html, render, byId, onClick } from '../html.js';
import { percentText, listOf, groupDigits, countText, pageCountText, PAGE_SIZE, PAGE_SIZE_TEXT } from '../format.js';
import { COLOURS, pageType, pageTypeByCensusName, squareClass } from '../types.js';
import { section, statCard, dataTable, emptyState } from '../components.js';
import { dashboard, tickets, nextView, viewRequest } from '../state.js';
import { tableAddress, addressOfPage } from '../address.js';
import { checkOpenFile, trustOpenFile, viewJson } from '../open-file.js';
import { DRAWN_MAP_FROM } from '../settings.js';
import { loadCensus } from '../census.js';
import { progressLine, trackProgress } from '../progress.js';
import { activeFieldCount, droppedFieldCount } from '../values.js';
import { clearActiveSidebarEntry, showFailure, openAddress, breadcrumbBar, overviewCrumb } from '../frame.js';
import { fillPageMap } from '../widgets/page-map.js';
import { drawnPageMap } from '../widgets/drawn-map.js';
import { fileWarningBox, loadFileWarning } from '../widgets/file-warning.js';
import { mapColouringControls, startOwnerColouring, mapOwners, mapByFill, ownerSquare, drawOwnerLegend, fillSquare, drawFillLegend } from '../widgets/owner-map.js';

// #/overview?by=owner: the overview of the database, its page map coloured
// by owner when `by` is "owner", by fill when it is "fill", else by type. `stats`, when given, are the
// file's statistics just received; without them, the service is asked.
export function showOverview({ params, stats }) {
  const ticket = nextView(), colourBy = params.by === 'owner' || params.by === 'fill' ? params.by : 'type';
  clearActiveSidebarEntry();
  if (stats) {
    trustOpenFile(stats);
    drawOverview(stats, ticket, colourBy);
    return true;
  }
  render(byId('content'), html`${breadcrumbBar([overviewCrumb()])}<div class="loading" id="ovLoading">Loading...</div>`);
  checkOpenFile().then(reply => {
    if (ticket === tickets.view) drawOverview(reply, ticket, colourBy);
  }).catch(failure => { if (ticket === tickets.view) showFailure('ovLoading', 'the database statistics', failure); });
  return true;
}

function drawOverview(stats, ticket, colourBy) {
  render(byId('content'), [
    breadcrumbBar([overviewCrumb()]),
    fileWarningBox(),
    html`<div class="stats" id="overviewCards">${statCards(stats, undefined)}</div>`,
    section({ title: 'All Tables', body: dashboard.tables.length ? tableList() : emptyState('No tables') }),
    section({
      title: 'Page Map', dot: COLOURS.lightBlue, info: ['mapInfo', 'Loading...'],
      body: html`${mapColouringControls(colourBy)}${progressLine('mapProgress')}<div class="pmap" id="pageMap"></div><div class="legend" id="legend"></div>`,
    }),
  ]);
  loadFileWarning(ticket);
  loadPageMap(ticket, colourBy);
  viewJson('/api/header').then(header => header, () => null).then(header => {
    if (ticket === tickets.view) render(byId('overviewCards'), statCards(stats, header && header.e === undefined ? header : null));
  });
}

// The overview's cards. The page size and the format version are the
// header's fields (`header` undefined while it is read, null when it could
// not be).
function statCards(stats, header) {
  const fromHeader = (value, text) => (header === undefined ? 'Loading...' : header === null ? '?' : text(value));
  const pageSize = header ? Number(header.pgsz) : PAGE_SIZE;
  return [
    statCard('stripe-blue', 'Database Size', stats.fs, pageCountText(stats)),
    statCard('stripe-teal', 'Tables', stats.tc),
    statCard('stripe-amber', 'Page Size', fromHeader(pageSize, size => (size === PAGE_SIZE ? PAGE_SIZE_TEXT : groupDigits(size) + ' bytes')),
      header && pageSize !== PAGE_SIZE ? 'as the header says; pages are read as ' + PAGE_SIZE_TEXT : 'the header\u2019s page-size field'),
    statCard('stripe-violet', 'File Format', fromHeader(header && header.ver, ver => 'Orvik v' + ver), 'the header\u2019s version field'),
  ];
}

function tableList() {
  return dataTable(['Table', 'Rows', 'Active Ver', 'Master Fields', 'Versions', 'Indexes', 'Row Size'],
    dashboard.tables.map(table => {
      const name = table.name, dropped = droppedFieldCount(table);
      return html`<tr class="rowlink"${onClick(() => openAddress(tableAddress(name)))}>${[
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
function mapSquare(census, index) {
  const type = pageType(census.types[index]), usage = census.usage(index);
  const shade = usage > 50 ? 'o1' : usage > 20 ? 'o6' : 'o3';
  return html`<i class="${squareClass(type)} ${shade}" title="Page #${index + 1}&#10;Type: ${type.name}&#10;Usage: ${
    percentText(usage)}&#10;Size: ${PAGE_SIZE_TEXT}"></i>`;
}

const LEGEND_REDRAW_EVERY = 250; // ms

// Requests the census and shows it as it arrives: a map of this many pages
// or more is drawn on a canvas and fills while the pages are read; a smaller
// one gets a square per page once the census is complete.
function loadPageMap(ticket, colourBy) {
  const request = viewRequest();
  const progress = trackProgress(byId('mapProgress'), 'Page census', () => request.abort());
  let drawn = null, legendTimer = 0, complete = null;
  // Colours the map anew when another colouring is chosen, or the owners arrive.
  startOwnerColouring(ticket, colourBy, () => {
    if (ticket !== tickets.view || !complete) return;
    if (drawn) drawn.setColouring(mapOwners(), mapByFill());
    else drawSquares(complete);
    drawMapLegend(complete, drawn !== null);
  });
  // The legend's counts while the census grows: a few times a second.
  const showLegend = census => {
    if (!legendTimer) {
      legendTimer = setTimeout(() => {
        legendTimer = 0;
        if (ticket !== tickets.view || census.done) return;
        if (mapByFill()) drawFillLegend(byId('legend'), census);
        else drawLegend(census.counts(), true);
      }, LEGEND_REDRAW_EVERY);
    }
  };
  const census = loadCensus(request.signal, census => {
    if (ticket !== tickets.view) return;
    progress.update(census.read, census.total);
    if (census.total < DRAWN_MAP_FROM) return;
    if (!drawn) {
      const map = byId('pageMap');
      map.className = 'dmap-host';
      map.before(byId('legend'));
      drawn = drawnPageMap(map, census, {
        onOpen: (id, code) => openAddress(addressOfPage(id, code)), owners: mapOwners(), fill: mapByFill(),
      });
    } else drawn.refresh();
    showLegend(census);
  });
  Promise.all([census, checkOpenFile()]).then(([census]) => {
    progress.finish();
    if (ticket !== tickets.view) return;
    if (!census.total) { byId('mapInfo').textContent = 'No pages'; return; }
    complete = census;
    if (drawn) drawn.setColouring(mapOwners(), mapByFill());
    else drawSquares(census);
    drawMapLegend(census, drawn !== null);
    byId('mapInfo').textContent = countText(census.total, 'page') + ' \u00D7 ' + PAGE_SIZE_TEXT;
  }).catch(failure => {
    progress.finish();
    if (ticket !== tickets.view) return;
    if (request.signal.aborted) { byId('mapInfo').textContent = 'Stopped: census not complete'; return; }
    showFailure('pageMap', 'the page map', failure);
    if (byId('mapInfo')) byId('mapInfo').textContent = 'Failed';
  });
}

function drawSquares(census) {
  const squares = new Array(census.total), owners = mapOwners();
  const square = owners ? i => ownerSquare(census, owners, i) : mapByFill() ? i => fillSquare(census, i) : i => mapSquare(census, i);
  for (let i = 0; i < census.total; i++) squares[i] = square(i);
  fillPageMap(byId('pageMap'), squares, i => openAddress(addressOfPage(i + 1, census.types[i])));
}

function drawMapLegend(census, grouped) {
  const owners = mapOwners();
  if (owners) drawOwnerLegend(byId('legend'), owners);
  else if (mapByFill()) drawFillLegend(byId('legend'), census);
  else drawLegend(census.counts(), grouped);
}

// What the brightness of a square says: how full its page is.
const FILL_LEGEND = html`<span class="legend-fill">Brightness is the fill: ${[
  html`<i class="sw fill-high"></i>over 50%`, html`<i class="sw fill-mid"></i>20\u201350%`, html`<i class="sw fill-low"></i>under 20%`,
]}</span>`;

// The legend of the types present, in the reply's key order; `grouped`
// writes the counts with thousands separators.
function drawLegend(counts, grouped) {
  render(byId('legend'), [...Object.keys(counts).filter(name => counts[name] > 0).map(name => {
    const type = pageTypeByCensusName(name);
    return html`<span><i class="sw" style="background:${type.colour}"></i>${type.name}: ${grouped ? groupDigits(counts[name]) : counts[name]}</span>`;
  }), FILL_LEGEND]);
}
