// The header bar's "Go to page" box: opens any page by its id in the view
// that shows its kind of page (as a click on its page-map square does), the
// header block for 0.

import { html, byId, onEvent } from '../html.js';
import { announce, failureText } from '../components.js';
import { checkOpenFile } from '../open-file.js';
import { addressOf, pageAddress } from '../address.js';
import { openAddress } from '../frame.js';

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
function goToPage(pageId, input) {
  if (pageId === 0) { openAddress(addressOf(['header'])); return; }
  checkOpenFile().then(stats => {
    const pages = Number(stats.pg) || 0;
    if (pageId > pages) {
      refuse(input, 'Page ' + pageId + ' is past the end of the file: it has ' + pages + ' pages');
      return;
    }
    openAddress(pageAddress(pageId));
  }).catch(failure => announce(failureText('page ' + pageId, failure)));
}
