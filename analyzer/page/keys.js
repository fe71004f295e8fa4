// Keys that work anywhere on the page, and the list of them that "?" opens.

import { html, render, onClick } from './html.js';

export const KEYS = [
  ['?', 'Show or hide this list of keys'],
  ['/', 'Go to the search box: the path box, the table filter or the primary-key box'],
  ['g', 'Go to the "Go to page" box: a page id opens that page'],
  ['n or ]', 'Next page (data pages, index nodes and bytes)'],
  ['p or [', 'Previous page (data pages, index nodes and bytes)'],
  ['u', 'Up to the parent of an index node reached from its root'],
  ['Tab, Shift+Tab', 'Move between links, entries and buttons'],
  ['Enter', 'Open the entry in focus (a file, a directory, a table, an index, a page)'],
  ['Space', 'Press the button in focus; select a file'],
  ['Alt+\u2190, Alt+\u2192', 'Back and Forward between views'],
  ['Esc', 'Close this list; leave a box'],
];

const typingIn = target => target && (target.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(target.tagName));

// The page's search box in focus order of preference.
const SEARCH_BOXES = ['#fbPathInput', '#content .find-box input', '#tableFilter'];

function focusSearchBox() {
  for (const selector of SEARCH_BOXES) {
    const box = document.querySelector(selector);
    if (box && box.offsetParent !== null) { box.focus(); box.select && box.select(); return true; }
  }
  return false;
}

// Presses the content's navigation button whose text starts with `word`.
function pressNavigation(word) {
  const button = [...document.querySelectorAll('#content .nav-btn button')].find(b => b.textContent.includes(word));
  if (button) button.click();
  return Boolean(button);
}

let returnFocus = null;

export function toggleKeyHelp() {
  const open = document.getElementById('keyHelp');
  if (open) { closeKeyHelp(); return; }
  returnFocus = document.activeElement;
  const host = document.createElement('div');
  host.id = 'keyHelp';
  host.className = 'key-help';
  host.setAttribute('role', 'dialog');
  host.setAttribute('aria-modal', 'true');
  host.setAttribute('aria-labelledby', 'keyHelpTitle');
  document.body.appendChild(host);
  render(host, html`<div class="key-box"><h2 id="keyHelpTitle">Keys</h2><table><tbody>${
    KEYS.map(([key, what]) => html`<tr><th scope="row"><kbd>${key}</kbd></th><td>${what}</td></tr>`)}</tbody></table>${
    html`<button class="btn" id="keyHelpClose"${onClick(closeKeyHelp)}>Close</button>`}</div>`);
  host.addEventListener('click', event => { if (event.target === host) closeKeyHelp(); });
  document.getElementById('keyHelpClose').focus();
}

function closeKeyHelp() {
  const open = document.getElementById('keyHelp');
  if (!open) return;
  open.remove();
  if (returnFocus && returnFocus.isConnected) returnFocus.focus();
  returnFocus = null;
}

export const keyHelpButton = () =>
  html`<button class="btn-sm" aria-keyshortcuts="?" title="Keys (?)"${onClick(toggleKeyHelp)}>Keys ?</button>`;

// What the keys do beyond this module: `focusGoToPage()` puts the keyboard
// in the "Go to page" box and answers whether there is one.
const actions = { focusGoToPage: () => false };

function onKey(event) {
  if (event.ctrlKey || event.metaKey || event.altKey) return;
  if (event.key === 'Escape') {
    if (document.getElementById('keyHelp')) { event.preventDefault(); closeKeyHelp(); return; }
    if (typingIn(event.target)) event.target.blur();
    return;
  }
  if (typingIn(event.target)) return;
  const help = document.getElementById('keyHelp');
  if (help && event.key === 'Tab') {
    event.preventDefault();
    document.getElementById('keyHelpClose').focus();
    return;
  }
  let handled = false;
  if (event.key === '?') { toggleKeyHelp(); handled = true; }
  else if (help) return;
  else if (event.key === '/') handled = focusSearchBox();
  else if (event.key === 'g') handled = actions.focusGoToPage();
  else if (event.key === 'n' || event.key === ']') handled = pressNavigation('Next');
  else if (event.key === 'p' || event.key === '[') handled = pressNavigation('Prev');
  else if (event.key === 'u') handled = pressNavigation('Up #');
  if (handled) event.preventDefault();
}

// Starts listening; `focusGoToPage` as `actions` describes it.
export function listenToKeys({ focusGoToPage }) {
  actions.focusGoToPage = focusGoToPage;
  document.addEventListener('keydown', onKey);
}
