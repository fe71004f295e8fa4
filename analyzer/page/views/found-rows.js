// The rows of a table (live or dropped) whose field has a value, found by
// reading the whole table as the export reads it: no index needed, so any
// field can be searched. The rows arrive while the table is read, with
// progress and Stop; each opens its data page with the row marked.

import { param, parseReply, RequestFailure } from '../api.js';
import { html, render, byId, onClick } from '../html.js';
import { groupDigits } from '../format.js';
import { COLOURS } from '../types.js';
import { section, emptyState } from '../components.js';
import { tickets, nextView, viewRequest, findTable, findDroppedTable } from '../state.js';
import { dataPageAddress } from '../address.js';
import { checkOpenFile } from '../open-file.js';
import { progressLine, trackProgress } from '../progress.js';
import { breadcrumbBar, overviewCrumb, tableCrumb, enterTable, showFailure, openAddress, showCurrentAddress } from '../frame.js';
import { findRowsBox } from '../widgets/rows-export.js';

// Rows listed at most; the search goes on counting the others.
const LISTED_ROWS = 2000;

// #/rows/TABLE?f=FIELD&eq=VALUE
export function showFoundRows({ parts: [name], params }) {
  const table = findTable(name) || findDroppedTable(name);
  if (!table || params.f === undefined) return false;
  const field = params.f, value = params.eq === undefined ? '' : params.eq;
  const ticket = nextView();
  enterTable(table);
  const what = field + ' = "' + value + '"';
  render(byId('content'), [
    breadcrumbBar([overviewCrumb(), tableCrumb(table.name), { label: 'Rows where ' + what, address: null }]),
    findRowsBox(table, { field, value }),
    section({
      title: 'Rows of ' + table.name + ' where ' + what, dot: COLOURS.blue, bodyId: 'foundContent', info: ['foundInfo', 'Reading...'],
      body: html`${progressLine('foundProgress')}<div id="foundEnd"></div><div class="tbl-scroll" tabindex="0" role="region" aria-label="Rows found" id="foundRows"></div>`,
    }),
  ]);
  const url = '/api/rows?tb=' + param(table.name) + '&f=' + param(field) + '&eq=' + param(value) + '&progress=1';
  const request = viewRequest();
  const progress = trackProgress(byId('foundProgress'), 'Finding rows', () => request.abort(), 'reading the table', 'row');
  const found = new FoundRows(table);
  const shown = () => ticket === tickets.view;
  checkOpenFile().then(() => fetch(url, { signal: request.signal })).then(reply => readLines(reply.body, line => {
    if (!shown()) return;
    if (line.e !== undefined) throw new RequestFailure('GET ' + url, 'the service answered "' + line.e + '"');
    if (line.progress) progress.update(line.progress.rows, Math.max(Number(table.rowN ?? table.rows) || 0, line.progress.rows));
    else if (line.end) showEnd(line, found);
    else found.add(line);
  })).then(() => {
    progress.finish();
    if (shown()) found.draw();
  }).catch(failure => {
    progress.finish();
    if (!shown()) return;
    found.draw();
    if (request.signal.aborted) {
      byId('foundInfo').textContent = 'Stopped';
      render(byId('foundEnd'), html`<div class="note">Stopped before the end of the table: ${groupDigits(found.count)} ${
        found.count === 1 ? 'row' : 'rows'} found so far. <button class="btn-sm"${onClick(showCurrentAddress)}>Search again</button></div>`);
      return;
    }
    showFailure('foundContent', 'the rows of ' + table.name, failure);
  });
  return true;
}

// Reads an NDJSON body line by line, handing each parsed line to `each`.
async function readLines(body, each) {
  const reader = body.getReader(), decoder = new TextDecoder();
  let rest = '';
  for (;;) {
    const { done, value } = await reader.read();
    rest += decoder.decode(value || new Uint8Array(0), { stream: !done });
    const lines = rest.split('\n');
    rest = lines.pop();
    for (const line of lines) if (line) each(parseReply(line));
    if (done) break;
  }
  if (rest) each(parseReply(rest));
}

// The last line: how many rows matched, and the damage met, if any.
function showEnd(line, found) {
  found.draw();
  byId('foundInfo').textContent = groupDigits(line.rows) + (line.rows === 1 ? ' row' : ' rows');
  if (line.end === 'damage') {
    render(byId('foundEnd'), damageNote(line));
  } else if (!line.rows) {
    render(byId('foundEnd'), emptyState('No row of ' + found.table.name + ' has this value'));
  }
}

// What the walk of a table met: the check's sentence, and what it means for
// the rows read.
export const damageNote = line => html`<div class="damage-note" role="alert">${[
  html`<b>The table's pages are damaged:</b> ${line.text}. `,
  'Every row that could be read was read; rows past the damage may be missing (Salvage in the table\'s Export finds those on pages no chain reaches).',
]}</div>`;

// The rows found so far, drawn as a table: page, position, key, version,
// then a column for every field of the versions that wrote them.
class FoundRows {
  constructor(table) {
    this.table = table;
    this.rows = [];
    this.count = 0;
    this.columns = [];
    this.drawnCount = -1;
    this.timer = null;
  }
  add(row) {
    this.count++;
    if (this.rows.length >= LISTED_ROWS) return;
    this.rows.push(row);
    for (const name of Object.keys(row.values || {})) if (!this.columns.includes(name)) this.columns.push(name);
    if (!this.timer) this.timer = setTimeout(() => this.draw(), 200);
  }
  draw() {
    clearTimeout(this.timer);
    this.timer = null;
    const element = byId('foundRows');
    if (!element || this.drawnCount === this.count) return;
    this.drawnCount = this.count;
    const tableName = this.table.name;
    const line = row => html`<tr class="found-row" tabindex="0" title="Open data page #${row.page} with this row marked"${
      onClick(() => openAddress(dataPageAddress(row.page, { tb: tableName, pk: row.pk })))}>${[
      html`<td class="mono">${row.page}</td><td class="mono" style="color:#556">${row.row}</td>`,
      html`<td class="mono" style="color:${COLOURS.amber}">${row.pk}</td><td><span class="badge active">v${row.v}</span></td>`,
      row.values === null ? html`<td class="mono absent" colspan="${Math.max(1, this.columns.length)}">version ${row.v} is not one of this table's</td>`
        : this.columns.map(name => (Object.prototype.hasOwnProperty.call(row.values, name)
          ? html`<td class="mono">${String(row.values[name])}</td>` : html`<td class="mono absent" aria-label="not in v${row.v}"></td>`)),
    ]}</tr>`;
    render(element, [
      html`<table class="vtbl"><thead><tr><th>Page</th><th>#</th><th>PK</th><th>Ver</th>${this.columns.map(c => html`<th>${c}</th>`)}</tr></thead>`,
      html`<tbody>${this.rows.map(line)}</tbody></table>`,
      this.count > this.rows.length ? html`<div class="note">The first ${groupDigits(this.rows.length)} of ${groupDigits(this.count)} rows found are listed.</div>` : '',
    ]);
  }
}

// Enter on a focused row opens it.
document.addEventListener('keydown', event => {
  if (event.key === 'Enter' && event.target instanceof Element && event.target.classList.contains('found-row')) event.target.click();
});
