// The integrity check: every page of the file given to its owner, and what
// does not add up, each finding linking to the view of its page.

import { getJson } from '../api.js';
import { html, render, byId, onClick } from '../html.js';
import { listOf, groupDigits, PAGE_SIZE_TEXT } from '../format.js';
import { COLOURS, pageTypeByCensusName } from '../types.js';
import { section, statCard, emptyState, errorReply } from '../components.js';
import { longTable, virtualListBox, fillVirtualList } from '../virtual-list.js';
import { VIRTUAL_LIST_FROM } from '../settings.js';
import { tickets, nextView, viewRequest, findTable } from '../state.js';
import { addressOf, overviewAddress, dataPageAddress, indexAddress, heapAddress, tablePageAddress, indexMetaPageAddress, pageAddress } from '../address.js';
import { checkOpenFile } from '../open-file.js';
import { progressLine, trackProgress } from '../progress.js';
import { PageOwners } from '../owners.js';
import { breadcrumbBar, overviewCrumb, enterTable, showFailure, openAddress, showCurrentAddress } from '../frame.js';

const CHECK_URL = '/api/check?owners=runs';
// Findings of this many or more render only the rows in view.
const FINDINGS_IN_VIEW_FROM = Math.min(VIRTUAL_LIST_FROM, 500);

// Owner kinds of the reply's "owners" counts, as the summary names them, in
// the order it shows them.
const OWNER_KINDS = [
  ['table', 'Catalog'], ['imeta', 'Index meta'], ['idata', 'Index trees'], ['data', 'Data'],
  ['heap', 'Heap'], ['free', 'Free chain'], ['orphan', 'Orphans'],
];

// #/check: the integrity check of the whole file.
export function showCheck() {
  const ticket = nextView();
  enterTable(null);
  render(byId('content'), [
    breadcrumbBar([overviewCrumb(), { label: 'Check', address: null }]),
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
    showCheckReply(reply);
  }).catch(failure => {
    progress.finish();
    if (ticket !== tickets.view) return;
    if (request.signal.aborted) {
      byId('checkInfo').textContent = 'Stopped';
      render(byId('checkContent'), html`<div class="empty"><div class="em">The check was stopped before it ended.${
        ' '}<button class="btn-sm"${onClick(showCurrentAddress)}>Run it again</button></div></div>`);
      return;
    }
    showFailure('checkContent', 'the integrity check', failure);
  });
}

function showCheckReply(reply) {
  const findings = listOf(reply.findings), owners = new PageOwners(reply);
  const errors = findings.filter(f => f.sev === 'error').length, warnings = findings.length - errors;
  byId('checkInfo').textContent = findings.length
    ? groupDigits(findings.length) + (findings.length === 1 ? ' finding' : ' findings')
    : 'No findings';
  render(byId('checkContent'), [
    html`<div class="stats">${[
      statCard('stripe-blue', 'Pages', groupDigits(reply.pages), PAGE_SIZE_TEXT + ' each'),
      statCard(errors ? 'stripe-red' : 'stripe-teal', 'Errors', groupDigits(errors), 'data unreadable or read wrong'),
      statCard('stripe-amber', 'Warnings', groupDigits(warnings), 'space or bookkeeping off'),
      statCard('stripe-violet', 'Orphan pages', groupDigits((reply.owners || {}).orphan || 0), 'reached by nothing'),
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
  const toMap = () => openAddress(overviewAddress('owner'));
  return html`<div class="legend check-owners">${items}<button class="btn-sm"${onClick(toMap)}>Show owners on the page map</button></div>`;
}

function findingRow(finding, owners) {
  const page = Number(finding.page) || 0;
  const open = () => openAddress(addressOfCheckedPage(page, owners));
  return html`<tr class="rowlink"${onClick(open)}>${[
    html`<td><span class="badge sev-${finding.sev === 'error' ? 'error' : 'warning'}">${finding.sev}</span></td>`,
    html`<td class="mono">${finding.kind}</td>`,
    html`<td class="mono"><span class="clickable">${page === 0 ? 'header' : page}</span></td>`,
    html`<td class="fd-owner" title="${finding.owner}">${finding.owner}</td>`,
    html`<td class="fd-text" title="${finding.text}">${finding.text}</td>`,
  ]}</tr>`;
}

// The address of page `pageId` in the view of what owns it: the header
// block for 0, a data page in the data-page view, an index node in its
// index, a heap page in its table's heap chain, a free page among the free
// pages, a catalog page or an index-meta page in its own view; other pages
// (orphans) by their type, as the page map opens them.
function addressOfCheckedPage(pageId, owners) {
  if (pageId === 0) return addressOf(['header']);
  const owner = owners.list[owners.ownerAt(pageId - 1)];
  const table = owner.table ? findTable(owner.table) : null;
  if (owner.kind === 'data') return dataPageAddress(pageId, { tb: table ? table.name : undefined });
  const index = owner.kind === 'idata' && table ? listOf(table.idxs).find(x => x.name === owner.index) : null;
  if (index) return indexAddress(table.name, index.name, pageId);
  if (owner.kind === 'heap' && table) return heapAddress(table.name);
  if (owner.kind === 'free') return addressOf(['free']);
  if (owner.kind === 'imeta') return indexMetaPageAddress(pageId);
  if (owner.kind === 'table') return tablePageAddress(pageId);
  return pageAddress(pageId);
}
