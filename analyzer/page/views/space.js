// Where the space of the file goes (GET /api/space): the file as one bar of
// its groups (each table's data, heap and index-meta pages, each index tree,
// the catalog, the free chain, the orphans) in proportion, the tables and
// indexes in one table sortable by each column, and each table's fill
// histogram and rows by schema version. The report reads the whole file:
// its progress shows with a Stop button, and leaving the view stops it.

import { parseReply, RequestFailure, replyExcerpt } from '../api.js';
import { html, render, byId, onClick } from '../html.js';
import { listOf, groupDigits, formatSize, PAGE_SIZE, PAGE_SIZE_TEXT } from '../format.js';
import { COLOURS, indexType } from '../types.js';
import { section, statCard, emptyState, errorReply } from '../components.js';
import { tickets, nextView, viewRequest, findTable } from '../state.js';
import { tableAddress, indexAddress, heapAddress, addressOf } from '../address.js';
import { checkOpenFile } from '../open-file.js';
import { progressLine, trackProgress } from '../progress.js';
import { ownerColour } from '../owners.js';
import { FILL_BUCKETS, FILL_COLOURS, fillBucketText } from '../fill.js';
import { breadcrumbBar, overviewCrumb, enterTable, showFailure, openAddress, showCurrentAddress } from '../frame.js';

const SPACE_URL = '/api/space?progress=lines';
// Groups named one by one under the bar; the rest are counted.
const LEGEND_GROUPS = 16;

// The check's owner kind of each group kind, for the owner colours.
const GROUP_OWNER_KIND = { catalog: 'table', data: 'data', heap: 'heap', 'index-meta': 'imeta', index: 'idata', free: 'free', orphan: 'orphan' };
const GROUP_KIND_TEXT = { catalog: 'catalog', data: 'data', heap: 'heap', 'index-meta': 'index meta', index: 'index', free: 'free chain', orphan: 'orphans' };

// A count with thousands separators and its noun, plural unless it is one:
// "1 page", "1,024 pages".
const countWithNoun = (n, noun) => groupDigits(n) + ' ' + (Number(n) === 1 ? noun : noun + 's');

// The order of the rows of the sortable table: a column and a direction.
const spaceTableOrder = { column: 'pages', descending: true };

// #/space: the space report of the open file.
export function showSpace() {
  const ticket = nextView();
  enterTable(null);
  render(byId('content'), [
    breadcrumbBar([overviewCrumb(), { label: 'Space', address: null }]),
    section({
      title: 'Where the Space Goes', dot: COLOURS.teal, bodyId: 'spaceContent', info: ['spaceInfo', 'Loading...'],
      body: progressLine('spaceProgress'),
    }),
  ]);
  const request = viewRequest();
  const progress = trackProgress(byId('spaceProgress'), 'Space report', () => request.abort(), 'reading every page of the file');
  Promise.all([loadSpace(request.signal, (read, total) => progress.update(read, total)), checkOpenFile()]).then(([report]) => {
    progress.finish();
    if (ticket === tickets.view) showSpaceReport(report);
  }).catch(failure => {
    progress.finish();
    if (ticket !== tickets.view) return;
    if (request.signal.aborted) {
      byId('spaceInfo').textContent = 'Stopped';
      render(byId('spaceContent'), html`<div class="empty"><div class="em">The space report was stopped before it ended.${
        ' '}<button class="btn-sm"${onClick(showCurrentAddress)}>Run it again</button></div></div>`);
      return;
    }
    showFailure('spaceContent', 'the space report', failure);
  });
  return true;
}

