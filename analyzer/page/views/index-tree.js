// An index, node by node: its entries, and links to child nodes, neighbour
// nodes, data pages and primary keys by the index's type.

import { param } from '../api.js';
import { html, render, byId, onClick } from '../html.js';
import { listOf } from '../format.js';
import { indexType, PRIMARY_INDEX } from '../types.js';
import { section, dataTable, loadingText, nodeBarItem, nodeBarUsage, copyButton, damageBox, damageAt, damageMark, damageStopLine } from '../components.js';
import { nextView, tickets, findTable } from '../state.js';
import { indexAddress, indexNodeAddress, dataPageAddress, primaryKeyAddress } from '../address.js';
import { viewJson } from '../open-file.js';
import { readableKey } from '../values.js';
import { breadcrumbBar, tableCrumb, enterTable, showFailure, showPageFailure, openAddress } from '../frame.js';
import { findKeyBox } from '../widgets/find-key-box.js';
import { bytesButton, recordBytesButton } from '../widgets/page-links.js';

const INDEX_NODE = 5;

// #/index/TABLE/INDEX/NODE?up=A,B&lv=L&entry=N: node NODE of index INDEX of
// table TABLE (its root when NODE is not given). The way down, when the node
// was reached from the root: `up` its ancestors, root first; else `lv` its
// level, when known. `entry`, when given, is the position of an entry to
// mark and bring into view.
export function showIndex({ parts: [tableName, indexName, node], params }) {
  const table = findTable(tableName);
  const index = table && listOf(table.idxs).find(x => x.name === indexName);
  if (!index || (node !== undefined && !/^\d{1,10}$/.test(node))) return false;
  enterTable(table);
  const nodePage = node === undefined ? index.ep : Number(node);
  const place = {
    table, index, typeCode: index.type, nodePage, ...wayDown(nodePage, nodePage === index.ep, params),
    addressOfNode: (pageId, way) => indexAddress(table.name, index.name, pageId, way),
  };
  drawIndexView(place, [tableCrumb(table.name), { label: index.name, address: indexAddress(table.name, index.name, index.ep) }], params.entry);
  return true;
}

// #/node/PAGE?t=TYPE: page PAGE read as a node of an index of type TYPE, its
// index unknown (a page opened by its id); `up`, `lv` and `entry` as above.
export function showIndexNodeByType({ parts: [pageId], params }) {
  if (!/^\d{1,10}$/.test(pageId || '') || !/^\d{1,3}$/.test(params.t || '')) return false;
  enterTable(null);
  const typeCode = Number(params.t), name = 'Page #' + pageId;
  const place = {
    table: null, index: { name, type: typeCode }, typeCode, nodePage: Number(pageId), ...wayDown(Number(pageId), false, params),
    addressOfNode: (id, way) => indexNodeAddress(id, typeCode, way),
  };
  drawIndexView(place, [], params.entry);
  return true;
}

// {up, level} of a node: its ancestors from the root (null when not known)
// and its level (the root's is 1; null when not known), from the address.
function wayDown(nodePage, isRoot, params) {
  if (isRoot) return { up: [], level: 1 };
  const up = /^\d{1,10}(,\d{1,10})*$/.test(params.up || '') ? params.up.split(',').map(Number) : null;
  if (up) return { up, level: up.length + 1 };
  return { up: null, level: /^\d{1,3}$/.test(params.lv || '') ? Number(params.lv) : null };
}

// The way down to a child of the node of `place`, and along its level to a
// neighbour.
const childWay = place => (place.up ? { up: [...place.up, place.nodePage] } : { lv: place.level ? place.level + 1 : undefined });
const neighbourWay = place => ({ lv: place.level || undefined });

const levelText = level => (level === 1 ? '1 (root)' : level ? String(level) : 'not known');

function drawIndexView(place, crumbs, markEntry) {
  const ticket = nextView();
  const type = indexType(place.typeCode);
  const nodeCrumb = { label: 'Node #' + place.nodePage + (place.level ? ' (level ' + place.level + ')' : ''), address: null };
  render(byId('content'), [
    breadcrumbBar([...crumbs, nodeCrumb]),
    place.table ? findKeyBox(place.table) : '',
    section({ title: type.heading + ' - ' + place.index.name, dot: type.colour, bodyId: 'idxContent', body: loadingText }),
  ]);
  loadIndexNode(place, ticket, markEntry);
}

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
function entryLink(entry, type, isLeaf, place) {
  const pageLink = entry.p, primaryKey = entry.dp, tableName = place.table ? place.table.name : undefined;
  if (!isLeaf && CHILD_IN_LAST_BYTES.has(Number(place.typeCode))) {
    const child = Number(entry.lc) || 0;
    if (!child) return html`<span class="mono" style="color:#667" title="The entry's last four bytes name no node of this index">\u2014</span>`;
    return html`<span class="badge tail clickable" title="Read from the entry's last four bytes: the format gives this entry no child link" aria-label="Child page ${child}, read from the entry's last four bytes"${
      onClick(() => openAddress(place.addressOfNode(child, childWay(place))))}>${child} \u2193</span>`;
  }
  if (type.tree && !isLeaf) {
    return html`<span class="badge primary clickable" aria-label="Child page ${pageLink}"${onClick(() => openAddress(place.addressOfNode(pageLink, childWay(place))))}>${pageLink}</span>`;
  }
  if (type.leafLinks === 'data-page') {
    const pk = place.typeCode === PRIMARY_INDEX ? String(entry.k) : undefined;
    return html`<span class="badge data clickable" aria-label="Data page ${pageLink}"${onClick(() => openAddress(dataPageAddress(pageLink, { tb: tableName, pk })))}>${pageLink}</span>`;
  }
  if (type.leafLinks === 'primary-key') {
    return html`<span class="mono clickable" title="Open the data page of this primary key" aria-label="Primary key ${primaryKey}: open its data page"${onClick(() => openAddress(primaryKeyAddress(primaryKey, tableName)))}>${primaryKey}</span>${
      copyButton(primaryKey, 'primary key ' + primaryKey)}`;
  }
  return html`<span class="mono" style="color:#9898ae">${primaryKey}</span>`;
}

