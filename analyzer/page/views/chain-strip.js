// A strip of every page of the census with the pages of one chain (heap or
// free pages) highlighted, drawn like the overview's page map.

import { html } from '../html.js';
import { percentText } from '../format.js';
import { fillPageMap } from './page-map.js';

// The strip's place, in its highlight colour, with the space below it.
export const chainStrip = highlight =>
  html`<div class="pmap" id="strip" style="--hl:${highlight}"></div><div style="height:12px"></div>`;

// Fills the strip: pages of `chainIds` in the highlight colour with `mark` as
// the last line of their tooltip, the others faint.
export function fillChainStrip(strip, census, chainIds, mark) {
  const pages = census && Array.isArray(census.pages) ? census.pages : [];
  const squares = new Array(pages.length);
  for (let i = 0; i < pages.length; i++) {
    const page = pages[i], inChain = chainIds.has(page.id);
    squares[i] = html`<i class="${inChain ? 'on' : 'off'}" title="Page #${page.id}&#10;Type: ${page.ts}&#10;Usage: ${
      percentText(page.us)}&#10;Size: 16 KB${inChain ? html`&#10;${mark}` : ''}"></i>`;
  }
  fillPageMap(strip, squares);
}
