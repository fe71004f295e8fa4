// Links from a view to the bytes of a page, a row or an index entry, and
// page ids that open a page.

import { html, onClick } from '../html.js';
import { bytesAddress } from '../address.js';
import { openAddress } from '../frame.js';

// A button that opens the bytes of `pageId` (0: the header block), with
// `options` as bytesAddress takes them.
export const bytesButton = (pageId, options = {}, label = 'Bytes') =>
  html`<button type="button" class="btn-sm to-bytes" title="Show the bytes of ${pageId ? 'page ' + pageId : 'the header block'}"${
    onClick(() => openAddress(bytesAddress(pageId, options)))}>${label}</button>`;

// A page id that opens `address` (the page's bytes, or the view of the page).
export const pageIdLink = (pageId, address) =>
  html`<span class="clickable page-id" title="Open page ${pageId}"${onClick(() => openAddress(address))}>${pageId}</span>`;

// A small button for one row or entry: its glyph comes from the style sheet,
// so the cell's text stays as it is.
export const recordBytesButton = (pageId, options, what) =>
  html`<button type="button" class="rec-bytes" title="Show the bytes of ${what}" aria-label="Show the bytes of ${what}"${onClick(event => {
    event.stopPropagation();
    openAddress(bytesAddress(pageId, options));
  })}></button>`;
