// Two files side by side: the open database (A) compared with another file
// (B) chosen in the file browser: the header fields that differ, the pages
// by their bytes (with a map of the pages that differ), each table's state,
// schema changes and row counts, and per table the rows that differ with
// their fields side by side, each opening its data page in either file.

import { getJson, getJsonLines, param } from '../api.js';
import { html, render, byId, onClick } from '../html.js';
import { groupDigits, listOf } from '../format.js';
import { COLOURS } from '../types.js';
import { section, statCard, dataTable, emptyState, errorReply } from '../components.js';
import { dashboard, tickets, nextView, viewRequest } from '../state.js';
import { addressOf, fileBrowserAddress, dataPageAddress, bytesAddress } from '../address.js';
import { progressLine, trackProgress } from '../progress.js';
import { breadcrumbBar, overviewCrumb, enterTable, showFailure, openAddress, showCurrentAddress } from '../frame.js';

// Rows listed per table at a time.
const ROWS_SHOWN = 200;
const STATE_CLASS = { same: 'same', changed: 'changed', added: 'added', dropped: 'dropped' };
// Page map shades: a page the same in both files, changed, only in A, only in B.
const PAGE_SHADES = { same: '#2a2f3a', changed: COLOURS.amber, onlyA: COLOURS.red, onlyB: COLOURS.teal };
const PAGE_LABELS = { same: 'the same', changed: 'changed', onlyA: 'only in A', onlyB: 'only in B' };

const directoryOf = path => String(path).replace(/\/[^/]*$/, '') || '/';

// #/compare?with=B: the open database compared with the file at B; without
// B, asks for the file first.
export function showCompare({ params }) {
  const withPath = params.with || '';
  const ticket = nextView();
  enterTable(null);
  const crumbs = breadcrumbBar([overviewCrumb(), { label: 'Compare', address: null }]);
  if (!withPath) { render(byId('content'), [crumbs, chooseFileSection()]); return true; }
  render(byId('content'), [
    crumbs,
    section({
      title: 'Compare', dot: COLOURS.amber, bodyId: 'compareContent', info: ['compareInfo', 'Loading...'],
      body: [filesLine(withPath), progressLine('compareProgress')],
    }),
  ]);
  runComparison(ticket, withPath);
  return true;
}

const chooseFile = () => openAddress(fileBrowserAddress(directoryOf(dashboard.file), dashboard.file));

function chooseFileSection() {
  return section({
    title: 'Compare', dot: COLOURS.amber, bodyId: 'compareContent',
    body: html`<div class="empty"><div class="em">Compare <b>${dashboard.file}</b> (A) with another file (B): ${
      'its header, pages, schemas and rows.'}</div><button class="btn pri" id="compareChoose"${onClick(chooseFile)}>Choose the file to compare with\u2026</button></div>`,
  });
}

function filesLine(withPath) {
  return html`<div class="cmp-files"><span><b>A</b> ${dashboard.file}</span><span><b>B</b> ${withPath}</span>${
    html`<button class="btn-sm"${onClick(chooseFile)}>Choose another file</button></div>`}`;
}

function runComparison(ticket, withPath) {
  const url = '/api/diff?with=' + param(withPath) + '&progress=1';
  const request = viewRequest();
  const progress = trackProgress(byId('compareProgress'), 'Comparing', () => request.abort(), 'reading both files');
  const onProgress = line => progress.update(line.done, line.total, line.phase === 'rows' ? 'Comparing rows' : 'Comparing pages');
  getJsonLines(url, onProgress, { signal: request.signal }).then(reply => {
    progress.finish();
    if (ticket !== tickets.view) return;
    if (reply.e !== undefined) { showFailure('compareContent', 'the comparison with ' + withPath, errorReply(url, reply)); return; }
    showComparison(reply, withPath);
  }).catch(failure => {
    progress.finish();
    if (ticket !== tickets.view) return;
    if (request.signal.aborted) {
      byId('compareInfo').textContent = 'Stopped';
      render(byId('compareContent'), [filesLine(withPath), html`<div class="empty"><div class="em">The comparison was stopped before it ended.${
        ' '}<button class="btn-sm"${onClick(showCurrentAddress)}>Run it again</button></div></div>`]);
      return;
    }
    showFailure('compareContent', 'the comparison with ' + withPath, failure);
  });
}

