// The integrity check: every page of the file given to its owner, and what
// does not add up, each finding linking to the view of its page. Also the
// warning of the overview and the header view for a file that is not a sound
// Orvik file, from the check of the file alone (its header block and size,
// nothing else read).

import { getJson, param } from '../api.js';
import { html, render, byId, onClick } from '../html.js';
import { listOf, groupDigits } from '../format.js';
import { COLOURS, pageTypeByCensusName } from '../types.js';
import { section, statCard, emptyState, errorReply, errorText } from '../components.js';
import { longTable, virtualListBox, fillVirtualList } from '../virtual-list.js';
import { VIRTUAL_LIST_FROM } from '../settings.js';
import { dashboard, tickets, nextView, viewRequest, findTable } from '../state.js';
import { addressOf, recordAddress } from '../address.js';
import { checkOpenFile } from '../open-file.js';
import { progressLine, trackProgress } from '../progress.js';
import { PageOwners } from '../owners.js';
import { breadcrumbBar, clearActiveSidebarEntry, showFailure, openAddress } from '../main.js';
import { showHeaderPage } from './header-page.js';
import { showDataPage } from './data-page.js';
import { showIndex } from './index-tree.js';
import { showHeapChain } from './heap-chain.js';
import { showFreePages } from './free-pages.js';
import { openMapPage } from './page-open.js';

const CHECK_URL = '/api/check?owners=runs';
// Findings of this many or more render only the rows in view.
const FINDINGS_IN_VIEW_FROM = Math.min(VIRTUAL_LIST_FROM, 500);
const CHECK_TRAIL = { label: 'Check', action: () => showCheck(), address: '' };

// Owner kinds of the reply's "owners" counts, as the summary names them, in
// the order it shows them.
const OWNER_KINDS = [
  ['table', 'Catalog'], ['imeta', 'Index meta'], ['idata', 'Index trees'], ['data', 'Data'],
  ['heap', 'Heap'], ['free', 'Free chain'], ['orphan', 'Orphans'],
];

export function showCheck() {
  const ticket = nextView();
  const address = addressOf(['check']);
  recordAddress(address);
  clearActiveSidebarEntry();
  dashboard.trail = [{ label: 'Check', action: null }];
  render(byId('content'), [
    breadcrumbBar(true),
    section({
      title: 'Integrity Check', dot: COLOURS.red, bodyId: 'checkContent', info: ['checkInfo', 'Loading...'],
      body: progressLine('checkProgress'),
    }),
  ]);
  const request = viewRequest();
  const progress = trackProgress(byId('checkProgress'), 'Integrity check', () => request.abort(), 'reading every page of the file');
  Promise.all([getJson(CHECK_URL, { signal: request.signal }), checkOpenFile()]).then(([reply]) => {
    progress.finish();
    if (ticket !== tickets.view) return;
    if (reply.e !== undefined) { showFailure('checkContent', 'the integrity check', errorReply(CHECK_URL, reply)); return; }
    showCheckReply(reply, address);
  }).catch(failure => {
    progress.finish();
    if (ticket !== tickets.view) return;
    if (request.signal.aborted) {
      byId('checkInfo').textContent = 'Stopped';
      render(byId('checkContent'), html`<div class="empty"><div class="em">The check was stopped before it ended.${
        ' '}<button class="btn-sm"${onClick(() => showCheck())}>Run it again</button></div></div>`);
      return;
    }
    showFailure('checkContent', 'the integrity check', failure);
  });
}

function showCheckReply(reply, address) {
  const findings = listOf(reply.findings), owners = new PageOwners(reply);
  const errors = findings.filter(f => f.sev === 'error').length, warnings = findings.length - errors;
  CHECK_TRAIL.address = address;
  byId('checkInfo').textContent = findings.length
    ? groupDigits(findings.length) + (findings.length === 1 ? ' finding' : ' findings')
    : 'No findings';
  render(byId('checkContent'), [
    html`<div class="stats">${[
      statCard('c1', 'Pages', groupDigits(reply.pages), '16 KB each'),
      statCard(errors ? 'c5' : 'c2', 'Errors', groupDigits(errors), 'data unreadable or read wrong'),
      statCard('c3', 'Warnings', groupDigits(warnings), 'space or bookkeeping off'),
      statCard('c4', 'Orphan pages', groupDigits((reply.owners || {}).orphan || 0), 'reached by nothing'),
    ]}</div>`,
    ownerSummary(reply.owners || {}),
    findings.length
      ? html`${errors && warnings ? severityChoice(findings, owners, errors, warnings) : ''}<div class="check-list" id="checkList"></div>`
      : emptyState('No findings: every page is accounted for and every link and count adds up', '\u2714'),
  ]);
  if (findings.length) showFindings(findings, owners);
}

