// A table's rows taken out: the box that finds rows by a field's value (the
// whole table read, no index needed), and the export of every row as CSV or
// NDJSON, straight from the service to a file (the browser streams the
// download; the page never holds the rows).

import { param } from '../api.js';
import { html, render, onEvent } from '../html.js';
import { listOf } from '../format.js';
import { foundRowsAddress } from '../address.js';
import { openAddress } from '../frame.js';

// The address of the export of table `tableName` in `format` ("csv",
// "ndjson"); `salvage` adds the rows of data pages no chain reaches.
export const rowsExportUrl = (tableName, format, salvage) =>
  '/api/rows?tb=' + param(tableName) + '&fmt=' + format + (salvage ? '&salvage=1' : '') + '&download=1';

// The Export links, with the Salvage switch that changes where they lead.
export function rowsExportBox(tableName) {
  const links = salvage => [
    html`<a class="btn-sm export-link" data-format="csv" href="${rowsExportUrl(tableName, 'csv', salvage)}" download>CSV</a>`,
    html`<a class="btn-sm export-link" data-format="ndjson" href="${rowsExportUrl(tableName, 'ndjson', salvage)}" download>NDJSON</a>`,
  ];
  const switched = event => {
    const box = event.currentTarget.closest('.rows-export');
    render(box.querySelector('.export-links'), links(event.currentTarget.checked));
  };
  return html`<div class="rows-export" role="group" aria-label="Export the rows of ${tableName}">${[
    html`<span class="rows-export-title">Export every row</span><span class="export-links">${links(false)}</span>`,
    html`<label class="salvage-switch" title="After the table's own pages, the rows of data pages no chain reaches that fit this table">`,
    html`<input type="checkbox"${onEvent(switched, 'change')}> Salvage</label>`,
    html`<span class="rows-note">in chain order, each row decoded by its own schema version; the last line says whether the walk met damage</span>`,
  ]}</div>`;
}

// The field names a row search can use: the primary key, then the table's
// master fields that are not dropped.
function searchFields(table) {
  const names = listOf(table.masterFields).filter(f => !f.dropped).map(f => f.name);
  return names.includes('pk') ? names : ['pk', ...names];
}

// The "Find rows" box: a field and a value; opens the view of the rows found.
export function findRowsBox(table, { field = '', value = '' } = {}) {
  const tableName = table.name, fields = searchFields(table);
  const find = event => {
    event.preventDefault();
    const form = event.currentTarget;
    openAddress(foundRowsAddress(tableName, form.querySelector('select').value, form.querySelector('input').value));
  };
  const option = name => html`<option value="${name}"${name === field ? html` selected` : ''}>${
    name === 'pk' && !listOf(table.masterFields).some(f => f.name === 'pk') ? 'pk (primary key)' : name}</option>`;
  return html`<form class="find-box find-rows" role="search" aria-label="Find rows of ${tableName} by a field"${onEvent(find, 'submit')}>${[
    html`<label>Find rows where <select aria-label="Field">${fields.map(option)}</select></label>`,
    html`<label>is <input type="text" class="find-value" autocomplete="off" spellcheck="false" value="${value}" aria-label="Value" placeholder="exact value"></label>`,
    html`<button type="submit" class="btn-sm">Find rows</button>`,
  ]}</form>`;
}
