// A table's heap chain: its pages on a strip of all pages, then each with its
// links and fill.

import { param } from '../api.js';
import { html, render, byId } from '../html.js';
import { formatSize, percentText, countText, listOf, PAGE_SIZE, PAGE_SIZE_TEXT } from '../format.js';
import { COLOURS, pageType } from '../types.js';
import { section, emptyState, usageBar, copyButton, damageBox, damageMark } from '../components.js';
import { longTable } from '../virtual-list.js';
import { tickets, nextView, findTable } from '../state.js';
import { bytesAddress } from '../address.js';
import { viewJson } from '../open-file.js';
import { breadcrumbBar, overviewCrumb, tableCrumb, enterTable, showFailure } from '../frame.js';
import { chainStrip, loadChainStrip } from '../widgets/chain-strip.js';
import { pageIdLink } from '../widgets/page-links.js';

const HEAP = pageType(3);

// #/heap/TABLE: the heap chain of table TABLE; false when there is no such table.
export function showHeapChain({ parts: [tableName] }) {
  const table = findTable(tableName);
  if (!table) return false;
  const ticket = nextView();
  enterTable(table);
  const name = table.name;
  render(byId('content'), [
    breadcrumbBar([overviewCrumb(), tableCrumb(name), { label: 'Heap Pages', address: null }]),
    section({ title: 'Heap Chain - ' + name, dot: COLOURS.amber, bodyId: 'heapContent', body: html`Loading...`, info: ['heapInfo', 'Loading...'] }),
  ]);
  // damage=1: where and why the walk stopped, and links that do not mirror.
  viewJson('/api/heap-chain?id=' + param(table.hp0) + '&tb=' + param(name) + '&damage=1', true).then(heap => {
    if (ticket !== tickets.view) return;
    const chain = heap && Array.isArray(heap.pages) ? heap.pages : [], damage = listOf(heap && heap.damage);
    if (!chain.length) {
      byId('heapInfo').textContent = damage.length ? 'No heap page read' : '0 heap pages';
      render(byId('heapContent'), damage.length ? damageBox(damage, 'heapDamage') : emptyState('No heap pages', HEAP.icon));
      return;
    }
    byId('heapInfo').textContent = countText(heap.total, 'heap page') + ' \u00D7 ' + PAGE_SIZE_TEXT;
    const [list, fillList] = longTable('heapList', ['Page ID', 'Next', 'Prev', 'Used', 'Usage'], chain.length, i => heapPageLine(chain[i], name, damage));
    render(byId('heapContent'), [damageBox(damage, 'heapDamage'), chainStrip(HEAP.colour), list]);
    fillList();
    loadChainStrip(ticket, chain.map(p => p.id), HEAP.colour, '\u2605 Heap Page', 'the heap chain');
  }).catch(failure => { if (ticket === tickets.view) showFailure('heapContent', 'the heap chain', failure); });
  return true;
}

// A heap page's line; its id opens the page's bytes.
function heapPageLine(page, tableName, damage) {
  const usage = page.use / PAGE_SIZE * 100, id = page.id;
  const found = damage.filter(f => f.page === id);
  return html`<tr${found.length ? html` class="dmg"` : ''}><td class="mono" style="color:${HEAP.colour};font-weight:bold">${
    pageIdLink(id, bytesAddress(id, { tb: tableName }))}${copyButton(id, 'page id ' + id)}${damageMark(found)}</td>${[
    html`<td class="mono">${page.nx}</td><td class="mono">${page.pv}</td>`,
    html`<td>${formatSize(page.use)}</td><td>${percentText(usage)}${usageBar(usage)}</td></tr>`,
  ]}`;
}