const sum = (rows, key) => listOf(rows).reduce((n, t) => n + Number(t.rows[key] || 0), 0);

function showComparison(reply, withPath) {
  const tables = listOf(reply.tables), header = listOf(reply.header), pages = reply.pages;
  const differing = tables.filter(t => t.state !== 'same').length;
  byId('compareInfo').textContent = differing || header.length || pages.changed || pages.onlyA || pages.onlyB
    ? differing + (differing === 1 ? ' table differs' : ' tables differ') : 'The files are the same';
  render(byId('compareContent'), [
    filesLine(withPath),
    html`<div class="stats">${[
      statCard('stripe-blue', 'Header fields', groupDigits(header.length), 'differ'),
      statCard('stripe-amber', 'Pages changed', groupDigits(Number(pages.changed) + Number(pages.onlyA) + Number(pages.onlyB)),
        groupDigits(pages.same) + ' the same'),
      statCard(differing ? 'stripe-red' : 'stripe-teal', 'Tables', groupDigits(differing) + ' of ' + groupDigits(tables.length), 'differ'),
      statCard('stripe-violet', 'Rows that differ', groupDigits(sum(tables, 'changed') + sum(tables, 'added') + sum(tables, 'removed')),
        groupDigits(sum(tables, 'changed')) + ' changed, ' + groupDigits(sum(tables, 'added')) + ' added, ' +
        groupDigits(sum(tables, 'removed')) + ' removed'),
    ]}</div>`,
    damageNotice(listOf(reply.damage), reply.stopped),
    html`<h3 class="cmp-h">Header</h3>`,
    header.length ? dataTable(['Field', 'A', 'B'], header.map(headerRow)) : emptyState('The header blocks hold the same values'),
    html`<h3 class="cmp-h">Tables</h3>`,
    tables.length ? dataTable([['Table', 160], ['State', 90], 'Rows', 'Schema', ['', 110]], tables.map(t => tableRow(t, withPath)))
      : emptyState('Neither file has a table'),
    html`<div id="compareRows"></div>`,
    html`<h3 class="cmp-h">Pages</h3>`,
    pagesLegend(reply),
    html`<canvas class="cmp-map" id="compareMap" height="0"></canvas><div class="cmp-hover" id="compareHover">\u00A0</div>`,
  ]);
  drawPageMap(byId('compareMap'), reply);
}

function damageNotice(damage, stopped) {
  if (!damage.length && !stopped) return '';
  const what = d => 'file ' + d.file.toUpperCase() + (d.table ? ', table ' + d.table : '') + ', page ' + d.page + ': ' + d.what;
  return html`<div class="banner" role="alert"><h2>\u26A0 Not everything could be read</h2><ul>${
    damage.slice(0, 20).map(d => html`<li>${what(d)}</li>`)}</ul></div>`;
}

const jsonText = value => (typeof value === 'string' ? value : JSON.stringify(value));

const headerRow = h => html`<tr><td class="mono">${h.field}</td><td class="mono cmp-a">${jsonText(h.a)}</td><td class="mono cmp-b">${jsonText(h.b)}</td></tr>`;

function rowCountsText(rows) {
  const parts = [['changed', '~'], ['added', '+'], ['removed', '\u2212']].filter(([k]) => Number(rows[k]))
    .map(([k, mark]) => mark + groupDigits(rows[k]) + ' ' + k);
  return [...parts, groupDigits(rows.same) + ' same'].join(', ');
}

function schemaText(schema) {
  const parts = [];
  if (schema.fieldsAdded.length) parts.push('fields added: ' + schema.fieldsAdded.join(', '));
  if (schema.fieldsDropped.length) parts.push('fields dropped: ' + schema.fieldsDropped.join(', '));
  if (schema.versionsAdded.length) parts.push('versions added: ' + schema.versionsAdded.join(', '));
  const [a, b] = schema.activeVer;
  if (String(a) !== String(b)) parts.push('active version ' + a + ' \u2192 ' + b);
  return parts.join('; ');
}

