// An index, node by node: its entries, and links to child nodes, neighbour
// nodes, data pages and primary keys by the index's type.

import { param } from '../api.js';
import { html, render, byId, onClick } from '../html.js';
import { listOf } from '../format.js';
import { indexType } from '../types.js';
import { section, dataTable, emptyState, loadingText, nodeBarItem, nodeBarUsage, copyButton, errorReply, damageBox, damageAt, damageMark, damageStopLine } from '../components.js';
import { dashboard, tickets, nextView } from '../state.js';
import { addressOf, recordAddress, tableAddress } from '../address.js';
import { viewJson } from '../open-file.js';
import { readableKey } from '../values.js';
import { breadcrumbBar, showFailure } from '../main.js';
import { showTable, findKeyBox } from './table.js';
import { showDataPage, showPrimaryKey } from './data-page.js';
import { bytesButton, recordBytesButton } from './bytes-view.js';

// Opens index `name` of the current table at node `nodePage` (its root
// `rootPage` when not given); `markEntry`, when given, is the position of an
// entry to mark and bring into view.
export function showIndex(name, rootPage, typeCode, nodePage = rootPage, markEntry = undefined) {
  nextView();
  const table = dashboard.currentTable;
  const tableName = table ? table.name : '';
  recordAddress(indexAddress(tableName, name, nodePage, markEntry));
  dashboard.trail = [{ label: tableName, action: () => showTable(tableName), address: tableAddress(tableName) }, { label: name, action: null }];
  const type = indexType(typeCode);
  render(byId('content'), [
    breadcrumbBar(false),
    table ? findKeyBox(table) : '',
    section({ title: type.heading + ' - ' + name, dot: type.colour, bodyId: 'idxContent', body: loadingText }),
  ]);
  showIndexNode(name, nodePage, typeCode, true, markEntry);
}

const indexAddress = (tableName, indexName, pageId, markEntry) =>
  addressOf(['index', tableName, indexName, pageId], { entry: markEntry });

// Index types whose internal entries have no child link: the service reads
// one from each entry's last four bytes on request.
const CHILD_IN_LAST_BYTES = new Set([3, 4]);

// The heading of the entries' link column.
function linkHeading(type, isLeaf, typeCode) {
  if (!isLeaf && CHILD_IN_LAST_BYTES.has(Number(typeCode))) return 'Child Page (last bytes)';
  if (!type.tree) return 'PKID';
  if (!isLeaf) return 'Child Page';
  return type.leafLinks === 'data-page' ? 'Data Page' : 'PKID';
}

// An entry's link cell: its data page, primary key or child node, clickable
// where the index type leads somewhere. A leaf entry of a primary index
// marks its row on the data page it opens.
function entryLink(entry, type, typeCode, isLeaf, indexName) {
  const pageLink = entry.p, primaryKey = entry.dp;
  if (!isLeaf && CHILD_IN_LAST_BYTES.has(Number(typeCode))) {
    const child = Number(entry.lc) || 0;
    if (!child) return html`<span class="mono" style="color:#667" title="The entry's last four bytes name no node of this index">—</span>`;
    return html`<span class="badge tail clickable" title="Read from the entry's last four bytes: the format gives this entry no child link" aria-label="Child page ${child}, read from the entry's last four bytes"${
      onClick(() => showIndexNode(indexName, child, typeCode))}>${child} ↓</span>`;
  }
  if (type.tree && !isLeaf) {
    return html`<span class="badge primary clickable" aria-label="Child page ${pageLink}"${onClick(() => showIndexNode(indexName, pageLink, typeCode))}>${pageLink}</span>`;
  }
  if (type.leafLinks === 'data-page') {
    const markKey = typeCode === 2 ? String(entry.k) : undefined;
    return html`<span class="badge data clickable" aria-label="Data page ${pageLink}"${onClick(() => showDataPage(pageLink, { markKey }))}>${pageLink}</span>`;
  }
  if (type.leafLinks === 'primary-key') {
    return html`<span class="mono clickable" title="点击查看 DataPage" aria-label="Primary key ${primaryKey}: open its data page"${onClick(() => showPrimaryKey(primaryKey))}>${primaryKey}</span>${
      copyButton(primaryKey, 'primary key ' + primaryKey)}`;
  }
  return html`<span class="mono" style="color:#667">${primaryKey}</span>`;
}

