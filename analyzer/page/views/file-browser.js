// The first screen: walks the service's file system and opens a database file.

import { getJson, postJson, param } from '../api.js';
import { html, render, byId, onClick, onEvent, onEvents } from '../html.js';
import { formatSize, listOf } from '../format.js';
import { emptyState, failureState } from '../components.js';
import { fileBrowser, tickets, nextView, dashboard } from '../state.js';
import { addressOf, fileBrowserAddress, replaceAddress } from '../address.js';
import { keyHelpButton } from '../keys.js';
import { openAddress } from '../frame.js';

// #/files?dir=DIR: the file browser listing DIR (the service's working
// directory when not given).
export function showFileBrowser({ params }) {
  const dir = params.dir || '';
  nextView();
  ++tickets.dashboard;
  dashboard.file = '';
  render(byId('app'), html`<main class="fb-ov"><div class="fb-box">${[
    html`<div class="fb-h"><span class="ic" aria-hidden="true">\u{1F4CA}</span><h1>Orvik Analyzer v3</h1></div>`,
    html`<div class="fb-path" id="fbPath">Loading...</div>`,
    html`<form class="fb-go" id="fbGo"${onEvent(goToTypedPath, 'submit')}>`,
    html`<input id="fbPathInput" type="text" placeholder="Type or paste a path to a directory or a database file" aria-label="Path to a directory or a database file" autocomplete="off" spellcheck="false">`,
    html`<button class="btn-sm" type="submit">Go</button>${keyHelpButton()}</form>`,
    html`<div class="fb-list" id="fbList" role="group" aria-label="Directories and files"></div>`,
    html`<div class="fb-ft"><button class="btn" id="fbUpBtn"${onClick(goUp)}>\u2190 Up</button>`,
    html`<button class="btn pri" id="fbOpenBtn" disabled${onClick(openSelectedFile)}>Open Database</button></div>`,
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

// Lists directory `path` ('' for the service's working directory). An error
// reply shows in an alert and leaves the listing as it was; `onError`, when
// given, is called instead.
function listDirectory(path, onError) {
  const ticket = ++tickets.listing;
  const url = '/api/list-dir' + (path ? '?path=' + param(path) : '');
  getJson(url).then(reply => {
    if (ticket !== tickets.listing || !byId('fbList')) return;
    if (reply.err !== undefined) {
      if (onError) onError(reply.err); else alert(reply.err);
      if (byId('fbPath').textContent === 'Loading...') byId('fbPath').textContent = fileBrowser.path || path;
      return;
    }
    fileBrowser.path = reply.p;
    fileBrowser.selectedFile = '';
    byId('fbOpenBtn').disabled = true;
    byId('fbPath').textContent = reply.p;
    replaceAddress(fileBrowserAddress(reply.p));
    const dirs = listOf(reply.d), files = listOf(reply.f);
    if (!dirs.length && !files.length) { render(byId('fbList'), emptyState('Empty', '\u{1F4ED}')); return; }
    const listed = reply.p;
    const dirEntry = d => html`<div class="fb-it dir" title="Double-click or Enter to open"${onEvent(() => listDirectory(joinPath(listed, d.n)), 'dblclick')}>${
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
  }).catch(failure => {
    if (ticket === tickets.listing && byId('fbList')) render(byId('fbList'), failureState('the directory listing', failure));
  });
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
  getJson('/api/list-dir?path=' + param(fileBrowser.path)).then(reply => {
    if (reply.pp) listDirectory(reply.pp);
  }).catch(failure => { if (byId('fbList')) render(byId('fbList'), failureState('the parent directory', failure)); });
}

function openFile(path) {
  postJson('/api/open-db', { p: path }).then(reply => {
    if (reply.ok === true) openAddress(addressOf(['overview'], { db: reply.s.f }), { stats: reply.s });
    else alert('Error: ' + reply.e);
  }).catch(failure => { if (byId('fbList')) render(byId('fbList'), failureState(path, failure)); });
}

function openSelectedFile() {
  if (!fileBrowser.selectedFile) return;
  openFile(fileBrowser.selectedFile);
}

// The path box: a directory is listed, anything else is opened as a
// database file; relative paths are taken from the directory listed now.
function goToTypedPath(event) {
  event.preventDefault();
  const typed = byId('fbPathInput').value.trim();
  if (!typed) return;
  const path = /^([A-Za-z]:|\/|\\\\)/.test(typed) ? typed : joinPath(fileBrowser.path, typed);
  listDirectory(path, () => openFile(path));
}
