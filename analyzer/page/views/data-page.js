// A data page's rows, decoded by the schema versions that wrote them.

import { param } from '../api.js';
import { html, render, byId, onClick } from '../html.js';
import { listOf } from '../format.js';
import { COLOURS } from '../types.js';
import { section, dataTable, nodeBarItem, nodeBarUsage, copyButton, download, announce, damageBox, damageAt, damageMark, damageStopLine } from '../components.js';
import { dashboard, tickets, nextView, findTable, findDroppedTable } from '../state.js';
import { dataPageAddress } from '../address.js';
import { viewJson } from '../open-file.js';
import { rowFields, fieldColumns, readableValue, timeFieldNames, exportRecords, rowsAsCsv, rowsAsJson } from '../values.js';
import { breadcrumbBar, tableCrumb, enterTable, showFailure, showPageFailure, openAddress } from '../frame.js';
import { findKeyBox } from '../widgets/find-key-box.js';
import { bytesButton, recordBytesButton } from '../widgets/page-links.js';

const DATA_PAGE = 2;

// #/data/PAGE?tb=TABLE&pk=KEY: data page PAGE, its rows decoded by the
// versions of table TABLE (of any table that has a row's version when no
// table is named); the rows of primary key KEY, when given, are marked.
export function showDataPage({ parts: [pageId], params }) {
  if (pageId === undefined) return false;
  // A dropped table's versions decode its rows as a live table's do.
  const liveTable = findTable(params.tb), table = liveTable || findDroppedTable(params.tb), markKey = params.pk;
  const ticket = nextView();
  enterTable(table);
  const tableName = table ? table.name : undefined;
  render(byId('content'), [
    breadcrumbBar([...(table ? [tableCrumb(table.name)] : []), { label: 'Data #' + pageId, address: null }]),
    liveTable ? findKeyBox(liveTable) : '',
    section({ title: 'Data Page #' + pageId, dot: COLOURS.teal, bodyId: 'dpContent', body: html`Loading...` }),
  ]);
  // fields=1: each row comes with its field values one by one ("fv");
  // damage=1: what the check says about the page ("damage").
  const url = '/api/data-page?id=' + param(pageId) + (table ? '&tb=' + param(table.name) : '') + '&fields=1&damage=1';
  const what = 'data page #' + pageId;
  viewJson(url).then(page => {
    if (ticket !== tickets.view) return;
    if (page.e !== undefined) { showPageFailure('dpContent', pageId, DATA_PAGE, what, url, page); return; }
    const next = page.nx, previous = page.pv, rows = listOf(page.rs), damage = listOf(page.damage);
    render(byId('dpContent'), [
      html`<div class="node-bar">${[
        html`<span><span class="l">Page</span><span class="v">${page.id}</span>${copyButton(page.id, 'page id ' + page.id)}</span>`,
        nodeBarItem('Rows', rows.length === Number(page.cn) ? page.cn : rows.length + ' read of ' + page.cn + ' stored'),
        nodeBarItem('Min', page.mn, COLOURS.teal),
        nodeBarItem('Max', page.mx, COLOURS.amber),
        nodeBarUsage(page.us),
        bytesButton(page.id, { tb: table ? table.name : undefined }),
      ]}</div>`,
      damageBox(damage, 'dpDamage'),
      markKey !== undefined ? html`<div class="mark-note" id="markNote" role="status"></div>` : '',
      fieldTable(rows, page.id, table, damage),
      html`<h3 class="sub-hd">Rows as stored</h3>`,
      html`<div class="tbl-scroll" tabindex="0" role="region" aria-label="Rows of data page ${page.id} as stored">${
        dataTable([['#', 30], ['PK', 60], ['Ver', 50], 'Decoded Fields', 'Raw Hex'], [rows.map(row => rowLine(row, damage)), damageStopLine(damage, rows.length, 5)])}</div>`,
      previous || next ? html`<div class="nav-btn">${[
        previous ? html`<button aria-keyshortcuts="p"${onClick(() => openAddress(dataPageAddress(previous, { tb: tableName })))}>\u2190 Prev #${previous}</button>` : '',
        next ? html`<button aria-keyshortcuts="n"${onClick(() => openAddress(dataPageAddress(next, { tb: tableName })))}>Next\u2192 #${next}</button>` : '',
      ]}</div>` : '',
    ]);
    if (markKey !== undefined) markRow(rows, markKey);
  }).catch(failure => { if (ticket === tickets.view) showFailure('dpContent', what, failure); });
  return true;
}

const rowLine = (row, damage) => html`<tr data-pk="${row.pk}"${damageAt(damage, row.i).length ? html` class="dmg"` : ''}>${[
  html`<td class="mono" style="color:#9898ae">${row.i}${damageMark(damageAt(damage, row.i))}</td>`,
  html`<td class="mono" style="color:${COLOURS.amber};font-size:12px">${row.pk}</td>`,
  html`<td><span class="badge active">v${row.sv}</span></td>`,
  html`<td><div class="mono dec">${row.decoded}</div></td>`,
  html`<td><div class="mono hex">${row.h}</div>${row.h ? copyButton(row.h, 'hex of row ' + row.i) : ''}</td>`,
]}</tr>`;

// The table whose versions decode a row of version `ver`: the current table
// when it has that version, else the first table that has it.
function tableForVersion(ver) {
  const has = table => listOf(table && table.versions).some(v => v.ver === ver);
  if (has(dashboard.currentTable)) return dashboard.currentTable;
  return dashboard.tables.find(has) || null;
}

// The rows with one column per field of the versions that wrote them; a
// field that a row's version lacks is an empty cell. Each row's text is its
// summary (on hover, and in the table below).
function fieldTable(rows, pageId, shownTable, damage) {
  const withFields = rows.map(row => {
    const table = tableForVersion(row.sv);
    return { row, table, fields: rowFields(row, table) };
  });
  const columns = fieldColumns(withFields);
  if (!rows.length) return '';
  const timeNames = new Set();
  for (const { table } of withFields) for (const name of timeFieldNames(table)) timeNames.add(name);
  const exportTable = dashboard.currentTable || (withFields[0] && withFields[0].table);
  const exportName = (exportTable ? exportTable.name + '-' : '') + 'page-' + pageId;
  const records = () => exportRecords(rows, exportTable);
  const line = ({ row, fields }) => {
    const byName = new Map(fields.map(f => [f.name, f.value]));
    const bytesOf = { tb: shownTable ? shownTable.name : undefined, at: 'row ' + row.i };
    const found = damageAt(damage, row.i);
    return html`<tr data-pk="${row.pk}" title="${row.decoded}"${found.length ? html` class="dmg"` : ''}>${[
      html`<td class="mono" style="color:#9898ae">${row.i}${damageMark(found)}${recordBytesButton(pageId, bytesOf, 'row ' + row.i)}</td>`,
      html`<td class="mono" style="color:${COLOURS.amber}">${row.pk}${copyButton(row.pk, 'primary key ' + row.pk)}</td>`,
      html`<td><span class="badge active">v${row.sv}</span></td>`,
      columns.map(name => {
        if (!byName.has(name)) return html`<td class="mono absent" aria-label="not in v${row.sv}"></td>`;
        const value = readableValue(name, byName.get(name), timeNames);
        return value.raw === null ? html`<td class="mono">${value.text}</td>`
          : html`<td class="mono"><span class="readable" title="${value.raw}">${value.text}</span></td>`;
      }),
    ]}</tr>`;
  };
  return html`<div class="row-tools"><h3 class="sub-hd">Fields</h3>${[
    html`<button class="btn-sm"${onClick(() => { download(exportName + '.csv', 'text/csv', rowsAsCsv(records())); announce('Rows saved as CSV'); })}>Rows as CSV</button>`,
    html`<button class="btn-sm"${onClick(() => { download(exportName + '.json', 'application/json', rowsAsJson(records())); announce('Rows saved as JSON'); })}>Rows as JSON</button>`,
  ]}</div>${html`<div class="tbl-scroll" tabindex="0" data-focus role="region" aria-label="Fields of the rows of data page ${pageId}">${
    html`<table class="vtbl"><thead><tr><th>#</th><th>PK</th><th>Ver</th>${columns.map(c => html`<th>${c}</th>`)}</tr></thead>`}${
    html`<tbody>${withFields.map(line)}${damageStopLine(damage, rows.length, 3 + columns.length)}</tbody></table>`}</div>`}`;
}

// Marks the rows whose primary key is `markKey` and brings the first into view.
function markRow(rows, markKey) {
  const key = String(markKey);
  const marked = [...document.querySelectorAll('#dpContent tr[data-pk]')].filter(tr => tr.getAttribute('data-pk') === key);
  for (const tr of marked) {
    tr.classList.add('mark');
    tr.setAttribute('aria-current', 'true');
  }
  const row = rows.find(r => String(r.pk) === key);
  const note = byId('markNote');
  if (note) note.textContent = row ? 'Primary key ' + key + ' is row #' + row.i + ' of this page' : 'Primary key ' + key + ' is not among this page\'s rows';
  if (marked.length) marked[0].scrollIntoView({ block: 'center' });
}
