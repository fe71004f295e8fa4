// Pieces of the views of catalog pages (table pages and index-meta pages):
// the node bar of the page and page ids that open the view of what they name.

import { html, onClick } from '../html.js';
import { copyButton, nodeBarItem } from '../components.js';
import { addressOf } from '../address.js';
import { openAddress } from '../frame.js';
import { bytesButton } from './page-links.js';

// A page id that opens `address`, or "0 (none)" for no page; `what` names
// the link for screen readers.
export function pageLinkTo(pageId, address, what) {
  if (!Number(pageId)) return html`<span class="mono" style="color:#667">0 (none)</span>`;
  return html`<span class="mono clickable" aria-label="${what} ${pageId}"${onClick(() => openAddress(address))}>${pageId}</span>`;
}

// The node bar of a catalog page (`kind` the first part of its view's
// address): its id, its count of entries, used bytes, links and bytes.
export function catalogPageBar(page, kind, countLabel, count) {
  return html`<div class="node-bar">${[
    html`<span><span class="l">Page</span><span class="v">${page.id}</span>${copyButton(page.id, 'page id ' + page.id)}</span>`,
    nodeBarItem(countLabel, count),
    nodeBarItem('Used', page.used + ' bytes'),
    html`<span><span class="l">Next</span>${pageLinkTo(page.nx, addressOf([kind, page.nx]), 'Next page')}</span>`,
    html`<span><span class="l">Prev</span>${pageLinkTo(page.pv, addressOf([kind, page.pv]), 'Previous page')}</span>`,
    bytesButton(page.id),
  ]}</div>`;
}

// LIVE or DELETED, for an entry of a catalog page.
export const statusBadge = deleted =>
  (deleted ? html`<span class="badge deleted">DELETED</span>` : html`<span class="badge active">LIVE</span>`);
