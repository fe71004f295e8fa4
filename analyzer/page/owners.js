// Who owns each page, from the integrity check's per-page owners
// (GET /api/check?owners=runs): the catalog, a table's data, heap or
// index-meta chain, one index tree, the free chain, or nothing (an orphan),
// with the pages two owners reach. Each owner gets a colour for the page
// maps: a hue per table (its data, indexes, heap and index-meta in shades of
// it), the catalog amber, the free chain grey, orphans red.

import { listOf } from './format.js';
import { COLOURS, pageType } from './types.js';

export const ORPHAN_COLOUR = COLOURS.red;
const FREE_CHAIN_COLOUR = pageType(0).colour;
const CATALOG_COLOUR = COLOURS.amber;

// #rrggbb of a colour given as hue (degrees), saturation and lightness (0 to 1).
function hslHex(hue, saturation, lightness) {
  const a = saturation * Math.min(lightness, 1 - lightness);
  const channel = n => {
    const k = (n + hue / 30) % 12;
    const value = lightness - a * Math.max(-1, Math.min(k - 3, 9 - k, 1));
    return Math.round(value * 255).toString(16).padStart(2, '0');
  };
  return '#' + channel(0) + channel(8) + channel(4);
}

// The hue of the n-th table: spread by the golden angle, kept out of the
// reds that mark orphans.
function tableHue(n) {
  const hue = (200 + n * 137.508) % 360;
  return hue >= 340 || hue < 20 ? (hue + 40) % 360 : hue;
}

// The colour of an owner of `kind` (the check's owner kinds: "table" for
// the catalog, "data", "heap", "imeta", "idata", "free", "orphan") that
// belongs to the table numbered `table` in catalog order, for an index tree
// the table's index numbered `indexOfTable`.
export function ownerColour(kind, table, indexOfTable = 0) {
  const hue = tableHue(Math.max(table, 0));
  switch (kind) {
    case 'table': return CATALOG_COLOUR;
    case 'free': return FREE_CHAIN_COLOUR;
    case 'orphan': return ORPHAN_COLOUR;
    case 'data': return hslHex(hue, 0.65, 0.56);
    case 'heap': return hslHex(hue, 0.5, 0.36);
    case 'imeta': return hslHex(hue, 0.35, 0.84);
    default: return hslHex((hue + 12 * Math.floor(indexOfTable / 4)) % 360, 0.75, 0.64 + 0.07 * (indexOfTable % 4));
  }
}

// A colour per entry of the owner list. A table's owners follow each other
// in the list, its data chain first.
function ownerColours(list) {
  let table = -1, indexOfTable = 0;
  return list.map(owner => {
    if (owner.kind === 'data') { table++; indexOfTable = 0; }
    return ownerColour(owner.kind, table, owner.kind === 'idata' ? indexOfTable++ : 0);
  });
}

export class PageOwners {
  constructor(reply) {
    this.pages = Number(reply.pages) || 0;
    this.list = listOf(reply.ownerList);
    if (!this.list.length) this.list = [{ kind: 'orphan', table: '', index: '', text: '' }];
    this.colours = ownerColours(this.list);
    this.ownerOfPage = new Uint32Array(this.pages); // entry i: page i + 1
    this.pageCounts = new Array(this.list.length).fill(0);
    for (const [first, count, owner] of listOf(reply.runs)) {
      if (!(owner >= 0 && owner < this.list.length) || !(first >= 1)) continue;
      const end = Math.min(this.pages, first - 1 + count);
      if (end > first - 1) this.ownerOfPage.fill(owner, first - 1, end);
      this.pageCounts[owner] += Math.max(0, end - first + 1);
    }
    // Page index -> the owners that reached it after its owner.
    this.claims = new Map();
    for (const [page, , second] of listOf(reply.doubleClaims)) {
      if (!(page >= 1 && page <= this.pages)) continue;
      const others = this.claims.get(page - 1) || [];
      others.push(second);
      this.claims.set(page - 1, others);
    }
  }

  // The owner (index into the list) of page index `index`; 0 (none) past the pages checked.
  ownerAt(index) { return index < this.pages ? this.ownerOfPage[index] : 0; }

  textOf(owner) {
    const entry = this.list[owner];
    return entry && entry.text ? entry.text : 'none (orphan)';
  }

  isOrphan(index) { return this.list[this.ownerAt(index)].kind === 'orphan'; }

  isClaimedTwice(index) { return this.claims.has(index); }

  colourAt(index) { return this.colours[this.ownerAt(index)]; }

  // The hover text's owner: "orders data", and for a page two owners reach,
  // who else claims it.
  describe(index) {
    const others = this.claims.get(index);
    const owner = this.textOf(this.ownerAt(index));
    if (!others) return owner;
    return owner + '\nAlso claimed by: ' + others.map(o => this.textOf(o)).join(', ') + ' (double claim)';
  }

  orphanCount() {
    let n = 0;
    this.list.forEach((owner, i) => { if (owner.kind === 'orphan') n += this.pageCounts[i]; });
    return n;
  }

  doubleClaimCount() { return this.claims.size; }
}
