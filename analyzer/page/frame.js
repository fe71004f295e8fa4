// The frame around the views: the breadcrumb bar, the marks of the sidebar,
// how a view's failure shows, and the way from one view to another by its
// address. It knows no view: main.js hands it the function that shows the
// view of an address.

import { getJson, postJson, param } from './api.js';
import { html, render, byId, onClick } from './html.js';
import { groupDigits, countText } from './format.js';
import { pageType, censusCodeOfBytes } from './types.js';
import { failureState, failureBox, errorReply, announce } from './components.js';
import { dashboard, tickets } from './state.js';
import { addressOf, overviewAddress, tableAddress, sameAddress } from './address.js';
import { OpenFileChanged, trustOpenFile, checkOpenFile } from './open-file.js';

// What shows the view of an address: set once by main.js.
let showAddressedView = () => {};

export function setAddressedViews(show) {
  showAddressedView = show;
}

// Opens the view at `address`: as a new history entry, or in place of the
// current one with `replace` (a view that led on by itself, as a key lookup
// to its data page). `stats`, when given, are the statistics of the file
// the address names, just received (no need to ask the service again).
export function openAddress(address, { replace = false, stats = null } = {}) {
  if (replace || sameAddress(address)) history.replaceState(null, '', address);
  else history.pushState(null, '', address);
  showAddressedView(location.hash, { stats });
}

// Shows the view of the current address again.
export const showCurrentAddress = () => showAddressedView(location.hash, {});

// --- breadcrumbs ---

// Where the user is, from the outermost place in: crumbs {label, address};
// every crumb but the last opens its address.
export function breadcrumbBar(crumbs) {
  const items = crumbs.map((crumb, i) => (crumb.address && i < crumbs.length - 1
    ? html`<a${onClick(() => openAddress(crumb.address))}>${crumb.label}</a>`
    : html`<span class="cur" aria-current="location">${crumb.label}</span>`));
  return html`<nav class="breadcrumbs" aria-label="Breadcrumb">${
    items.map((item, i) => (i ? html`<span class="sep" aria-hidden="true">\u203A</span>${item}` : item))}</nav>`;
}

export const overviewCrumb = () => ({ label: 'Overview', address: overviewAddress() });
export const tableCrumb = name => ({ label: name, address: tableAddress(name) });

// --- the sidebar ---

export function clearActiveSidebarEntry() {
  document.querySelectorAll('.tbl-item.active').forEach(n => {
    n.classList.remove('active');
    n.removeAttribute('aria-current');
  });
}

// Marks the sidebar's entry of table `name` as the place shown.
export function markActiveTable(name) {
  clearActiveSidebarEntry();
  document.querySelectorAll('#sideTabs .tbl-item').forEach(entry => {
    const label = entry.querySelector('.nm');
    if (label && label.textContent === name) {
      entry.classList.add('active');
      entry.setAttribute('aria-current', 'page');
    }
  });
}

// The table a view shows, or shows something of (null for none): the
// current table of the dashboard, marked in the sidebar.
export function enterTable(table) {
  dashboard.currentTable = table || null;
  if (table) markActiveTable(table.name);
  else clearActiveSidebarEntry();
}

// --- failures ---

// Where a view's request failed: the failure in place of `elementId`'s
// "Loading...", or, when the service's open file changed, the notice in
// place of the whole view.
export function showFailure(elementId, what, failure) {
  if (failure instanceof OpenFileChanged) {
    render(byId('content'), fileChangedNotice(failure.stats));
    return;
  }
  render(byId(elementId), failureState(what, failure));
  markLoadingFailed();
}

function markLoadingFailed() {
  document.querySelectorAll('#content .sec-hd .info').forEach(info => {
    if (info.textContent === 'Loading...') info.textContent = 'Failed';
  });
}

// A view asked for page `pageId` as a page of census type `wantedCode`
// (PAGE_TYPES; null for a page of any type) and the service answered `reply`, an error object: says in
// words why when the page is past the end of the file, the header block or
// of another type; else what failed (`what`) and the service's answer. The
// request follows on a details line.
export function showPageFailure(elementId, pageId, wantedCode, what, url, reply) {
  const ticket = tickets.view, failure = errorReply(url, reply);
  const details = failure.request + ': ' + failure.reason;
  const say = message => {
    if (ticket !== tickets.view) return;
    render(byId(elementId), failureBox(message, details));
    markLoadingFailed();
  };
  const anyType = wantedCode === null, id = Number(pageId);
  if (id === 0 && !anyType) { say('Page 0 is the header block, not ' + pageType(wantedCode).described); return; }
  const bytesOfPage = anyType ? Promise.resolve(null) : getJson('/api/page-bytes?id=' + param(id));
  Promise.all([checkOpenFile(), bytesOfPage]).then(([stats, bytes]) => {
    const pages = Number(stats.pg) || 0;
    if (id > pages) { say('Page ' + id + ' is past the end of the file (' + countText(groupDigits(pages), 'page') + ')'); return; }
    const code = bytes && bytes.e === undefined ? censusCodeOfBytes(bytes) : wantedCode;
    if (code !== wantedCode) say('Page ' + id + ' is ' + pageType(code).described + ', not ' + pageType(wantedCode).described);
    else say('Could not load ' + what + ': ' + failure.reason);
  }).catch(other => { if (ticket === tickets.view) showFailure(elementId, what, other instanceof OpenFileChanged ? other : failure); });
}

function fileChangedNotice(stats) {
  const mine = dashboard.file, other = stats && stats.e === undefined && stats.f ? stats.f : '';
  const reopen = event => {
    event.currentTarget.disabled = true;
    reopenShownFile().catch(failure => render(byId('noticeText'), html`<span class="err">Error: could not re-open ${mine}: ${failure.message}</span>`));
  };
  return html`<div class="notice" role="alert"><h2>The open file changed</h2>${[
    html`<p id="noticeText">${other ? html`The service now has <b>${other}</b> open` : 'The service has no database open'}${
      ' (another window opened it), while this window shows '}<b>${mine}</b>. Nothing of the other file is shown here under this name.</p>`,
    html`<div class="notice-act"><button class="btn pri"${onClick(reopen)}>Re-open ${mine}</button>`,
    other ? html`<button class="btn"${onClick(() => openAddress(addressOf(['overview'], { db: other })))}>Show ${other}</button>` : '',
    html`</div>`,
  ]}</div>`;
}

// Re-opens the file this window shows and shows its view again, after
// another window opened another file.
export function reopenShownFile() {
  const file = dashboard.file;
  announce('Re-opening ' + file);
  return postJson('/api/open-db', { p: file }).then(reply => {
    if (reply.ok !== true) throw new Error('the service answered "' + reply.e + '"');
    trustOpenFile(reply.s);
    showCurrentAddress();
  });
}
