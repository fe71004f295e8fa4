// The chain of recycled pages: on a strip of all pages, then in chain order.

import { html, render, byId } from '../html.js';
import { formatSize, countText, PAGE_SIZE, PAGE_SIZE_TEXT } from '../format.js';
import { pageType } from '../types.js';
import { section, emptyState, copyButton } from '../components.js';
import { longTable } from '../virtual-list.js';
import { tickets, nextView } from '../state.js';
import { bytesAddress } from '../address.js';
import { viewJson } from '../open-file.js';
import { breadcrumbBar, overviewCrumb, enterTable, showFailure } from '../frame.js';
import { chainStrip, loadChainStrip } from '../widgets/chain-strip.js';
import { pageIdLink } from '../widgets/page-links.js';

const FREE = pageType(0);

// #/free: the chain of recycled pages.
export function showFreePages() {
  const ticket = nextView();
  enterTable(null);
  render(byId('content'), [
    breadcrumbBar([overviewCrumb(), { label: 'Free Pages', address: null }]),
    section({ title: 'Recycled Pages', dot: FREE.colour, bodyId: 'freeContent', body: html`Loading...`, info: ['freeInfo', 'Loading...'] }),
  ]);
  viewJson('/api/free-pages', true).then(free => {
    if (ticket !== tickets.view) return;
    const list = free && Array.isArray(free.pages) ? free.pages : [];
    if (!list.length) {
      byId('freeInfo').textContent = '0 free pages';
      render(byId('freeContent'), emptyState('No recycled pages', FREE.icon));
      return;
    }
    byId('freeInfo').textContent = countText(free.total, 'free page') + ' \u00D7 ' + PAGE_SIZE_TEXT + ' = ' + formatSize(free.total * PAGE_SIZE);
    const [table, fillTable] = longTable('freeList', ['#', 'Page ID', 'Next Free'], list.length, i =>
      html`<tr><td class="mono" style="color:#9898ae">${i}</td>${
        html`<td class="mono" style="color:${FREE.colour};font-weight:bold">${
          pageIdLink(list[i], bytesAddress(list[i]))}${copyButton(list[i], 'page id ' + list[i])}</td>`}${
        html`<td class="mono">${i + 1 < list.length ? list[i + 1] : '0 (end)'}</td></tr>`}`);
    render(byId('freeContent'), [chainStrip(FREE.colour), table]);
    fillTable();
    loadChainStrip(ticket, list, FREE.colour, FREE.icon + ' Free Page', 'the free pages');
  }).catch(failure => { if (ticket === tickets.view) showFailure('freeContent', 'the free pages', failure); });
  return true;
}
