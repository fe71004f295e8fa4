// The header bar's "Go to page" box: opens any page by its id in the view
// that shows its kind of page (as a click on its page-map square does), the
// header block for 0. The page's type comes from its bytes' reply.

import { param } from '../api.js';
import { html, byId, onEvent } from '../html.js';
import { announce, failureText } from '../components.js';
import { tickets } from '../state.js';
import { viewJson, checkOpenFile } from '../open-file.js';
import { showHeaderPage } from './header-page.js';
import { openMapPage } from './page-open.js';
import { censusCode } from './bytes-view.js';

export const goToPageBox = () =>
  html`<form class="goto" role="search" aria-label="Go to page"${onEvent(goToPageSubmitted, 'submit')}>${[
    html`<label>Page <input id="gotoPage" type="text" inputmode="numeric" autocomplete="off" spellcheck="false" placeholder="id" aria-keyshortcuts="g" title="Go to a page by its id (g)"></label>`,
    html`<button type="submit" class="btn-sm">Go</button>`,
  ]}</form>`;

// Puts the keyboard in the box.
export function focusGoToPage() {
  const box = byId('gotoPage');
  if (!box) return false;
  box.focus();
  box.select();
  return true;
}

function refuse(input, message) {
  input.setAttribute('aria-invalid', 'true');
  announce(message);
}

function goToPageSubmitted(event) {
  event.preventDefault();
  const input = event.currentTarget.querySelector('input'), text = input.value.trim();
  if (!/^\d{1,10}$/.test(text) || Number(text) > 0xffffffff) {
    refuse(input, 'A page id is a whole number: 0 for the header block, 1 and up for pages');
    return;
  }
  input.removeAttribute('aria-invalid');
  goToPage(Number(text), input);
}

// Opens page `pageId` in its view; says why when it cannot.
export function goToPage(pageId, input = byId('gotoPage')) {
  if (pageId === 0) { showHeaderPage(); return Promise.resolve(); }
  const ticket = tickets.view;
  return checkOpenFile().then(stats => {
    const pages = Number(stats.pg) || 0;
    if (pageId > pages) {
      if (input) refuse(input, 'Page ' + pageId + ' is past the end of the file: it has ' + pages + ' pages');
      return null;
    }
    const url = '/api/page-bytes?id=' + param(pageId);
    return viewJson(url).then(reply => {
      // The user went elsewhere meanwhile.
      if (ticket !== tickets.view) return;
      if (reply.e !== undefined) { if (input) refuse(input, 'Page ' + pageId + ' cannot be read'); return; }
      const used = (Array.isArray(reply.spans) ? reply.spans : []).find(s => s.f === 'used bytes');
      openMapPage(pageId, censusCode(reply), used ? Math.min(100, Number(used.v) / 16384 * 100) : 0, null);
    });
  }).catch(failure => announce(failureText('page ' + pageId, failure)));
}
