// The lookup of a primary key's data page through its table's primary index;
// the data page then takes the lookup's place in the history.

import { param } from '../api.js';
import { html, render, byId } from '../html.js';
import { listOf } from '../format.js';
import { COLOURS, PRIMARY_INDEX } from '../types.js';
import { section, emptyState } from '../components.js';
import { tickets, nextView, findTable } from '../state.js';
import { dataPageAddress } from '../address.js';
import { viewJson } from '../open-file.js';
import { breadcrumbBar, tableCrumb, enterTable, showFailure, openAddress } from '../frame.js';

// #/pk/KEY?tb=TABLE: finds the data page of primary key KEY of table TABLE
// (through its last primary index when it has several) and opens it with
// the key's row marked.
export function showPrimaryKey({ parts: [key], params }) {
  const table = findTable(params.tb);
  if (key === undefined || !table) return false;
  enterTable(table);
  const ticket = nextView();
  let root = 0;
  for (const index of listOf(table.idxs)) if (index.type === PRIMARY_INDEX) root = index.ep;
  render(byId('content'), [
    breadcrumbBar([tableCrumb(table.name), { label: 'PK #' + key + ' \u2192 DataPage', address: null }]),
    section({ title: 'Locating PK #' + key + '...', dot: COLOURS.blue, bodyId: 'pkContent', body: html`Searching primary B+ tree...` }),
  ]);
  if (!root) { render(byId('pkContent'), emptyState('Table ' + table.name + ' has no primary index to find a key in')); return true; }
  const url = '/api/find-pk?pk=' + param(key) + '&root=' + param(root);
  const what = 'the data page of primary key ' + key;
  viewJson(url).then(reply => {
    if (ticket !== tickets.view) return;
    if (reply.e !== undefined) { render(byId('pkContent'), emptyState(reply.e)); return; }
    openAddress(dataPageAddress(reply.dp, { tb: table.name, pk: key }), { replace: true });
  }).catch(failure => { if (ticket === tickets.view) showFailure('pkContent', what, failure); });
  return true;
}
