// The fields of the database file's header block.

import { getJson } from '../api.js';
import { html, render, byId } from '../html.js';
import { COLOURS } from '../types.js';
import { section, dataTable, emptyState } from '../components.js';
import { dashboard, tickets, nextView } from '../state.js';
import { breadcrumbBar, clearActiveSidebarEntry } from '../main.js';

// The header reply as [field, value shown] pairs, in the order of the view.
const headerFields = header => [
  ['Magic', header.magic],
  ['Version', 'v' + header.ver],
  ['Page Size', header.pgsz + ' bytes (' + header.pgsz / 1024 + ' KB)'],
  ['Next Free Page', header.nf],
  ['Table Page (root)', header.tp],
  ['Table Count', header.tc],
  ['Create Time', header.ct],
  ['Modify Time', header.mt],
  ['Free Chain Start', header.fs],
  ['Free Count', header.fc],
  ['Global Flags', header.gf],
  ['Comment', header.cm ? header.cm : '(empty)'],
];

export function showHeaderPage() {
  const ticket = nextView();
  clearActiveSidebarEntry();
  dashboard.trail = [{ label: 'HeaderPage', action: null }];
  render(byId('content'), [
    breadcrumbBar(true),
    section({ title: 'Database Header', dot: COLOURS.teal, bodyId: 'hdrContent', body: html`Loading...` }),
  ]);
  getJson('/api/header').then(header => {
    if (ticket !== tickets.view) return;
    if (header.e !== undefined) { render(byId('hdrContent'), emptyState('Error')); return; }
    render(byId('hdrContent'), dataTable([['Field', 200], 'Value'], headerFields(header).map(([field, value]) =>
      html`<tr><td style="color:${COLOURS.blue};font-weight:bold">${field}</td><td class="mono" style="color:#c8ccd4">${value}</td></tr>`)));
  }).catch(() => {});
}
