// A strip of every page of the census with the pages of one chain (heap or
// free pages) highlighted, drawn like the overview's page map. The chain's
// own list does not wait for it: the strip shows the census's progress and
// fills when (or, drawn, while) the census arrives.

import { html, byId } from '../html.js';
import { percentText, PAGE_SIZE_TEXT } from '../format.js';
import { DRAWN_MAP_FROM } from '../settings.js';
import { loadCensus } from '../census.js';
import { progressLine, trackProgress } from '../progress.js';
import { tickets, viewRequest } from '../state.js';
import { checkOpenFile } from '../open-file.js';
import { addressOfPage } from '../address.js';
import { showFailure, openAddress } from '../frame.js';
import { fillPageMap } from './page-map.js';
import { drawnPageMap } from './drawn-map.js';

// The strip's place, in its highlight colour, with the space below it.
export const chainStrip = highlight =>
  html`${progressLine('stripProgress')}<div class="pmap" id="strip" style="--hl:${highlight}"></div><div style="height:12px"></div>`;

// Fills the strip with the census: pages of `chainIds` in `colour` with
// `mark` as the last line of their hover text, the others faint. The strip
// gets the attribute data-filled once the census is complete.
// `what` names the view in a failure's message.
export function loadChainStrip(ticket, chainIds, colour, mark, what) {
  const request = viewRequest();
  const progress = trackProgress(byId('stripProgress'), 'Page census', () => request.abort());
  let drawn = null, mask = null;
  const ready = () => ticket === tickets.view && byId('strip');
  const census = loadCensus(request.signal, census => {
    if (!ready()) return;
    progress.update(census.read, census.total);
    if (census.total < DRAWN_MAP_FROM) return;
    if (!drawn) {
      mask = chainMask(census.total, chainIds);
      const strip = byId('strip');
      strip.className = 'dmap-host';
      drawn = drawnPageMap(strip, census, {
        highlight: { mask, colour, mark },
        onOpen: (id, code) => openAddress(addressOfPage(id, code)),
      });
    } else drawn.refresh();
  });
  Promise.all([census, checkOpenFile()]).then(([census]) => {
    progress.finish();
    if (!ready()) return;
    if (drawn) drawn.refresh();
    else fillSquares(byId('strip'), census, new Set(chainIds), mark);
    byId('strip').setAttribute('data-filled', '');
  }).catch(failure => {
    progress.finish();
    if (ready() && !request.signal.aborted) showFailure('strip', what, failure);
  });
}

function chainMask(total, chainIds) {
  const mask = new Uint8Array(total);
  for (const id of chainIds) if (id >= 1 && id <= total) mask[id - 1] = 1;
  return mask;
}

function fillSquares(strip, census, chainIds, mark) {
  const squares = new Array(census.total);
  for (let i = 0; i < census.total; i++) {
    const inChain = chainIds.has(i + 1);
    squares[i] = html`<i class="${inChain ? 'on' : 'off'}" title="Page #${i + 1}&#10;Type: ${census.censusName(i)}&#10;Usage: ${
      percentText(census.usage(i))}&#10;Size: ${PAGE_SIZE_TEXT}${inChain ? html`&#10;${mark}` : ''}"></i>`;
  }
  fillPageMap(strip, squares, i => openAddress(addressOfPage(i + 1, census.types[i])));
}
