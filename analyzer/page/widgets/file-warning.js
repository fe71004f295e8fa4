// The warning above the overview and the header view for a file that is not
// a sound Orvik file, from the check of the file alone (its header block and
// size, nothing else read).

import { getJson } from '../api.js';
import { html, render, byId, onClick } from '../html.js';
import { listOf } from '../format.js';
import { tickets } from '../state.js';
import { addressOf } from '../address.js';
import { checkOpenFile } from '../open-file.js';
import { openAddress } from '../frame.js';

// Where the warning goes; empty until the check of the file finds something.
export const fileWarningBox = () => html`<div id="fileWarning"></div>`;

// Checks the file alone (magic, page size, size, the header's page counts)
// and fills the warning box when that finds anything. The box gets the
// attribute data-checked once the reply is in.
export function loadFileWarning(ticket) {
  const url = '/api/check?scope=file';
  Promise.all([getJson(url), checkOpenFile()]).then(([reply]) => {
    const box = byId('fileWarning');
    if (ticket !== tickets.view || !box) return;
    const findings = listOf(reply && reply.findings);
    if (findings.length) render(box, fileWarning(findings));
    box.setAttribute('data-checked', '');
  }).catch(() => {
    const box = byId('fileWarning');
    if (ticket === tickets.view && box) box.setAttribute('data-checked', '');
  });
}

function fileWarning(findings) {
  return html`<div class="banner" role="alert"><h2>\u26A0 This is not a sound Orvik file</h2>${[
    html`<p>What the views show is read as the file says it is, and may be garbage:</p>`,
    html`<ul>${findings.map(f => html`<li>${f.text}</li>`)}</ul>`,
    html`<button class="btn-sm"${onClick(() => openAddress(addressOf(['check'])))}>Run the full check</button>`,
  ]}</div>`;
}