function tableRow(table, withPath) {
  const differs = Number(table.rows.changed) + Number(table.rows.added) + Number(table.rows.removed) > 0;
  const show = () => showTableRows(table, withPath);
  return html`<tr><td class="mono">${table.name}</td>${[
    html`<td><span class="badge cmp-${STATE_CLASS[table.state] || 'same'}">${table.state}</span></td>`,
    html`<td>${rowCountsText(table.rows)}</td><td>${schemaText(table.schema)}</td>`,
    html`<td>${differs ? html`<button class="btn-sm cmp-show"${onClick(show)}>Show rows</button>` : ''}</td>`,
  ]}</tr>`;
}

// The rows of one table that differ, with the fields that differ side by side.
function showTableRows(table, withPath) {
  const ticket = tickets.view;
  const url = '/api/diff-rows?with=' + param(withPath) + '&tb=' + param(table.name) + '&limit=' + ROWS_SHOWN;
  render(byId('compareRows'), html`<h3 class="cmp-h" id="compareRowsTitle">Rows of ${table.name}</h3><div class="loading" id="compareRowsBody">Loading...</div>`);
  getJson(url, { signal: viewRequest().signal }).then(reply => {
    if (ticket !== tickets.view) return;
    if (reply.e !== undefined) throw errorReply(url, reply);
    const rows = listOf(reply.rows);
    render(byId('compareRows'), [
      html`<h3 class="cmp-h" id="compareRowsTitle" tabindex="-1" data-focus>Rows of ${table.name} that differ${
        reply.more ? ' (the first ' + ROWS_SHOWN + ')' : ''}</h3>`,
      dataTable([['Key', 90], ['Change', 90], 'Field', 'A', 'B', ['Data page', 150]], rows.map(r => diffRow(r, table.name, withPath))),
    ]);
    byId('compareRowsTitle').focus();
  }).catch(failure => { if (ticket === tickets.view) showFailure('compareRowsBody', 'the rows of ' + table.name, failure); });
}

const CHANGE_MARK = { changed: '~', added: '+', removed: '\u2212' };

function diffRow(row, tableName, withPath) {
  const a = row.a || {}, b = row.b || {};
  const fields = row.change === 'changed' ? listOf(row.fields) : Object.keys(row.a || row.b || {});
  const lines = (values, name) => (name in values ? jsonText(values[name]) : '\u2014');
  const cell = (values, side) => html`<td class="mono cmp-${side}">${fields.map(f => html`<div>${lines(values, f)}</div>`)}</td>`;
  // B's page re-opens B in the service, as any address of another file does.
  const openIn = (file, page) => openAddress(file === dashboard.file
    ? dataPageAddress(page, { tb: tableName, pk: row.pk })
    : addressOf(['data', page], { tb: tableName, pk: row.pk, db: file }));
  const pageButton = (label, file, page) => (Number(page)
    ? html`<button class="btn-sm"${onClick(() => openIn(file, page))} title="Open data page ${page} of ${file}">${label}: ${page}</button>` : '');
  return html`<tr class="cmp-row cmp-${row.change}"><td class="mono">${row.pk}</td>${[
    html`<td><span class="badge cmp-${row.change}">${CHANGE_MARK[row.change] || ''} ${row.change}</span></td>`,
    html`<td class="mono">${fields.map(f => html`<div>${f}</div>`)}</td>`,
    cell(a, 'a'), cell(b, 'b'),
    html`<td>${pageButton('A', dashboard.file, row.pageA)} ${pageButton('B', withPath, row.pageB)}</td>`,
  ]}</tr>`;
}

function pagesLegend(reply) {
  const pages = reply.pages;
  const item = key => html`<span><i class="sw" style="background:${PAGE_SHADES[key]}"></i>${PAGE_LABELS[key]}: ${groupDigits(pages[key])}</span>`;
  return html`<div class="legend cmp-legend">${['same', 'changed', 'onlyA', 'onlyB'].map(item)}${
    html`<span class="cmp-sizes">A ${groupDigits(reply.a.pages)} pages, B ${groupDigits(reply.b.pages)} pages</span>`}</div>`;
}

