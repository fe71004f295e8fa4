// The fields of the database file's header block.

import { html, render, byId } from '../html.js';
import { COLOURS } from '../types.js';
import { section, dataTable, errorReply } from '../components.js';
import { dashboard, tickets, nextView } from '../state.js';
import { addressOf, recordAddress } from '../address.js';
import { viewJson } from '../open-file.js';
import { breadcrumbBar, clearActiveSidebarEntry, showFailure } from '../main.js';
import { fileWarningBox, loadFileWarning } from './check.js';
import { bytesButton } from './bytes-view.js';

// A header time as the service wrote it (its local time), with the service's
// time zone when the reply names it (key "tz"), and the stored nanoseconds
// on hover when the reply has them (keys "ctNs", "mtNs").
function headerTime(text, zone, nanoseconds) {
  const shown = text + ' ' + (zone ? zone : '(the service\'s local time)');
  return nanoseconds === undefined ? shown : html`<span class="readable" title="${nanoseconds} ns since 1970 UTC">${shown}</span>`;
}

// The header reply as [field, value shown] pairs, in the order of the view.
const headerFields = header => [
  ['Magic', header.magic],
  ['Version', 'v' + header.ver],
  ['Page Size', header.pgsz + ' bytes (' + header.pgsz / 1024 + ' KB)'],
  ['Next Free Page', header.nf],
  ['Table Page (root)', header.tp],
  ['Table Count', header.tc],
  ['Create Time', headerTime(header.ct, header.tz, header.ctNs)],
  ['Modify Time', headerTime(header.mt, header.tz, header.mtNs)],
  ['Free Chain Start', header.fs],
  ['Free Count', header.fc],
  ['Global Flags', header.gf],
  ['Comment', header.cm ? header.cm : '(empty)'],
];

export function showHeaderPage() {
  const ticket = nextView();
  recordAddress(addressOf(['header']));
  clearActiveSidebarEntry();
  dashboard.trail = [{ label: 'HeaderPage', action: null }];
  render(byId('content'), [
    breadcrumbBar(true),
    fileWarningBox(),
    html`<div class="page-tools">${bytesButton(0)}</div>`,
    section({ title: 'Database Header', dot: COLOURS.teal, bodyId: 'hdrContent', body: html`Loading...` }),
  ]);
  loadFileWarning(ticket);
  const url = '/api/header';
  viewJson(url).then(header => {
    if (ticket !== tickets.view) return;
    if (header.e !== undefined) { showFailure('hdrContent', 'the header block', errorReply(url, header)); return; }
    render(byId('hdrContent'), dataTable([['Field', 200], 'Value'], headerFields(header).map(([field, value]) =>
      html`<tr><td style="color:${COLOURS.blue};font-weight:bold">${field}</td><td class="mono" style="color:#c8ccd4">${value}</td></tr>`)));
  }).catch(failure => { if (ticket === tickets.view) showFailure('hdrContent', 'the header block', failure); });
}
