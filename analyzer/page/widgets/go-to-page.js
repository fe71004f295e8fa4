// The header bar's "Go to page" box: opens any page by its id in the view
// that shows its kind of page (as a click on its page-map square does), the
// header block for 0.

import { html, byId, onEvent } from '../html.js';
import { groupDigits, countText, LARGEST_PAGE_ID } from '../format.js';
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

// Why the box refuses `text`, or '' when it names a page id.
export function pageIdProblem(text) {
  if (!/^\d+$/.test(text)) return 'A page id is a whole number: 0 for the header block, 1 and up for pages';
  if (text.replace(/^0+(?=\d)/, '').length > 10 || Number(text) > LARGEST_PAGE_ID) {
    return 'Page ' + text + ' is past the largest page id (' + groupDigits(LARGEST_PAGE_ID) + ')';
  }
  return '';
}

function goToPageSubmitted(event) {
  event.preventDefault();
  const input = event.currentTarget.querySelector('input'), text = input.value.trim();
  const problem = pageIdProblem(text);
  if (problem) { refuse(input, problem); return; }
  goToPage(Number(text), input);
}

// Opens page `pageId` in its view; says why when it cannot. Once it goes,
// the box is left (the keys work on the view again) and an earlier refusal
// is gone.
function goToPage(pageId, input) {
  const go = address => {
    input.removeAttribute('aria-invalid');
    announce('');
    const content = byId('content');
    if (content) content.focus({ preventScroll: true }); else input.blur();
    openAddress(address);
  };
  if (pageId === 0) { go(addressOf(['header'])); return; }
  checkOpenFile().then(stats => {
    const pages = Number(stats.pg) || 0;
    if (pageId > pages) {
      refuse(input, 'Page ' + pageId + ' is past the end of the file (' + countText(groupDigits(pages), 'page') + ')');
      return;
    }
    go(pageAddress(pageId));
  }).catch(failure => announce(failureText('page ' + pageId, failure)));
}