// Requests the report with its progress lines: `onProgress(read, total)`
// for each. Resolves with the report; rejects when `signal` aborts, or with
// a RequestFailure.
async function loadSpace(signal, onProgress) {
  const request = 'GET ' + SPACE_URL;
  let reply;
  try {
    reply = await fetch(SPACE_URL, { signal });
  } catch (failure) {
    if (signal.aborted) throw failure;
    throw new RequestFailure(request, 'no reply from the service (' + (failure && failure.message || 'network error') + ')');
  }
  const type = reply.headers.get('Content-Type') || '';
  if (!reply.ok || !type.startsWith('application/x-ndjson')) {
    const text = await reply.text();
    let answer;
    try {
      answer = parseReply(text);
    } catch {
      throw new RequestFailure(request, 'the reply is not JSON' + (text ? ': "' + replyExcerpt(text) + '"' : ', it is empty'));
    }
    if (answer && answer.e !== undefined) throw errorReply(SPACE_URL, answer);
    throw new RequestFailure(request, 'the reply is not a space report');
  }
  const reader = reply.body.getReader(), decoder = new TextDecoder();
  let text = '', report = null;
  const takeLine = line => {
    if (!line.trim()) return;
    const item = parseReply(line);
    if (item && item.pages !== undefined) report = item;
    else if (item) onProgress(Number(item.read) || 0, Number(item.total) || 0);
  };
  for (;;) {
    const { value, done } = await reader.read();
    if (done) break;
    text += decoder.decode(value, { stream: true });
    const lines = text.split('\n');
    text = lines.pop();
    lines.forEach(takeLine);
  }
  takeLine(text + decoder.decode());
  if (!report) throw new RequestFailure(request, 'the reply ended before the report');
  return report;
}

// --- the report ---

// The groups with their colours and names, and the rows of the sortable
// table, from the report.
function describeReport(report) {
  const tableNumber = new Map(listOf(report.tables).map((t, i) => [t.name, i]));
  // Each index's place among its table's, as the owner colours count them.
  const indexNumber = new Map(), indexesOfTable = new Map();
  for (const ix of listOf(report.indexes)) {
    const n = indexesOfTable.get(ix.table) || 0;
    indexNumber.set(ix.table + '\u0000' + ix.name, n);
    indexesOfTable.set(ix.table, n + 1);
  }
  const groups = listOf(report.groups).map(g => {
    const table = g.table === null ? -1 : tableNumber.get(g.table) ?? -1;
    const indexOfTable = g.kind === 'index' ? indexNumber.get(g.table + '\u0000' + g.index) || 0 : 0;
    return { ...g, colour: ownerColour(GROUP_OWNER_KIND[g.kind] || 'orphan', table, indexOfTable), name: groupName(g) };
  });
  const rows = [
    ...listOf(report.tables).map(t => ({
      name: t.name, kind: 'table', pages: t.dataPages, used: t.used, count: t.rows, levels: null,
      address: tableAddress(t.name),
    })),
    ...listOf(report.indexes).map(ix => ({
      name: ix.table + ' \u203A ' + ix.name, kind: indexType(ix.type).name + ' index', pages: ix.pages, used: ix.used,
      count: ix.entries, levels: ix.levels, address: indexAddress(ix.table, ix.name),
    })),
  ];
  rows.forEach(row => { row.fill = row.pages ? row.used / (row.pages * PAGE_SIZE) * 100 : 0; });
  return { groups, rows };
}

function groupName(g) {
  if (g.kind === 'index') return g.table + ' index ' + g.index;
  if (g.table !== null && g.table !== undefined) return g.table + ' ' + GROUP_KIND_TEXT[g.kind];
  return GROUP_KIND_TEXT[g.kind] || g.kind;
}

// The view a group's name leads to.
function groupAddress(g) {
  switch (g.kind) {
    case 'data': case 'index-meta': return findTable(g.table) ? tableAddress(g.table) : null;
    case 'heap': return findTable(g.table) ? heapAddress(g.table) : null;
    case 'index': return indexAddress(g.table, g.index);
    case 'free': return addressOf(['free']);
    case 'catalog': return addressOf(['header']);
    case 'orphan': return addressOf(['check']);
    default: return null;
  }
}

const pageShare = (pages, total) => (total ? pages / total * 100 : 0);
const pageShareText = (pages, total) => pageShare(pages, total).toFixed(1) + ' %';

