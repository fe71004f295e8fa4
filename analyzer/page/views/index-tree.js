// An index, node by node: its entries, and links to child nodes, neighbour
// nodes, data pages and primary keys by the index's type.

import { getJson, param } from '../api.js';
import { html, render, byId, onClick } from '../html.js';
import { listOf } from '../format.js';
import { indexType } from '../types.js';
import { section, dataTable, emptyState, loadingText, nodeBarItem, nodeBarUsage } from '../components.js';
import { dashboard, tickets, nextView } from '../state.js';
import { breadcrumbBar } from '../main.js';
import { showTable } from './table.js';
import { showDataPage, showPrimaryKey } from './data-page.js';

// Opens index `name` of the current table at its root node `rootPage`.
export function showIndex(name, rootPage, typeCode) {
  nextView();
  const tableName = dashboard.currentTable ? dashboard.currentTable.name : '';
  dashboard.trail = tableName ? [{ label: tableName, action: () => showTable(tableName) }] : [];
  dashboard.trail.push({ label: name, action: null });
  const type = indexType(typeCode);
  render(byId('content'), [
    breadcrumbBar(false),
    section({ title: type.heading + ' - ' + name, dot: type.colour, bodyId: 'idxContent', body: loadingText }),
  ]);
  showIndexNode(rootPage, typeCode);
}

// The heading of the entries' link column.
function linkHeading(type, isLeaf) {
  if (!type.tree) return 'PKID';
  if (!isLeaf) return 'Child Page';
  return type.leafLinks === 'data-page' ? 'Data Page' : 'PKID';
}

// An entry's link cell: its data page, primary key or child node, clickable
// where the index type leads somewhere.
function entryLink(entry, type, typeCode, isLeaf) {
  const pageLink = entry.p, primaryKey = entry.dp;
  if (type.tree && !isLeaf) {
    return html`<span class="badge primary clickable"${onClick(() => showIndexNode(pageLink, typeCode))}>${pageLink}</span>`;
  }
  if (type.leafLinks === 'data-page') {
    return html`<span class="badge data clickable"${onClick(() => showDataPage(pageLink))}>${pageLink}</span>`;
  }
  if (type.leafLinks === 'primary-key') {
    return html`<span class="mono clickable" title="点击查看 DataPage"${onClick(() => showPrimaryKey(primaryKey))}>${primaryKey}</span>`;
  }
  return html`<span class="mono" style="color:#667">${primaryKey}</span>`;
}

// Loads node `pageId` into the index view's body.
function showIndexNode(pageId, typeCode) {
  const ticket = nextView();
  const type = indexType(typeCode);
  getJson('/api/btree?id=' + param(pageId) + '&t=' + param(typeCode)).then(node => {
    if (ticket !== tickets.view) return;
    if (node.e !== undefined) { render(byId('idxContent'), emptyState('Error: ' + node.e)); return; }
    const isLeaf = node.lf === true;
    const entries = listOf(node.ents).map((entry, i) => html`<tr><td class="mono" style="color:#556">${i}</td>${
      html`<td class="mono" style="color:#c8ccd4">${entry.k}</td><td>${entryLink(entry, type, typeCode, isLeaf)}</td></tr>`}`);
    const next = node.nx, previous = node.pv;
    render(byId('idxContent'), [
      html`<div class="node-bar">${[
        nodeBarItem('Page', node.id),
        html`<span><span class="l">Type</span>${isLeaf ? html`<span class="badge leaf">Leaf</span>` : html`<span class="badge internal">Internal</span>`}</span>`,
        nodeBarItem('Entries', node.cn),
        nodeBarUsage(node.us),
      ]}</div>`,
      isLeaf ? '' : html`<div class="strip">B+ Tree Internal Node</div>`,
      isLeaf && type.leafLinks === 'primary-key'
        ? html`<div class="strip sec5">Secondary B+ Tree Leaf (values are PKIDs, not DataPage IDs)</div>` : '',
      dataTable([['#', 40], 'Key', [linkHeading(type, isLeaf), 120]], entries),
      next || previous ? html`<div class="nav-btn">${[
        next ? html`<button${onClick(() => showIndexNode(next, typeCode))}>Next\u2192 #${next}</button>` : '',
        previous ? html`<button${onClick(() => showIndexNode(previous, typeCode))}>\u2190 Prev #${previous}</button>` : '',
      ]}</div>` : '',
    ]);
  }).catch(() => {});
}