// The key cell: the key as people read it (dates for time keys, field values
// for secondary B+ trees) with the stored form on hover, and a copy button.
function keyCell(entry, index) {
  const key = readableKey(entry.k, index, dashboard.currentTable);
  const shown = key.raw === null ? html`<span>${key.text}</span>` : html`<span class="readable" title="${key.raw}">${key.text}</span>`;
  return html`<td class="mono" style="color:#c8ccd4">${shown}${entry.k === '' ? '' : copyButton(entry.k, 'key ' + entry.k)}</td>`;
}

// Loads node `pageId` of index `indexName` into the index view's body.
function showIndexNode(indexName, pageId, typeCode, addressRecorded = false, markEntry = undefined) {
  const ticket = nextView();
  const type = indexType(typeCode);
  const tableName = dashboard.currentTable ? dashboard.currentTable.name : '';
  const index = listOf(dashboard.currentTable && dashboard.currentTable.idxs).find(x => x.name === indexName) || { type: typeCode };
  if (!addressRecorded) recordAddress(indexAddress(tableName, indexName, pageId));
  // damage=1: what the check says about the node; children=1: the children
  // of String and Compose nodes, read from the entries' last four bytes.
  const root = index.ep || pageId;
  const url = '/api/btree?id=' + param(pageId) + '&t=' + param(typeCode) + '&damage=1' +
    (CHILD_IN_LAST_BYTES.has(Number(typeCode)) ? '&children=1&root=' + param(root) : '');
  const what = 'index node #' + pageId;
  viewJson(url).then(node => {
    if (ticket !== tickets.view) return;
    if (node.e !== undefined) { showFailure('idxContent', what, errorReply(url, node)); return; }
    const isLeaf = node.lf === true, damage = listOf(node.damage);
    const bytesOf = { t: typeCode, tb: tableName || undefined, ix: tableName ? indexName : undefined };
    const entries = listOf(node.ents).map((entry, i) => html`<tr${damageAt(damage, i).length ? html` class="dmg"` : ''}><td class="mono" style="color:#556">${i}${damageMark(damageAt(damage, i))}${
      recordBytesButton(node.id, { ...bytesOf, at: 'entry ' + i }, 'entry ' + i)}</td>${
      keyCell(entry, index)}<td>${entryLink(entry, type, typeCode, isLeaf, indexName)}</td></tr>`);
    const next = node.nx, previous = node.pv;
    render(byId('idxContent'), [
      html`<div class="node-bar">${[
        html`<span><span class="l">Page</span><span class="v">${node.id}</span>${copyButton(node.id, 'page id ' + node.id)}</span>`,
        html`<span><span class="l">Type</span>${isLeaf ? html`<span class="badge leaf">Leaf</span>` : html`<span class="badge internal">Internal</span>`}</span>`,
        nodeBarItem('Entries', node.cn),
        nodeBarUsage(node.us),
        bytesButton(node.id, bytesOf),
      ]}</div>`,
      damageBox(node.damage, 'idxDamage'),
      isLeaf ? '' : html`<div class="strip">B+ Tree Internal Node</div>`,
      !isLeaf && CHILD_IN_LAST_BYTES.has(Number(typeCode))
        ? html`<div class="strip sec5">The format gives these entries no child link: each child shown is the page the entry's last four bytes name, when that page is a node of this index</div>` : '',
      isLeaf && type.leafLinks === 'primary-key'
        ? html`<div class="strip sec5">Secondary B+ Tree Leaf (values are PKIDs, not DataPage IDs)</div>` : '',
      html`<div class="tbl-scroll" tabindex="0" data-focus role="region" aria-label="Entries of index node ${node.id}">${
        dataTable([['#', 40], 'Key', [linkHeading(type, isLeaf, typeCode), 120]], [entries, damageStopLine(damage, listOf(node.ents).length, 3)])}</div>`,
      next || previous ? html`<div class="nav-btn">${[
        next ? html`<button aria-keyshortcuts="n"${onClick(() => showIndexNode(indexName, next, typeCode))}>Next\u2192 #${next}</button>` : '',
        previous ? html`<button aria-keyshortcuts="p"${onClick(() => showIndexNode(indexName, previous, typeCode))}>\u2190 Prev #${previous}</button>` : '',
      ]}</div>` : '',
    ]);
    if (markEntry !== undefined) markIndexEntry(markEntry);
  }).catch(failure => { if (ticket === tickets.view) showFailure('idxContent', what, failure); });
}

// Marks the entry at `position` (as its bytes name it) and brings it into view.
function markIndexEntry(position) {
  const row = document.querySelectorAll('#idxContent .dtbl tbody tr')[Number(position)];
  if (!row) return;
  row.classList.add('mark');
  row.setAttribute('aria-current', 'true');
  row.scrollIntoView({ block: 'center' });
}
