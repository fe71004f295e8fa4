// The first screen: walks the service's file system and opens a database
// file. Every directory listed is a history entry of its own. In its compare
// form (`#/files?compare=<A>`) it chooses the file to compare the database A
// with, and leads to the Compare view of the two.

import { getJson, postJson, param } from '../api.js';
import { html, render, byId, onClick, onEvent, onEvents } from '../html.js';
import { formatSize, listOf } from '../format.js';
import { emptyState, failureState } from '../components.js';
import { fileBrowser, tickets, nextView, dashboard } from '../state.js';
import { addressOf, fileBrowserAddress, compareAddress, replaceAddress } from '../address.js';
import { keyHelpButton } from '../keys.js';
import { openAddress } from '../frame.js';

// #/files?dir=DIR: the file browser listing DIR (the service's working
// directory when not given). `notice`, when given, is what went wrong on the
// way here (a file that could not be opened), shown above the listing. With
// compare=A the chosen file is compared with the database A instead of
// opened.
export function showFileBrowser({ params, notice = null }) {
  const dir = params.dir || '';
  nextView();
  const comparing = fileBrowser.compareWith === (params.compare || '');
  fileBrowser.compareWith = params.compare || '';
  // From one directory to another the browser stays, its listing replaced.
  if (byId('fbList') && dashboard.file === '' && comparing) {
    say(notice || '');
    listDirectory(dir);
    return true;
  }
  ++tickets.dashboard;
  dashboard.file = '';
  const cancel = fileBrowser.returnTo;
  const compareWith = fileBrowser.compareWith;
  render(byId('app'), html`<main class="fb-ov"><div class="fb-box"${onEvent(cancelOnEscape, 'keydown')}>${[
    html`<div class="fb-h"><span class="ic" aria-hidden="true">\u{1F4CA}</span><h1>Orvik Analyzer v3</h1></div>`,
    compareWith ? html`<p class="fb-cmp" id="fbCompare">Choose the file to compare with <b>${compareWith}</b> (A).${
      ' '}<button class="btn-sm" type="button"${onClick(() => openAddress(compareAddress(undefined, compareWith)))}>Cancel</button></p>` : '',
    html`<div class="fb-path" id="fbPath">Loading...</div>`,
    html`<form class="fb-go" id="fbGo"${onEvent(goToTypedPath, 'submit')}>`,
    html`<input id="fbPathInput" type="text" placeholder="Type or paste a path to a directory or a database file" aria-label="Path to a directory or a database file" autocomplete="off" spellcheck="false">`,
    html`<button class="btn-sm" type="submit">Go</button>${keyHelpButton()}</form>`,
    html`<div class="fb-note" id="fbNote" role="alert">${notice || ''}</div>`,
    html`<div class="fb-list" id="fbList" role="group" aria-label="Directories and files"></div>`,
    html`<div class="fb-ft"><button class="btn" id="fbUpBtn"${onClick(goUp)}>\u2190 Up</button>`,
    cancel ? html`<button class="btn" id="fbCancelBtn" aria-keyshortcuts="Escape"${onClick(cancelChange)}>Cancel</button>` : '',
    html`<button class="btn pri" id="fbOpenBtn" disabled${onClick(openSelectedFile)}>${compareWith ? 'Compare' : 'Open Database'}</button></div>`,
    html`<div class="status" id="status" role="status"></div>`,
  ]}</div></main>`);
  listDirectory(dir);
  return true;
}

// Joins a listed directory and an entry name without doubling the separator
// at a root. Backslashes become "/" when the listing is a Windows path.
function joinPath(dir, name) {
  if (/^([A-Za-z]:|\\\\)/.test(dir)) {
    dir = dir.replace(/\\/g, '/');
    name = name.replace(/\\/g, '/');
  }
  return (dir.endsWith('/') ? dir : dir + '/') + name;
}

const say = message => render(byId('fbNote'), message);

// The address of directory `dir` listed in the form shown now.
const listedAddress = dir => fileBrowserAddress(dir, fileBrowser.compareWith);

// Lists directory `path` ('' for the service's working directory). A
// directory that cannot be listed is said so, and the service's working
// directory is listed instead.
function listDirectory(path) {
  const ticket = ++tickets.listing;
  const url = '/api/list-dir' + (path ? '?path=' + param(path) : '');
  getJson(url).then(reply => {
    if (ticket !== tickets.listing || !byId('fbList')) return;
    if (reply.err !== undefined) {
      say(html`<p>Could not list <b>${path}</b>: ${reply.err}.</p><p>Listed instead: the directory the service runs in. Type another path above, or choose below.</p>`);
      if (path) listDirectory('');
      return;
    }
    showListing(reply);
  }).catch(failure => {
    if (ticket === tickets.listing && byId('fbList')) render(byId('fbList'), failureState('the directory listing', failure));
  });
}