// The key cell: the key as people read it (dates for time keys, field values
// for secondary B+ trees) with the stored form on hover, and a copy button.
function keyCell(entry, index, table) {
  const key = readableKey(entry.k, index, table);
  const shown = key.raw === null ? html`<span>${key.text}</span>` : html`<span class="readable" title="${key.raw}">${key.text}</span>`;
  return html`<td class="mono" style="color:#c8ccd4">${shown}${entry.k === '' ? '' : copyButton(entry.k, 'key ' + entry.k)}</td>`;
}

// Loads the node of `place` into the index view's body.
function loadIndexNode(place, ticket, markEntry) {
  const { table, index, typeCode, nodePage: pageId } = place;
  const type = indexType(typeCode), tableName = table ? table.name : '', indexName = index.name;
  // damage=1: what the check says about the node; children=1: the children
  // of String and Compose nodes, read from the entries' last four bytes.
  const root = index.ep || pageId;
  const url = '/api/btree?id=' + param(pageId) + '&t=' + param(typeCode) + '&damage=1' +
    (CHILD_IN_LAST_BYTES.has(Number(typeCode)) ? '&children=1&root=' + param(root) : '');
  const what = 'index node #' + pageId;
  viewJson(url).then(node => {
    if (ticket !== tickets.view) return;
    if (node.e !== undefined) { showPageFailure('idxContent', pageId, INDEX_NODE, what, url, node); return; }
    const isLeaf = node.lf === true, damage = listOf(node.damage);
    const bytesOf = { t: typeCode, tb: tableName || undefined, ix: tableName ? indexName : undefined };
    const entries = listOf(node.ents).map((entry, i) => html`<tr${damageAt(damage, i).length ? html` class="dmg"` : ''}><td class="mono" style="color:#9898ae">${i}${damageMark(damageAt(damage, i))}${
      recordBytesButton(node.id, { ...bytesOf, at: 'entry ' + i }, 'entry ' + i)}</td>${
      keyCell(entry, index, table)}<td>${entryLink(entry, type, isLeaf, place)}</td></tr>`);
    const next = node.nx, previous = node.pv, parent = place.up && place.up.length ? place.up[place.up.length - 1] : 0;
    render(byId('idxContent'), [
      html`<div class="node-bar">${[
        html`<span><span class="l">Page</span><span class="v">${node.id}</span>${copyButton(node.id, 'page id ' + node.id)}</span>`,
        html`<span><span class="l">Type</span>${isLeaf ? html`<span class="badge leaf">Leaf</span>` : html`<span class="badge internal">Internal</span>`}</span>`,
        nodeBarItem('Level', levelText(place.level)),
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
      next || previous || parent ? html`<div class="nav-btn">${[
        next ? html`<button aria-keyshortcuts="n"${onClick(() => openAddress(place.addressOfNode(next, neighbourWay(place))))}>Next\u2192 #${next}</button>` : '',
        previous ? html`<button aria-keyshortcuts="p"${onClick(() => openAddress(place.addressOfNode(previous, neighbourWay(place))))}>\u2190 Prev #${previous}</button>` : '',
        parent ? html`<button aria-keyshortcuts="u"${onClick(() => openAddress(place.addressOfNode(parent, { up: place.up.slice(0, -1) })))}>\u2191 Up #${parent}</button>` : '',
      ]}</div>` : '',
    ]);
    if (markEntry !== undefined) markIndexEntry(markEntry);
  }).catch(failure => { if (ticket === tickets.view) showFailure('idxContent', what, failure); });
}

// Marks the entry at `position` (as its bytes name it) and brings it into view.
function markIndexEntry(position) {
  const row = document.querySelectorAll('#idxContent .data-table tbody tr')[Number(position)];
  if (!row) return;
  row.classList.add('mark');
  row.setAttribute('aria-current', 'true');
  row.scrollIntoView({ block: 'center' });
}
