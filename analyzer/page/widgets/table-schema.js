// A table's schema as the table view and the dropped-table view show it:
// every field it ever had, and its schema versions.

import { html } from '../html.js';
import { listOf } from '../format.js';
import { dataTable } from '../components.js';

// Every field the table ever had, dropped ones struck through.
export const fieldHistory = table => dataTable(['#', 'Name', 'Type', 'Size', 'Status'], listOf(table.masterFields).map((field, i) =>
  html`<tr><td class="mono">${i}</td><td class="${field.dropped ? 'fd-drop' : 'fd-act'}">${field.name}</td>${[
    html`<td><span class="badge primary">${field.typeName}</span></td>`,
    html`<td>${field.sz} bytes</td>`,
    html`<td>${field.dropped ? html`<span class="badge dropped">DROPPED</span>` : html`<span class="badge active">ACTIVE</span>`}</td></tr>`,
  ]}`));

// The schema versions as cards, the active one marked.
export const versionCards = table => html`<div class="vers">${listOf(table.versions).map(version => versionCard(table, version))}</div>`;

function versionCard(table, version) {
  const isActive = version.ver === table.activeVer;
  const chip = field => html`<span class="chip ${String(field).includes('(dropped)') ? 'drop' : 'act'}">${field}</span>`;
  return html`<div class="ver-card${isActive ? ' cur' : ''}"><div class="ver-hd">Version ${version.ver}${
    isActive ? html` <span class="badge active">CURRENT</span>` : ''}</div><div>${listOf(version.fields).map(chip)}</div></div>`;
}