function showListing(reply) {
  fileBrowser.path = reply.p;
  fileBrowser.parent = reply.pp || '';
  fileBrowser.selectedFile = '';
  byId('fbOpenBtn').disabled = true;
  byId('fbUpBtn').disabled = !fileBrowser.parent;
  byId('fbPath').textContent = reply.p;
  replaceAddress(listedAddress(reply.p));
  const dirs = listOf(reply.d), files = listOf(reply.f);
  if (!dirs.length && !files.length) { render(byId('fbList'), emptyState('Empty', '\u{1F4ED}')); return; }
  const listed = reply.p;
  const dirEntry = d => html`<div class="fb-it dir" title="Double-click or Enter to open"${
    onEvent(() => openAddress(listedAddress(joinPath(listed, d.n))), 'dblclick')}>${
    html`<span aria-hidden="true">\u{1F4C1}</span><span class="nm">${d.n}</span>`}</div>`;
  const fileEntry = f => {
    const filePath = joinPath(listed, f.n);
    return html`<div class="fb-it file"${onEvents({
      click: event => selectFile(event.currentTarget, filePath),
      dblclick: event => { selectFile(event.currentTarget, filePath); openSelectedFile(); },
    })}>${html`<span aria-hidden="true">\u{1F4C4}</span><span class="nm">${f.n}</span><span class="sz">${formatSize(f.s)}</span>`}</div>`;
  };
  render(byId('fbList'), [...dirs.map(dirEntry), ...files.map(fileEntry)]);
  // Entering a directory from the keyboard goes on at its first entry.
  if (document.activeElement === document.body) byId('fbList').querySelector('.fb-it').focus();
}

function selectFile(entry, path) {
  document.querySelectorAll('.fb-it.sel').forEach(n => { n.classList.remove('sel'); n.removeAttribute('aria-pressed'); });
  entry.classList.add('sel');
  entry.setAttribute('aria-pressed', 'true');
  fileBrowser.selectedFile = path;
  byId('fbOpenBtn').disabled = false;
}

// Lists the parent of the directory listed now.
function goUp() {
  if (fileBrowser.parent) openAddress(listedAddress(fileBrowser.parent));
}

// Opens `path` as a database file (in the compare form: compares it with
// the database A); `onFailure(reason)` says why it could not.
function openFile(path, onFailure) {
  if (fileBrowser.compareWith) {
    openAddress(compareAddress(path, fileBrowser.compareWith));
    return;
  }
  postJson('/api/open-db', { p: path }).then(reply => {
    if (reply.ok === true) {
      fileBrowser.returnTo = '';
      openAddress(addressOf(['overview'], { db: reply.s.f }), { stats: reply.s });
    } else onFailure(reply.e);
  }).catch(failure => { if (byId('fbList')) render(byId('fbList'), failureState(path, failure)); });
}

function openSelectedFile() {
  const path = fileBrowser.selectedFile;
  if (!path) return;
  openFile(path, reason => say(html`<p>Could not open <b>${path}</b>: ${reason}.</p><p>Choose another file, or check that this one is an Orvik database the service may read.</p>`));
}

// The path box: a directory is listed, anything else is opened as a
// database file; relative paths are taken from the directory listed now.
function goToTypedPath(event) {
  event.preventDefault();
  const typed = byId('fbPathInput').value.trim();
  if (!typed) return;
  const path = /^([A-Za-z]:|\/|\\\\)/.test(typed) ? typed : joinPath(fileBrowser.path, typed);
  const ticket = ++tickets.listing;
  getJson('/api/list-dir?path=' + param(path)).then(reply => {
    if (ticket !== tickets.listing || !byId('fbList')) return;
    if (reply.err === undefined) { openAddress(listedAddress(reply.p)); return; }
    openFile(path, reason => say(html`<p>Nothing at <b>${path}</b> can be opened: it is no directory the service can list (${reply.err}), and opening it as a database file failed (${reason}).</p>${
      html`<p>Check the path, or choose a directory or a file below.</p>`}`));
  }).catch(failure => { if (byId('fbList')) render(byId('fbList'), failureState(path, failure)); });
}

// Change DB, cancelled: back to the view it was pressed on.
function cancelChange() {
  const address = fileBrowser.returnTo;
  fileBrowser.returnTo = '';
  if (address) openAddress(address);
}

function cancelOnEscape(event) {
  if (event.key !== 'Escape' || !fileBrowser.returnTo || event.target.tagName === 'INPUT') return;
  event.preventDefault();
  cancelChange();
}
