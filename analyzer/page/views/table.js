// A table's view: its counts, field history, schema versions, indexes and
// heap chain.

import { html, render, byId, onClick } from '../html.js';
import { listOf } from '../format.js';
import { COLOURS, indexType, pageType } from '../types.js';
import { section, statCard, dataTable, emptyState } from '../components.js';
import { nextView, findTable } from '../state.js';
import { indexAddress, heapAddress } from '../address.js';
import { activeFieldCount, droppedFieldCount } from '../values.js';
import { breadcrumbBar, overviewCrumb, tableCrumb, enterTable, openAddress } from '../frame.js';
import { findKeyBox } from '../widgets/find-key-box.js';

// #/table/NAME: the view of table NAME; false when there is no such table.
export function showTable({ parts: [name] }) {
  const table = findTable(name);
  if (!table) return false;
  nextView();
  enterTable(table);
  const versions = listOf(table.versions), indexes = listOf(table.idxs), dropped = droppedFieldCount(table);
  render(byId('content'), [
    breadcrumbBar([overviewCrumb(), tableCrumb(table.name)]),
    findKeyBox(table),
    html`<div class="stats">${[
      statCard('stripe-blue', 'Total Rows', table.rowN),
      statCard('stripe-teal', 'Active Version', 'v' + table.activeVer),
      statCard('stripe-amber', 'Active Fields', activeFieldCount(table), dropped > 0 ? dropped + ' dropped' : ''),
      statCard('stripe-violet', 'Schema Versions', versions.length),
      statCard('stripe-red', 'Indexes', indexes.length),
    ]}</div>`,
    section({ title: 'Master Registry (Field History)', dot: COLOURS.amber, body: fieldHistory(table) }),
    section({ title: 'Schema Versions', dot: COLOURS.violet, body: html`<div class="vers">${versions.map(v => versionCard(table, v))}</div>` }),
    section({ title: 'Indexes', body: indexes.length ? html`<div class="idxs">${indexes.map(x => indexCard(table, x))}</div>` : emptyState('No indexes') }),
    section({ title: 'Storage', dot: COLOURS.teal, body: heapCard(table) }),
  ]);
  return true;
}

// Every field the table ever had, dropped ones struck through.
const fieldHistory = table => dataTable(['#', 'Name', 'Type', 'Size', 'Status'], listOf(table.masterFields).map((field, i) =>
  html`<tr><td class="mono">${i}</td><td class="${field.dropped ? 'fd-drop' : 'fd-act'}">${field.name}</td>${[
    html`<td><span class="badge primary">${field.typeName}</span></td>`,
    html`<td>${field.sz} bytes</td>`,
    html`<td>${field.dropped ? html`<span class="badge dropped">DROPPED</span>` : html`<span class="badge active">ACTIVE</span>`}</td></tr>`,
  ]}`));

function versionCard(table, version) {
  const isActive = version.ver === table.activeVer;
  const chip = field => html`<span class="chip ${String(field).includes('(dropped)') ? 'drop' : 'act'}">${field}</span>`;
  return html`<div class="ver-card${isActive ? ' cur' : ''}"><div class="ver-hd">Version ${version.ver}${
    isActive ? html` <span class="badge active">CURRENT</span>` : ''}</div><div>${listOf(version.fields).map(chip)}</div></div>`;
}

function indexCard(table, index) {
  const name = index.name, rootPage = index.ep, type = indexType(index.type);
  const fields = listOf(table.masterFields);
  const fieldNames = listOf(index.flds).map(p => (fields[p] ? fields[p].name : '?')).join(', ');
  return html`<div class="idx-card"${onClick(() => openAddress(indexAddress(table.name, name, rootPage)))}>${[
    html`<div class="idx-ic">${type.icon}</div>`,
    html`<div class="idx-bd"><div class="idx-nm">${name}</div>`,
    html`<div class="idx-meta"><span class="badge ${type.badge}">${index.ts}</span>`,
    html`<span>Fields: ${fieldNames}</span><span>Root: ${rootPage}</span></div></div>`,
    html`<div class="idx-arr">\u203A</div></div>`,
  ]}`;
}

function heapCard(table) {
  const name = table.name;
  return html`<div class="idxs"><div class="idx-card"${onClick(() => openAddress(heapAddress(name)))}>${[
    html`<div class="idx-ic heap">${pageType(3).icon}</div>`,
    html`<div class="idx-bd"><div class="idx-nm">Heap Pages (Field Overflow)</div>`,
    html`<div class="idx-meta"><span>First: ${table.hp0}</span></div></div><div class="idx-arr">\u203A</div></div></div>`,
  ]}`;
}