// Buttons that list all findings, the errors or the warnings: errors are
// easy to miss among thousands of orphan warnings.
function severityChoice(findings, owners, errors, warnings) {
  const choose = (severity, event) => {
    document.querySelectorAll('.check-sev button').forEach(b => b.setAttribute('aria-pressed', String(b === event.currentTarget)));
    showFindings(severity ? findings.filter(f => f.sev === severity) : findings, owners);
  };
  const choice = (severity, label) => html`<button type="button" class="btn-sm" aria-pressed="${String(!severity)}"${
    onClick(event => choose(severity, event))}>${label}</button>`;
  return html`<div class="check-sev" role="group" aria-label="Findings shown">Show ${[
    choice('', 'All (' + groupDigits(findings.length) + ')'),
    choice('error', 'Errors (' + groupDigits(errors) + ')'),
    choice('warning', 'Warnings (' + groupDigits(warnings) + ')'),
  ]}</div>`;
}

function showFindings(findings, owners) {
  const [list, fillList] = findingList(findings, owners);
  render(byId('checkList'), list);
  fillList();
}

// The table of findings: [markup, fill], as longTable gives them.
function findingList(findings, owners) {
  const headings = [['Severity', 90], ['Kind', 130], ['Page', 80], ['Owner', 190], 'Finding'];
  const row = i => findingRow(findings[i], owners);
  if (findings.length < FINDINGS_IN_VIEW_FROM) return longTable('findingList', headings, findings.length, row);
  return [virtualListBox('findingList'), () => fillVirtualList(byId('findingList'), headings, findings.length, row)];
}

// Pages by owner kind, with the page map's colours of the types they hold.
function ownerSummary(counts) {
  const items = OWNER_KINDS.map(([key, label]) => {
    const colour = key === 'orphan' ? COLOURS.red : pageTypeByCensusName(key).colour;
    return html`<span><i class="sw" style="background:${colour}"></i>${label}: ${groupDigits(counts[key] || 0)}</span>`;
  });
  const toMap = () => openAddress(addressOf(['overview'], { by: 'owner' }));
  return html`<div class="legend check-owners">${items}<button class="btn-sm"${onClick(toMap)}>Show owners on the page map</button></div>`;
}

function findingRow(finding, owners) {
  const page = Number(finding.page) || 0;
  const open = () => openCheckedPage(page, owners);
  return html`<tr class="rowlink"${onClick(open)}>${[
    html`<td><span class="badge sev-${finding.sev === 'error' ? 'error' : 'warning'}">${finding.sev}</span></td>`,
    html`<td class="mono">${finding.kind}</td>`,
    html`<td class="mono"><span class="clickable">${page === 0 ? 'header' : page}</span></td>`,
    html`<td class="fd-owner" title="${finding.owner}">${finding.owner}</td>`,
    html`<td class="fd-text" title="${finding.text}">${finding.text}</td>`,
  ]}</tr>`;
}

// Opens page `pageId` in the view of what owns it: the header block for 0,
// a data page in the data-page view, an index node in its index, a heap page
// in its table's heap chain, a free page among the free pages, a page of
// the catalog or an index-meta page in its own view; other pages (orphans)
// by their type, as the page map opens them.
export function openCheckedPage(pageId, owners) {
  if (pageId === 0) return showHeaderPage();
  const owner = owners.list[owners.ownerAt(pageId - 1)];
  const table = owner.table ? findTable(owner.table) : null;
  if (owner.kind === 'data') {
    dashboard.currentTable = table;
    dashboard.trail = [CHECK_TRAIL];
    return showDataPage(pageId);
  }
  const index = owner.kind === 'idata' && table ? listOf(table.idxs).find(x => x.name === owner.index) : null;
  if (index) {
    dashboard.currentTable = table;
    return showIndex(index.name, index.ep, index.type, pageId);
  }
  if (owner.kind === 'heap' && table) return showHeapChain(table.name);
  if (owner.kind === 'free') return showFreePages();
  if (owner.kind === 'imeta') return openAddress(addressOf(['index-meta', pageId]));
  if (owner.kind === 'table') return openAddress(addressOf(['table-page', pageId]));
  return openPageByItsType(pageId);
}

// Reads the page's type and used bytes, then opens it as the page map does.
function openPageByItsType(pageId) {
  const url = '/api/page-bytes?id=' + param(pageId);
  getJson(url).then(reply => {
    if (reply.e !== undefined) throw errorReply(url, reply);
    const bytes = atob(reply.b64 || '');
    const used = [16, 17, 18, 19].reduce((sum, at, i) => sum + (bytes.charCodeAt(at) || 0) * 2 ** (8 * i), 0);
    dashboard.trail = [CHECK_TRAIL];
    openMapPage(pageId, Number(reply.type), Math.min(used, 16384) / 16384 * 100, CHECK_TRAIL);
  }).catch(failure => render(byId('checkInfo'), errorText(failure)));
}

// --- the warning above the overview and the header view ---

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
    html`<button class="btn-sm"${onClick(() => showCheck())}>Run the full check</button>`,
  ]}</div>`;
}
