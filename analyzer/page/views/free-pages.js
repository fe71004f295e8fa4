// The chain of recycled pages: on a strip of all pages, then in chain order.

import { html, render, byId } from '../html.js';
import { formatSize, countText, listOf, PAGE_SIZE, PAGE_SIZE_TEXT } from '../format.js';
import { pageType } from '../types.js';
import { section, emptyState, copyButton, damageBox, damageMark } from '../components.js';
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
  // damage=1: where and why the walk stopped, and its length against the
  // header's free count. A link past the end of the file ends the chain.
  viewJson('/api/free-pages?damage=1', true).then(free => {
    if (ticket !== tickets.view) return;
    const list = free && Array.isArray(free.pages) ? free.pages : [], damage = listOf(free && free.damage);
    if (!list.length) {
      byId('freeInfo').textContent = '0 free pages';
      render(byId('freeContent'), [damageBox(damage, 'freeDamage'), emptyState('No recycled pages', FREE.icon)]);
      return;
    }
    byId('freeInfo').textContent = countText(free.total, 'free page') + ' \u00D7 ' + PAGE_SIZE_TEXT + ' = ' + formatSize(free.total * PAGE_SIZE);
    const stopAt = id => damage.filter(f => f.page === id && f.page !== 0);
    const nextCell = i => {
      if (i + 1 < list.length) return list[i + 1];
      const found = stopAt(list[i]);
      return found.length ? html`\u2014${damageMark(found)}` : '0 (end)';
    };
    const [table, fillTable] = longTable('freeList', ['#', 'Page ID', 'Next Free'], list.length, i =>
      html`<tr${stopAt(list[i]).length ? html` class="dmg"` : ''}><td class="mono" style="color:#9898ae">${i}</td>${
        html`<td class="mono" style="color:${FREE.colour};font-weight:bold">${
          pageIdLink(list[i], bytesAddress(list[i]))}${copyButton(list[i], 'page id ' + list[i])}</td>`}${
        html`<td class="mono">${nextCell(i)}</td></tr>`}`);
    render(byId('freeContent'), [damageBox(damage, 'freeDamage'), chainStrip(FREE.colour), table]);
    fillTable();
    loadChainStrip(ticket, list, FREE.colour, FREE.icon + ' Free Page', 'the free pages');
  }).catch(failure => { if (ticket === tickets.view) showFailure('freeContent', 'the free pages', failure); });
  return true;
}