function showSpaceReport(report) {
  const total = Number(report.pages) || 0;
  const { groups, rows } = describeReport(report);
  const pagesOf = kinds => groups.filter(g => kinds.includes(g.kind)).reduce((n, g) => n + g.pages, 0);
  byId('spaceInfo').textContent = countWithNoun(total, 'page') + ' \u00D7 ' + PAGE_SIZE_TEXT;
  if (!total) { render(byId('spaceContent'), emptyState('The file has no whole page')); return; }
  render(byId('spaceContent'), [
    html`<div class="stats">${[
      statCard('stripe-blue', 'Data', pageShareText(pagesOf(['data']), total), countWithNoun(pagesOf(['data']), 'page')),
      statCard('stripe-violet', 'Indexes', pageShareText(pagesOf(['index']), total), countWithNoun(pagesOf(['index']), 'page')),
      statCard('stripe-teal', 'Heap and catalog', pageShareText(pagesOf(['heap', 'catalog', 'index-meta']), total),
        countWithNoun(pagesOf(['heap', 'catalog', 'index-meta']), 'page')),
      statCard('stripe-red', 'Free and orphans', pageShareText(pagesOf(['free', 'orphan']), total),
        countWithNoun(pagesOf(['free', 'orphan']), 'page')),
    ]}</div>`,
    fileGroupBar(groups, total),
    html`<h3 class="space-hd">Tables and indexes</h3><div id="spaceTable"></div>`,
    html`<h3 class="space-hd">Fill and schema versions by table</h3>`,
    listOf(report.tables).length
      ? html`<div class="space-cards">${listOf(report.tables).map(tableSpaceCard)}</div>`
      : emptyState('No tables'),
  ]);
  drawSpaceTable(rows, total);
}

// The file as one bar of its groups in proportion, each opening its view,
// and the groups named under it, the largest first.
function fileGroupBar(groups, total) {
  const title = g => `${g.name}: ${countWithNoun(g.pages, 'page')} (${pageShareText(g.pages, total)} of the file), ${formatSize(g.used)} used`;
  const segment = g => {
    const address = groupAddress(g);
    return html`<i class="space-seg" style="flex-grow:${g.pages};background:${g.colour}" title="${title(g)}"${
      address ? onClick(() => openAddress(address)) : ''}></i>`;
  };
  const largest = [...groups].sort((a, b) => b.pages - a.pages);
  const named = largest.slice(0, LEGEND_GROUPS).map(g => html`<span><i class="sw" style="background:${g.colour}"></i>${
    g.name}: ${pageShareText(g.pages, total)}</span>`);
  if (largest.length > LEGEND_GROUPS) {
    const rest = largest.slice(LEGEND_GROUPS).reduce((n, g) => n + g.pages, 0);
    named.push(html`<span>${largest.length - LEGEND_GROUPS} more groups: ${pageShareText(rest, total)}</span>`);
  }
  return html`<div class="space-bar" role="img" aria-label="The file's pages by group">${groups.map(segment)}</div><div class="legend space-legend">${named}</div>`;
}

// --- the sortable table ---

const SPACE_COLUMNS = [
  { key: 'name', label: 'Name', text: true },
  { key: 'kind', label: 'Kind', text: true },
  { key: 'pages', label: 'Pages' },
  { key: 'share', label: 'Share of file' },
  { key: 'used', label: 'Used' },
  { key: 'fill', label: 'Fill' },
  { key: 'count', label: 'Rows / entries' },
  { key: 'levels', label: 'Levels' },
];

