// A table's view: its counts, field history, schema versions, indexes, heap
// chain, and its rows: found by a field's value, or exported whole.

import { html, render, byId, onClick } from '../html.js';
import { listOf } from '../format.js';
import { COLOURS, indexType, pageType } from '../types.js';
import { section, statCard, emptyState, damageBox } from '../components.js';
import { param } from '../api.js';
import { viewJson } from '../open-file.js';
import { nextView, tickets, findTable } from '../state.js';
import { indexAddress, heapAddress } from '../address.js';
import { activeFieldCount, droppedFieldCount } from '../values.js';
import { breadcrumbBar, overviewCrumb, tableCrumb, enterTable, openAddress } from '../frame.js';
import { findKeyBox } from '../widgets/find-key-box.js';
import { fieldHistory, versionCards } from '../widgets/table-schema.js';
import { findRowsBox, rowsExportBox } from '../widgets/rows-export.js';

// #/table/NAME: the view of table NAME; false when there is no such table.
export function showTable({ parts: [name] }) {
  const table = findTable(name);
  if (!table) return false;
  const ticket = nextView();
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
    html`<div id="tableDamage"></div>`,
    section({ title: 'Rows', dot: COLOURS.blue, body: html`${findRowsBox(table)}${rowsExportBox(table.name)}` }),
    section({ title: 'Master Registry (Field History)', dot: COLOURS.amber, body: fieldHistory(table) }),
    section({ title: 'Schema Versions', dot: COLOURS.violet, body: versionCards(table) }),
    section({ title: 'Indexes', bodyId: 'indexList', body: indexes.length ? html`<div class="idxs">${indexes.map(x => indexCard(table, x))}</div>` : emptyState('No indexes') }),
    section({ title: 'Storage', dot: COLOURS.teal, body: heapCard(table) }),
  ]);
  loadTableDamage(table, ticket);
  return true;
}

// Fields of the findings about the index trees: those findings are shown
// in the Indexes section, those about the heap chain's start in the
// Storage section, the others above.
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
      const card = document.querySelector('#content .stats .card.stripe-red');
      if (unread && card) card.insertAdjacentHTML('beforeend', String(html`<div class="sub cut-note">+ ${unread} listed whose tree cannot be followed (below)</div>`));
    }
    if (heapDamage.length) byId('heapFirst').insertAdjacentHTML('afterend', String(damageBox(heapDamage, 'heapStartDamage')));
  }).catch(() => {});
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
    html`<div class="idx-meta"><span id="heapFirst">First: ${table.hp0}</span></div></div><div class="idx-arr">\u203A</div></div></div>`,
  ]}`;
}
