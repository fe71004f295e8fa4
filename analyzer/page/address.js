// The page's address: every view has its own, in the fragment, so that Back,
// Forward, Reload, bookmarks and pasted addresses work:
//
//   #/overview?db=/data/shop.db            #/table/orders?db=...
//   #/index/orders/pk_orders/74?db=...      (table, index, node page)
//   #/node/74?t=2&db=...                    (a page read as an index node of type 2)
//   #/data/62?tb=orders&pk=11&db=...        (pk: the row to mark)
//   #/pk/11?tb=orders&db=...  #/header?db=...  #/free?db=...  #/heap/orders?db=...
//   #/check?db=...  #/overview?by=owner&db=...  (the map coloured by owner; by=fill: by fill)
//   #/space?db=...                          (where the space goes)
//   #/page/1?db=...                         (any page, shown by its type)
//   #/dropped/legacy_audit?db=...           (a dropped table)
//   #/rows/orders?f=status&eq=paid&db=...   (rows found by a field's value)
//   #/compare?with=/data/old.db&db=...      (the open file compared with another)
//   #/files?dir=/data                       (the file browser)
//   #/files?dir=/data&compare=/data/shop.db (it chooses a file to compare with)
//
// Views lead to each other only by these addresses (frame.js openAddress).

import { dashboard } from './state.js';

// Percent-encoding that leaves "/" readable in paths.
const encodePart = value => encodeURIComponent(String(value)).replace(/%2F/g, '/');

// The address of a view: its name and parts, then `params` in order, then
// the database shown (`db`, when a dashboard is shown and none is given).
export function addressOf(parts, params = {}) {
  const path = parts.map(p => encodeURIComponent(String(p))).join('/');
  const all = { ...params };
  if (!('db' in all) && dashboard.file) all.db = dashboard.file;
  const query = Object.keys(all).filter(k => all[k] !== undefined && all[k] !== null && all[k] !== '')
    .map(k => k + '=' + encodePart(all[k])).join('&');
  return '#/' + path + (query ? '?' + query : '');
}

// {view, parts, params} of a fragment; view '' for none.
export function parseAddress(hash) {
  const text = String(hash || '').replace(/^#\/?/, '');
  const q = text.indexOf('?');
  const decode = s => { try { return decodeURIComponent(s); } catch { return s; } };
  const parts = (q < 0 ? text : text.slice(0, q)).split('/').filter(p => p !== '').map(decode);
  const params = {};
  if (q >= 0) {
    for (const pair of text.slice(q + 1).split('&')) {
      if (!pair) continue;
      const eq = pair.indexOf('=');
      params[decode(eq < 0 ? pair : pair.slice(0, eq))] = eq < 0 ? '' : decode(pair.slice(eq + 1).replace(/\+/g, '%20'));
    }
  }
  return { view: parts.length ? parts[0] : '', parts: parts.slice(1), params };
}

export const sameAddress = address => new URL(address, location.href).hash === location.hash;

// Makes `address` the page's address in place of the current one, without
// showing anything: a view that changed what it shows (the map's colouring,
// the directory listed) keeps its address current.
export function replaceAddress(address) {
  if (!sameAddress(address)) history.replaceState(null, '', address);
}

// The addresses of the views, by what they show.
export const overviewAddress = by => addressOf(['overview'], { by: by === 'owner' || by === 'fill' ? by : undefined });
export const spaceAddress = () => addressOf(['space']);
export const tableAddress = name => addressOf(['table', name]);
// A dropped table (a deleted catalog entry) by its name.
export const droppedTableAddress = name => addressOf(['dropped', name]);
// The rows of table `tableName` (live or dropped) whose field `field` (or
// "pk") has the value `value`, found by reading the whole table.
export const foundRowsAddress = (tableName, field, value) => addressOf(['rows', tableName], { f: field, eq: value });
export const heapAddress = tableName => addressOf(['heap', tableName]);
// Node `nodePage` of an index (its root when undefined); `entry` the
// position of an entry to mark. The way down, when known: `up` the node's
// ancestors from the root, or else `lv` its level (the root's is 1).
export const indexAddress = (tableName, indexName, nodePage, { entry, up, lv } = {}) =>
  addressOf(['index', tableName, indexName, ...(nodePage === undefined ? [] : [nodePage])], { up: upText(up), lv, entry });
// Page `pageId` read as a node of an index of type `typeCode`, its index
// unknown; `entry`, `up` and `lv` as indexAddress takes them.
export const indexNodeAddress = (pageId, typeCode, { entry, up, lv } = {}) =>
  addressOf(['node', pageId], { t: typeCode, up: upText(up), lv, entry });
const upText = up => (Array.isArray(up) && up.length ? up.join(',') : undefined);
// `tb` the table whose versions decode the rows, `pk` a primary key whose row is marked.
export const dataPageAddress = (pageId, { tb, pk } = {}) => addressOf(['data', pageId], { tb, pk });
export const primaryKeyAddress = (key, tableName) => addressOf(['pk', key], { tb: tableName });
// `t` the index type an index node is read by, `tb` the table whose versions
// name a data page's values, `ix` the index an index node belongs to, `at`
// the row or entry to select ("row 3", "entry 5").
export const bytesAddress = (pageId, { t, tb, ix, at } = {}) => addressOf(['bytes', pageId], { tb, t, ix, at });
// A table page and an index-meta page, decoded with every entry.
export const tablePageAddress = pageId => addressOf(['table-page', pageId]);
export const indexMetaPageAddress = pageId => addressOf(['index-meta', pageId]);
// Any page, shown by what it is once its type is read.
export const pageAddress = pageId => addressOf(['page', pageId]);
// `compare`, when given, the database the chosen file is compared with.
export const fileBrowserAddress = (dir, compare) => addressOf(['files'], { dir, compare, db: '' });
// The open database compared with the file at `withPath` (chosen first when
// not given); `db` the open database when another one is meant.
export const compareAddress = (withPath, db) => addressOf(['compare'], { with: withPath, db });

// The directory a file's path lies in ('' when the path names none).
export function directoryOf(path) {
  const at = String(path).replace(/\/+$/, '').lastIndexOf('/');
  return at > 0 ? path.slice(0, at) : at === 0 ? '/' : '';
}

// The address of the view that shows page `pageId` of census type code
// `typeCode` (0 free, 1 table, 2 data, 3 heap, 4 index-meta, 5 index node):
// data pages in the data-page view, free pages among the free pages, table
// and index-meta pages in their own views, a table's first heap page in its
// heap chain, an index's root in its index; any other page by its id.
export function addressOfPage(pageId, typeCode) {
  if (typeCode === 0) return addressOf(['free']);
  if (typeCode === 1) return tablePageAddress(pageId);
  if (typeCode === 4) return indexMetaPageAddress(pageId);
  if (typeCode === 2) return dataPageAddress(pageId);
  if (typeCode === 3) {
    const table = dashboard.tables.find(t => t.hp0 === pageId);
    if (table) return heapAddress(table.name);
  }
  if (typeCode === 5) {
    for (const table of dashboard.tables) {
      const index = (Array.isArray(table.idxs) ? table.idxs : []).find(x => x.ep === pageId);
      if (index) return indexAddress(table.name, index.name, pageId);
    }
  }
  return pageAddress(pageId);
}