function drawSpaceTable(rows, total) {
  const value = (row, key) => (key === 'share' ? row.pages : row[key] ?? -1);
  const column = SPACE_COLUMNS.find(c => c.key === spaceTableOrder.column) || SPACE_COLUMNS[2];
  const sign = spaceTableOrder.descending ? -1 : 1;
  const sorted = [...rows].sort((a, b) => {
    const x = value(a, column.key), y = value(b, column.key);
    const order = column.text ? String(x).localeCompare(String(y)) : x - y;
    return sign * order || a.name.localeCompare(b.name);
  });
  const heading = c => {
    const active = c.key === column.key;
    const sort = active ? (spaceTableOrder.descending ? 'descending' : 'ascending') : 'none';
    const arrow = active ? (spaceTableOrder.descending ? ' \u25BC' : ' \u25B2') : '';
    return html`<th aria-sort="${sort}"><button type="button" class="space-sort" data-column="${c.key}"${
      onClick(() => sortSpaceTable(c, rows, total))}>${c.label}${arrow}</button></th>`;
  };
  const row = r => html`<tr>${[
    html`<td><a class="clickable" href="${r.address}"${onClick(event => { event.preventDefault(); openAddress(r.address); })}>${r.name}</a></td>`,
    html`<td>${r.kind}</td>`,
    html`<td class="num">${groupDigits(r.pages)}</td>`,
    html`<td class="num">${pageShareText(r.pages, total)}</td>`,
    html`<td class="num">${formatSize(r.used)}</td>`,
    html`<td class="num">${r.fill.toFixed(1)} %</td>`,
    html`<td class="num">${groupDigits(r.count)}</td>`,
    html`<td class="num">${r.levels === null ? '' : r.levels}</td>`,
  ]}</tr>`;
  render(byId('spaceTable'), html`<table class="data-table space-table"><thead><tr>${SPACE_COLUMNS.map(heading)}</tr></thead><tbody>${
    sorted.map(row)}</tbody></table>`);
}

// Sorts by column `c`: a second click on the same column turns the order round.
function sortSpaceTable(c, rows, total) {
  if (spaceTableOrder.column === c.key) spaceTableOrder.descending = !spaceTableOrder.descending;
  else Object.assign(spaceTableOrder, { column: c.key, descending: !c.text });
  drawSpaceTable(rows, total);
  const button = document.querySelector(`.space-sort[data-column="${c.key}"]`);
  if (button) button.focus();
}

// --- per table ---

// A table's data pages by fill bucket, and its rows by schema version, a
// version its catalog entry lacks marked.
function tableSpaceCard(t) {
  const fill = listOf(t.fill), most = Math.max(1, ...fill);
  const known = new Set(listOf((findTable(t.name) || {}).versions).map(v => v.ver));
  const versions = listOf(t.versions), rowsMost = Math.max(1, ...versions.map(v => Number(v.rows) || 0));
  const bar = (n, bucket) => html`<i style="height:${Math.round(n / most * 100)}%;background:${FILL_COLOURS[bucket]}" title="Fill ${
    fillBucketText(bucket)}: ${countWithNoun(n, 'data page')}"></i>`;
  const version = v => html`<div class="space-ver"><span class="mono">v${v.v}${
    known.has(v.v) ? '' : html` <span class="badge dropped" title="The table has no version ${v.v}">unknown</span>`}</span>${
    html`<span class="usage-bar"><i style="width:${(Number(v.rows) || 0) / rowsMost * 100}%"></i></span>`}<span>${groupDigits(v.rows)}</span></div>`;
  return html`<div class="space-card">${[
    html`<div class="space-card-hd"><a class="clickable" href="${tableAddress(t.name)}"${
      onClick(event => { event.preventDefault(); openAddress(tableAddress(t.name)); })}>${t.name}</a>${
      html`<span>${countWithNoun(t.rows, 'row')} on ${countWithNoun(t.dataPages, 'data page')}, rows ${
        t.rowSize.min}\u2013${t.rowSize.max} bytes (${t.rowSize.avg} on average), ${countWithNoun(t.heapPages, 'heap page')}</span>`}</div>`,
    html`<div class="space-hist" role="img" aria-label="Data pages of ${t.name} by fill">${fill.slice(0, FILL_BUCKETS).map(bar)}</div>`,
    html`<div class="space-hist-axis"><span>empty</span><span>full</span></div>`,
    versions.length ? html`<div class="space-vers">${versions.map(version)}</div>` : html`<div class="space-vers">No rows</div>`,
  ]}</div>`;
}
