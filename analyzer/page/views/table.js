// A table's view: its counts, field history, schema versions, indexes and
// heap chain.

import { html, render, byId, onClick, onEvent } from '../html.js';
import { listOf } from '../format.js';
import { COLOURS, indexType, pageType } from '../types.js';
import { section, statCard, dataTable, emptyState, damageBox } from '../components.js';
import { param } from '../api.js';
import { viewJson } from '../open-file.js';
import { dashboard, tickets, nextView, findTable } from '../state.js';
import { addressOf, recordAddress } from '../address.js';
import { breadcrumbBar, clearActiveSidebarEntry, markActiveTable } from '../main.js';
import { activeFieldCount, droppedFieldCount } from './overview.js';
import { showIndex } from './index-tree.js';
import { showHeapChain } from './heap-chain.js';
import { showPrimaryKey } from './data-page.js';

// Shows the view of table `name`; false when there is no such table.
export function showTable(name) {
  const table = findTable(name);
  if (!table) return false;
  const ticket = nextView();
  recordAddress(addressOf(['table', table.name]));
  dashboard.currentTable = table;
  dashboard.trail = [{ label: table.name, action: null }];
  clearActiveSidebarEntry();
  markActiveTable(table.name);
  const versions = listOf(table.versions), indexes = listOf(table.idxs), dropped = droppedFieldCount(table);
  render(byId('content'), [
    breadcrumbBar(true),
    findKeyBox(table),
    html`<div class="stats">${[
      statCard('c1', 'Total Rows', table.rowN),
      statCard('c2', 'Active Version', 'v' + table.activeVer),
      statCard('c3', 'Active Fields', activeFieldCount(table), dropped > 0 ? dropped + ' dropped' : ''),
      statCard('c4', 'Schema Versions', versions.length),
      statCard('c5', 'Indexes', indexes.length),
    ]}</div>`,
    html`<div id="tableDamage"></div>`,
    section({ title: 'Master Registry (Field History)', dot: COLOURS.amber, body: fieldHistory(table) }),
    section({ title: 'Schema Versions', dot: COLOURS.violet, body: html`<div class="vers">${versions.map(v => versionCard(table, v))}</div>` }),
    section({ title: 'Indexes', bodyId: 'indexList', body: indexes.length ? html`<div class="idxs">${indexes.map(x => indexCard(table, x))}</div>` : emptyState('No indexes') }),
    section({ title: 'Storage', dot: COLOURS.teal, body: heapCard(table) }),
  ]);
  loadTableDamage(table, ticket);
  return true;
}

// Fields of the findings about the index trees and the heap chain: those
// findings are shown in the Indexes and Storage sections, the others above.
const INDEX_FIELDS = new Set(['index entry page', 'first index-meta page']);

// What the check says about where the table's chains and trees start (a
// chain or tree that starts past the end of the file, at a page of another
// type): each finding in the section of what it is about.
function loadTableDamage(table, ticket) {
  viewJson('/api/table/' + param(table.name) + '?damage=1').then(reply => {
    if (ticket !== tickets.view || !reply || !Array.isArray(reply.damage) || !reply.damage.length) return;
    const aboutIndexes = f => INDEX_FIELDS.has(f.field) || /index-meta$/.test(f.owner);
    const indexDamage = reply.damage.filter(aboutIndexes);
    const heapDamage = reply.damage.filter(f => !aboutIndexes(f) && f.field === 'first heap page');
    const other = reply.damage.filter(f => !aboutIndexes(f) && f.field !== 'first heap page');
    render(byId('tableDamage'), damageBox(other, 'tableDamageList'));
    if (indexDamage.length) {
      const list = byId('indexList');
      list.insertAdjacentHTML('afterbegin', String(damageBox(indexDamage, 'indexDamage')));
      const none = list.querySelector('.empty');
      if (none) none.remove();
      const unread = indexDamage.filter(f => f.field === 'index entry page').length;
      const card = document.querySelector('#content .stats .card.c5');
      if (unread && card) card.insertAdjacentHTML('beforeend', String(html`<div class="sub cut-note">+ ${unread} listed whose tree cannot be followed (below)</div>`));
    }
    if (heapDamage.length) byId('heapFirst').insertAdjacentHTML('afterend', String(damageBox(heapDamage, 'heapStartDamage')));
  }).catch(() => {});
}

// A primary key written as decimal digits that fit 64 bits, or null.
export function primaryKeyOf(text) {
  const digits = String(text).trim();
  if (!/^\d{1,20}$/.test(digits) || BigInt(digits) > 0xffffffffffffffffn) return null;
  return String(BigInt(digits));
}

// The box that finds a primary key's row in `table` through the table's
// primary index; shown on the table view and the views below it.
export function findKeyBox(table) {
  const find = event => {
    event.preventDefault();
    const form = event.currentTarget, input = form.querySelector('input'), note = form.querySelector('.find-note');
    const key = primaryKeyOf(input.value);
    if (key === null) {
      note.textContent = 'A primary key is a whole number from 0 to 18446744073709551615';
      input.setAttribute('aria-invalid', 'true');
      return;
    }
    input.removeAttribute('aria-invalid');
    dashboard.currentTable = table;
    showPrimaryKey(key);
  };
  return html`<form class="find-box" role="search" aria-label="Find a row of ${table.name}"${onEvent(find, 'submit')}>${[
    html`<label>Find primary key <input type="text" inputmode="numeric" autocomplete="off" spellcheck="false" placeholder="e.g. 42" aria-keyshortcuts="/"></label>`,
    html`<button type="submit" class="btn-sm">Find row</button><span class="find-note" role="status"></span>`,
  ]}</form>`;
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
  const name = index.name, rootPage = index.ep, typeCode = index.type, type = indexType(typeCode);
  const fields = listOf(table.masterFields);
  const fieldNames = listOf(index.flds).map(p => (fields[p] ? fields[p].name : '?')).join(', ');
  return html`<div class="idx-card"${onClick(() => showIndex(name, rootPage, typeCode))}>${[
    html`<div class="idx-ic">${type.icon}</div>`,
    html`<div class="idx-bd"><div class="idx-nm">${name}</div>`,
    html`<div class="idx-meta"><span class="badge ${type.badge}">${index.ts}</span>`,
    html`<span>Fields: ${fieldNames}</span><span>Root: ${rootPage}</span></div></div>`,
    html`<div class="idx-arr">\u203A</div></div>`,
  ]}`;
}

function heapCard(table) {
  const name = table.name;
  return html`<div class="idxs"><div class="idx-card"${onClick(() => showHeapChain(name))}>${[
    html`<div class="idx-ic heap">${pageType(3).icon}</div>`,
    html`<div class="idx-bd"><div class="idx-nm">Heap Pages (Field Overflow)</div>`,
    html`<div class="idx-meta"><span id="heapFirst">First: ${table.hp0}</span></div></div><div class="idx-arr">\u203A</div></div></div>`,
  ]}`;
}