// --- the page map: one cell per page (or per run of pages in a big file),
// shaded by how many of its pages differ ---

const CELL = 10, GAP = 2, MAX_ROWS = 80;

// The state of page `id`: 'same', 'changed', 'onlyA' or 'onlyB'.
function pageStateOf(reply, differingRuns, id) {
  const a = Number(reply.a.pages), b = Number(reply.b.pages);
  if (id > a) return 'onlyB';
  if (id > b) return 'onlyA';
  let lo = 0, hi = differingRuns.length - 1;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1, [first, count] = differingRuns[mid];
    if (id < first) hi = mid - 1;
    else if (id >= first + count) lo = mid + 1;
    else return 'changed';
  }
  return 'same';
}

// Differing pages among ids first..last, from the runs.
function differingIn(differingRuns, first, last) {
  let n = 0;
  for (const [start, count] of differingRuns) {
    const from = Math.max(first, start), to = Math.min(last, start + count - 1);
    if (to >= from) n += to - from + 1;
  }
  return n;
}

function drawPageMap(canvas, reply) {
  const total = Math.max(Number(reply.a.pages), Number(reply.b.pages));
  if (!canvas || !total) return;
  const runs = listOf(reply.changedPages).map(([first, count]) => [Number(first), Number(count)]);
  const width = Math.max(200, canvas.parentElement.clientWidth - 4);
  const columns = Math.max(1, Math.floor((width + GAP) / (CELL + GAP)));
  const perCell = Math.max(1, Math.ceil(total / (columns * MAX_ROWS)));
  const cells = Math.ceil(total / perCell), rows = Math.ceil(cells / columns);
  canvas.width = width;
  canvas.height = rows * (CELL + GAP);
  const context = canvas.getContext('2d');
  const cellRange = i => [i * perCell + 1, Math.min(total, (i + 1) * perCell)];
  for (let i = 0; i < cells; i++) {
    const [first, last] = cellRange(i);
    let shade;
    if (perCell === 1) shade = PAGE_SHADES[pageStateOf(reply, runs, first)];
    else {
      const share = differingIn(runs, first, last) / (last - first + 1);
      shade = share === 0 ? PAGE_SHADES.same : mixShade(share);
    }
    context.fillStyle = shade;
    context.fillRect((i % columns) * (CELL + GAP), Math.floor(i / columns) * (CELL + GAP), CELL, CELL);
  }
  const cellAt = event => {
    const box = canvas.getBoundingClientRect();
    const column = Math.floor((event.clientX - box.left) / (CELL + GAP)), row = Math.floor((event.clientY - box.top) / (CELL + GAP));
    const i = row * columns + column;
    return column < columns && i >= 0 && i < cells ? i : -1;
  };
  canvas.onmousemove = event => {
    const i = cellAt(event), hover = byId('compareHover');
    if (!hover) return;
    if (i < 0) { hover.textContent = '\u00A0'; return; }
    const [first, last] = cellRange(i);
    hover.textContent = perCell === 1
      ? 'page ' + first + ': ' + PAGE_LABELS[pageStateOf(reply, runs, first)]
      : 'pages ' + groupDigits(first) + '\u2013' + groupDigits(last) + ': ' + groupDigits(differingIn(runs, first, last)) + ' differ';
  };
  canvas.onclick = event => {
    const i = cellAt(event);
    if (i < 0) return;
    const [first] = cellRange(i);
    if (first <= Number(reply.a.pages)) openAddress(bytesAddress(first));
  };
}

// Amber at the share of differing pages over the shade of same pages.
function mixShade(share) {
  const from = [0x2a, 0x2f, 0x3a], to = [0xf7, 0xb7, 0x31];
  const t = 0.25 + 0.75 * share;
  return 'rgb(' + from.map((c, k) => Math.round(c + (to[k] - c) * t)).join(',') + ')';
}
