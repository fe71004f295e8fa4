// The chain of recycled pages: on a strip of all pages, then in chain order.

import { html, render, byId } from '../html.js';
import { formatSize, PAGE_SIZE, PAGE_SIZE_TEXT } from '../format.js';
import { COLOURS, pageType } from '../types.js';
import { section, emptyState, copyButton } from '../components.js';
import { longTable } from '../virtual-list.js';
import { tickets, nextView } from '../state.js';
import { bytesAddress } from '../address.js';
import { viewJson } from '../open-file.js';
import { breadcrumbBar, overviewCrumb, enterTable, showFailure } from '../frame.js';
import { chainStrip, loadChainStrip } from '../widgets/chain-strip.js';
import { pageIdLink } from '../widgets/page-links.js';

// #/free: the chain of recycled pages.
export function showFreePages() {
  const ticket = nextView();
  enterTable(null);
  render(byId('content'), [
    breadcrumbBar([overviewCrumb(), { label: 'Free Pages', address: null }]),
    section({ title: 'Recycled Pages', dot: COLOURS.violet, bodyId: 'freeContent', body: html`Loading...`, info: ['freeInfo', 'Loading...'] }),
  ]);
  viewJson('/api/free-pages', true).then(free => {
    if (ticket !== tickets.view) return;
    const list = free && Array.isArray(free.pages) ? free.pages : [];
    if (!list.length) {
      byId('freeInfo').textContent = '0 free pages';
      render(byId('freeContent'), emptyState('No recycled pages', pageType(0).icon));
      return;
    }
    byId('freeInfo').textContent = free.total + ' free pages \u00D7 ' + PAGE_SIZE_TEXT + ' = ' + formatSize(free.total * PAGE_SIZE);
    const [table, fillTable] = longTable('freeList', ['#', 'Page ID', 'Next Free'], list.length, i =>
      html`<tr><td class="mono" style="color:#556">${i}</td>${
        html`<td class="mono" style="color:${COLOURS.violet};font-weight:bold">${
          pageIdLink(list[i], bytesAddress(list[i]))}${copyButton(list[i], 'page id ' + list[i])}</td>`}${
        html`<td class="mono">${i + 1 < list.length ? list[i + 1] : '0 (end)'}</td></tr>`}`);
    render(byId('freeContent'), [chainStrip(COLOURS.violet), table]);
    fillTable();
    loadChainStrip(ticket, list, COLOURS.violet, pageType(0).icon + ' Free Page', 'the free pages');
  }).catch(failure => { if (ticket === tickets.view) showFailure('freeContent', 'the free pages', failure); });
  return true;
}
