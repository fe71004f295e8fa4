// The first screen: walks the service's file system and opens a database file.

import { getJson, postJson, param } from '../api.js';
import { html, render, byId, onClick, onEvent } from '../html.js';
import { formatSize, listOf } from '../format.js';
import { emptyState } from '../components.js';
import { fileBrowser, tickets, nextView } from '../state.js';
import { showDashboard } from '../main.js';

export function showFileBrowser() {
  nextView();
  ++tickets.dashboard;
  render(byId('app'), html`<div class="fb-ov"><div class="fb-box">${[
    html`<div class="fb-h"><span class="ic">\u{1F4CA}</span><span>Orvik Analyzer v3</span></div>`,
    html`<div class="fb-path" id="fbPath">Loading...</div>`,
    html`<div class="fb-list" id="fbList"></div>`,
    html`<div class="fb-ft"><button class="btn" id="fbUpBtn"${onClick(goUp)}>\u2190 Up</button>`,
    html`<button class="btn pri" id="fbOpenBtn" disabled${onClick(openSelectedFile)}>Open Database</button></div>`,
  ]}</div></div>`);
  listDirectory('');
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

// Lists directory `path` ('' for the service's working directory).
function listDirectory(path) {
  const ticket = ++tickets.listing;
  getJson('/api/list-dir' + (path ? '?path=' + param(path) : '')).then(reply => {
    if (ticket !== tickets.listing || !byId('fbList')) return;
    if (reply.err !== undefined) { alert(reply.err); return; }
    fileBrowser.path = reply.p;
    fileBrowser.selectedFile = '';
    byId('fbOpenBtn').disabled = true;
    byId('fbPath').textContent = reply.p;
    const dirs = listOf(reply.d), files = listOf(reply.f);
    if (!dirs.length && !files.length) { render(byId('fbList'), emptyState('Empty', '\u{1F4ED}')); return; }
    const listed = reply.p;
    const dirEntry = d => html`<div class="fb-it dir"${onEvent(() => listDirectory(joinPath(listed, d.n)), 'dblclick')}>${
      html`<span>\u{1F4C1}</span><span class="nm">${d.n}</span>`}</div>`;
    const fileEntry = f => html`<div class="fb-it file"${onClick(event => selectFile(event.currentTarget, joinPath(listed, f.n)))}>${
      html`<span>\u{1F4C4}</span><span class="nm">${f.n}</span><span class="sz">${formatSize(f.s)}</span>`}</div>`;
    render(byId('fbList'), [...dirs.map(dirEntry), ...files.map(fileEntry)]);
  }).catch(() => {});
}

function selectFile(entry, path) {
  document.querySelectorAll('.fb-it.sel').forEach(n => n.classList.remove('sel'));
  entry.classList.add('sel');
  fileBrowser.selectedFile = path;
  byId('fbOpenBtn').disabled = false;
}

// Lists the parent of the directory listed now.
function goUp() {
  getJson('/api/list-dir?path=' + param(fileBrowser.path)).then(reply => {
    if (reply.pp) listDirectory(reply.pp);
  }).catch(() => {});
}

function openSelectedFile() {
  if (!fileBrowser.selectedFile) return;
  postJson('/api/open-db', { p: fileBrowser.selectedFile }).then(reply => {
    if (reply.ok === true) showDashboard(reply.s);
    else alert('Error: ' + reply.e);
  }).catch(() => {});
}
