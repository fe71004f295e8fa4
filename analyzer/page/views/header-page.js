// The fields of the database file's header block.

import { html, render, byId } from '../html.js';
import { COLOURS } from '../types.js';
import { section, dataTable, errorReply } from '../components.js';
import { tickets, nextView } from '../state.js';
import { viewJson } from '../open-file.js';
import { breadcrumbBar, overviewCrumb, enterTable, showFailure } from '../frame.js';
import { fileWarningBox, loadFileWarning } from '../widgets/file-warning.js';
import { bytesButton } from '../widgets/page-links.js';

// The zone of one of the two header times: the reply's "tz" names one zone
// for both, or "<create zone> / <modify zone>" when they differ.
function zoneOf(tz, which) {
  if (!tz) return tz;
  const zones = String(tz).split(' / ');
  return zones.length === 2 ? zones[which] : tz;
}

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
  ['Create Time', headerTime(header.ct, zoneOf(header.tz, 0), header.ctNs)],
  ['Modify Time', headerTime(header.mt, zoneOf(header.tz, 1), header.mtNs)],
  ['Free Chain Start', header.fs],
  ['Free Count', header.fc],
  ['Global Flags', header.gf],
  ['Comment', header.cm ? header.cm : '(empty)'],
];

// #/header: the header block's fields.
export function showHeaderPage() {
  const ticket = nextView();
  enterTable(null);
  render(byId('content'), [
    breadcrumbBar([overviewCrumb(), { label: 'HeaderPage', address: null }]),
    fileWarningBox(),
    html`<div class="page-tools">${bytesButton(0)}</div>`,
    section({ title: 'Database Header', dot: COLOURS.teal, bodyId: 'hdrContent', body: html`Loading...` }),
  ]);
  loadFileWarning(ticket);
  // times=1: the zone of the times ("tz") and their stored nanoseconds.
  const url = '/api/header?times=1';
  viewJson(url).then(header => {
    if (ticket !== tickets.view) return;
    if (header.e !== undefined) { showFailure('hdrContent', 'the header block', errorReply(url, header)); return; }
    render(byId('hdrContent'), dataTable([['Field', 200], 'Value'], headerFields(header).map(([field, value]) =>
      html`<tr><td style="color:${COLOURS.blue};font-weight:bold">${field}</td><td class="mono" style="color:#c8ccd4">${value}</td></tr>`)));
  }).catch(failure => { if (ticket === tickets.view) showFailure('hdrContent', 'the header block', failure); });
  return true;
}
