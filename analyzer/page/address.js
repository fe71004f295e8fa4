// The page's address: every view has its own, in the fragment, so that Back,
// Forward, Reload, bookmarks and pasted addresses work:
//
//   #/overview?db=/data/shop.db            #/table/orders?db=...
//   #/index/orders/pk_orders/74?db=...      (table, index, node page)
//   #/data/62?tb=orders&pk=11&db=...        (pk: the row to mark)
//   #/pk/11?tb=orders&db=...  #/header?db=...  #/free?db=...  #/heap/orders?db=...
//   #/check?db=...  #/overview?by=owner&db=...  (the map coloured by owner)
//   #/compare?with=/data/old.db&db=...      (the open file compared with another)
//   #/files?dir=/data                       (the file browser)
//   #/files?dir=/data&compare=/data/shop.db (it chooses a file to compare with)
//
// Each history entry keeps the breadcrumb trail as it was before its view
// ran, so going back shows the trail the user saw.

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

// While the page restores a view from its address (Back, Forward, Reload, a
// pasted address), views replace the history entry instead of adding one.
export const navigation = { restoring: false };

const sameAddress = address => new URL(address, location.href).hash === location.hash;

const savedTrail = () => dashboard.trail.map(e => ({ label: e.label, address: e.address || null }));

// Called by every view as it starts, before it changes the trail: makes
// `address` the page's address, as a new history entry unless the page is
// restoring a view, `replace` is set or the address is already current.
export function recordAddress(address, replace = false) {
  const state = { trail: savedTrail() };
  if (replace || navigation.restoring || sameAddress(address)) history.replaceState(state, '', address);
  else history.pushState(state, '', address);
}

// The trail saved with a history entry, with actions that open the saved
// addresses through `open`.
export function restoredTrail(state, open) {
  const saved = state && Array.isArray(state.trail) ? state.trail : null;
  if (!saved) return null;
  return saved.map(e => ({ label: String(e.label), address: e.address || null, action: e.address ? () => open(e.address) : null }));
}

export const tableAddress = name => addressOf(['table', name]);
