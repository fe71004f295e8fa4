// The page map of a large file, drawn on a canvas from the compact census:
// one cell per page, or per run of pages when zoomed out (the cell shows its
// pages' types as bands in proportion, shaded by their mean fill). The canvas
// covers the rows in view of a scrolling box; hovering names the page (or run)
// under the pointer from its position alone, clicking opens it (or zooms in
// on the run). A map fills as the census arrives; pages not read yet are
// drawn dim.

import { html, render, onClick, onEvent } from '../html.js';
import { percentText, groupDigits, PAGE_SIZE, PAGE_SIZE_TEXT } from '../format.js';
import { pageType, OTHER_PAGE_TYPE, PAGE_TYPES } from '../types.js';
import { CENSUS_NAMES, censusSlot } from '../census.js';
import { FILL_BUCKETS, FILL_COLOURS, fillBucket, fillBucketText } from '../fill.js';

// Cells are 9 px with a 1 px gap; a map that fits whole at one page per cell
// with cells the size of the page map's squares (14 px, 2 px gap) gets those.
const SMALL_CELL = { pitch: 10, size: 9 };
const LARGE_CELL = { pitch: 16, size: 14 };
const MAX_VIEW_HEIGHT = 400; // px
// While the census grows the new pages are drawn at most this often (ms),
// so that a census arriving in thousands of pieces leaves the page its time.
const GROWTH_REDRAW_EVERY = 100;
const BACKGROUND = [15, 15, 30]; // the section's #0f0f1e
// Colours are drawn as pixels: packed RGBA words of an ImageData (bytes
// r, g, b, a in memory order).
const packRgb = ([r, g, b]) => ((255 << 24) | (b << 16) | (g << 8) | r) >>> 0;
const UNREAD_COLOUR = packRgb([0x17, 0x17, 0x2b]);


function rgbOf(colour) {
  const hex = colour.replace('#', '');
  const full = hex.length === 3 ? hex.replace(/./g, c => c + c) : hex;
  return [0, 2, 4].map(i => parseInt(full.slice(i, i + 2), 16));
}

// `colour` at opacity `alpha` over the section's background, as one opaque colour.
function blend(colour, alpha) {
  return packRgb(rgbOf(colour).map((c, i) => Math.round(c * alpha + BACKGROUND[i] * (1 - alpha))));
}

// The shade of a page map square for a usage percentage.
const shadeOf = usage => (usage > 50 ? 1 : usage > 20 ? 0.6 : 0.3);

// A page off the chain on a chain strip: #1a1a2e at opacity 0.2.
const OFF_CHAIN_COLOUR = blend('#1a1a2e', 0.2);
const packHex = colour => packRgb(rgbOf(colour));
const DOUBLE_CLAIM_PIXEL = packRgb([255, 255, 255]);

// Blended colours by census slot (CENSUS_NAMES) and shade.
const SLOT_TYPES = CENSUS_NAMES.map(name => PAGE_TYPES.find(t => t.censusName === name) || OTHER_PAGE_TYPE);
const SHADED = SLOT_TYPES.map(type => new Map([1, 0.6, 0.3].map(alpha => [alpha, blend(type.colour, alpha)])));
const FILL_PIXELS = FILL_COLOURS.map(packHex);

// Draws `census` (census.js) into `host`. Options:
//   highlight: {mask: Uint8Array by page index, colour, mark} draws the pages
//     of a chain in `colour` and the others faint, like the chain strips;
//     `mark` ends the hover text of a chain page;
//   onOpen(pageId, typeCode): what a click on a page does;
//   ownerOf(pageId): the owner's name for the hover text, or null;
//   owners: a PageOwners (owners.js) that colours the pages by owner, its
//     orphans red and its pages claimed twice framed in white;
//   fill: true colours the pages by their fill bucket (fill.js), a run of
//     pages as bands of its buckets, the fullest on top.
// Returns the map: {refresh() after the census grew, setCensus(census),
// setColouring(owners or null, fill)}.
export function drawnPageMap(host, census, options = {}) {
  const map = new DrawnMap(host, census, options);
  map.build();
  return map;
}

class DrawnMap {
  constructor(host, census, options) {
    this.host = host;
    this.census = census;
    this.options = options;
    this.pagesPerCell = 1;
    this.columns = 1;
    this.marked = -1; // page index found with "Go to page"
    this.frame = 0;
  }

  build() {
    render(this.host, html`<div class="dmap">${[
      html`<div class="dmap-bar">`,
      html`<button class="btn-sm dmap-out" title="Zoom out"${onClick(() => this.zoom(2))}>\u2212</button>`,
      html`<span class="dmap-zoom"></span>`,
      html`<button class="btn-sm dmap-in" title="Zoom in"${onClick(() => this.zoom(0.5))}>+</button>`,
      html`<span class="dmap-pos"></span>`,
      html`<label class="dmap-go">Go to page <input type="text" inputmode="numeric" size="9" aria-describedby="dmapGoNote"${onEvent(e => this.goToTyped(e), 'keydown')}></label>`,
      html`<span class="dmap-go-note" id="dmapGoNote" role="status"></span>`,
      html`</div>`,
      html`<div class="dmap-view" tabindex="0"><canvas class="dmap-canvas"></canvas><div class="dmap-space"></div></div>`,
      html`<div class="dmap-tip" hidden></div>`,
    ]}</div>`);
    const q = sel => this.host.querySelector(sel);
    this.frameElement = q('.dmap');
    this.view = q('.dmap-view');
    this.canvas = q('.dmap-canvas');
    this.space = q('.dmap-space');
    this.tip = q('.dmap-tip');
    this.zoomLabel = q('.dmap-zoom');
    this.position = q('.dmap-pos');
    this.view.addEventListener('scroll', () => this.requestDraw());
    this.view.addEventListener('keydown', e => this.onKey(e));
    this.canvas.addEventListener('mousemove', e => this.hover(e));
    this.canvas.addEventListener('mouseleave', () => { this.tip.hidden = true; });
    this.canvas.addEventListener('click', e => this.click(e));
    this.resizeWatch = new ResizeObserver(() => {
      if (this.columnCount() !== this.columns) this.layout(this.firstVisiblePage());
    });
    this.resizeWatch.observe(this.host);
    this.cell = this.fitsWhole(LARGE_CELL) ? LARGE_CELL : SMALL_CELL;
    this.pagesPerCell = this.fitZoom();
    this.layout(0);
  }

  setCensus(census) {
    this.census = census;
    this.refresh();
  }

  // Colours the pages by owner (`owners` a PageOwners), else by fill when
  // `fill`, else by type.
  setColouring(owners, fill) {
    this.options.owners = owners || null;
    this.options.fill = Boolean(fill) && !owners;
    this.ownerPixels = owners ? owners.colours.map(packHex) : null;
    this.wholePending = true;
    this.refresh();
  }

  // Redraws after the census grew (the pages read since the last drawing, at
  // most every GROWTH_REDRAW_EVERY ms; at once when the census is complete);
  // lays the map out anew when the census ended short of the page count it
  // announced.
  refresh() {
    if (this.census.total !== this.laidOutTotal) this.layout(this.firstVisiblePage());
    else if (this.census.done) this.requestDraw(false);
    else if (!this.growthTimer) {
      this.growthTimer = setTimeout(() => { this.growthTimer = 0; this.requestDraw(false); }, GROWTH_REDRAW_EVERY);
    }
  }

  fitsWhole(cell) {
    const columns = Math.floor((this.host.clientWidth + cell.pitch - cell.size) / cell.pitch);
    return this.census.total <= columns * Math.floor(MAX_VIEW_HEIGHT / cell.pitch);
  }

  // Pages per cell that show the whole file in the view, a power of 2.
  fitZoom() {
    const columns = this.columnCount(), rows = Math.floor(MAX_VIEW_HEIGHT / this.cell.pitch);
    let perCell = 1;
    while (Math.ceil(this.census.total / perCell) > columns * rows) perCell *= 2;
    return perCell;
  }

  columnCount() {
    return Math.max(1, Math.floor((this.host.clientWidth + this.cell.pitch - this.cell.size) / this.cell.pitch));
  }

  cellCount() { return Math.ceil(this.census.total / this.pagesPerCell); }

  // Sizes the view and the canvas for the zoom; keeps page `keepPage` in view.
  layout(keepPage) {
    this.laidOutTotal = this.census.total;
    this.columns = this.columnCount();
    const rows = Math.ceil(this.cellCount() / this.columns);
    const contentHeight = rows * this.cell.pitch;
    const viewHeight = Math.max(this.cell.pitch, Math.min(MAX_VIEW_HEIGHT, contentHeight));
    const width = this.columns * this.cell.pitch;
    this.view.style.height = viewHeight + 'px';
    this.view.style.width = width + 'px';
    this.canvas.style.width = width + 'px';
    this.canvas.style.height = viewHeight + 'px';
    this.canvas.width = width;
    this.canvas.height = viewHeight;
    this.image = new ImageData(width, viewHeight);
    this.pixels = new Uint32Array(this.image.data.buffer);
    this.space.style.height = Math.max(0, contentHeight - viewHeight) + 'px';
    this.viewHeight = viewHeight;
    // The geometry, for tests and tools that point at a page.
    Object.assign(this.canvas.dataset, { columns: this.columns, pitch: this.cell.pitch, pagesPerCell: this.pagesPerCell });
    this.zoomLabel.textContent = this.pagesPerCell === 1 ? '1 page per cell' : groupDigits(this.pagesPerCell) + ' pages per cell';
    this.view.scrollTop = Math.floor(keepPage / this.pagesPerCell / this.columns) * this.cell.pitch;
    this.wholePending = true;
    this.draw();
  }

  // Multiplies the pages per cell by `factor` (2 out, 0.5 in), between 1 and
  // the zoom that fits the file, keeping the first page in view (or `aroundPage`).
  zoom(factor, aroundPage) {
    const perCell = Math.min(Math.max(1, this.pagesPerCell * factor), Math.max(this.fitZoom(), 1));
    if (perCell === this.pagesPerCell && aroundPage === undefined) return;
    const keep = aroundPage === undefined ? this.firstVisiblePage() : aroundPage;
    this.pagesPerCell = perCell;
    this.layout(keep);
    if (aroundPage !== undefined) this.centre(aroundPage);
  }

  firstVisiblePage() {
    return Math.floor(this.view.scrollTop / this.cell.pitch) * this.columns * this.pagesPerCell;
  }

  // Scrolls so that page index `index` is in the middle of the view.
  centre(index) {
    const row = Math.floor(index / this.pagesPerCell / this.columns);
    this.view.scrollTop = Math.max(0, row * this.cell.pitch - this.viewHeight / 2);
    this.wholePending = true;
    this.draw();
  }

  goToTyped(event) {
    if (event.key !== 'Enter') return;
    const text = event.target.value.trim(), note = this.host.querySelector('.dmap-go-note');
    const total = this.census.total, id = Number(text);
    let problem = '';
    if (!/^\d+$/.test(text) || id < 1) problem = 'A page of the map is a whole number from 1 to ' + groupDigits(total);
    else if (id > total) problem = 'Page ' + text + ' is past the end of the map (' + groupDigits(total) + (total === 1 ? ' page)' : ' pages)');
    event.target.classList.toggle('bad', problem !== '');
    if (problem) event.target.setAttribute('aria-invalid', 'true'); else event.target.removeAttribute('aria-invalid');
    note.textContent = problem;
    if (problem) return;
    this.marked = id - 1;
    if (this.pagesPerCell !== 1) this.zoom(1 / this.pagesPerCell, this.marked);
    else this.centre(this.marked);
  }

  onKey(event) {
    if (event.key === '+' || event.key === '=') { this.zoom(0.5); event.preventDefault(); }
    else if (event.key === '-') { this.zoom(2); event.preventDefault(); }
  }

  // Draws at the next frame: everything in view, or (`whole` false, after
  // the census grew) only the cells of the pages read since the last drawing.
  requestDraw(whole = true) {
    this.wholePending = this.wholePending || whole;
    if (!this.frame) this.frame = requestAnimationFrame(() => { this.frame = 0; this.draw(); });
  }

  draw() {
    if (!this.canvas.isConnected) return;
    const context = this.canvas.getContext('2d');
    const top = this.view.scrollTop, pitch = this.cell.pitch;
    const firstRow = Math.floor(top / pitch), offset = top - firstRow * pitch;
    const rowsInView = Math.ceil((this.viewHeight + offset) / pitch);
    const firstCell = firstRow * this.columns;
    const endCell = Math.min(this.cellCount(), (firstRow + rowsInView) * this.columns);
    const drawn = this.drawnAs, read = this.census.read;
    const same = drawn && !this.wholePending && drawn.top === top && drawn.perCell === this.pagesPerCell && drawn.columns === this.columns;
    this.wholePending = false;
    let from = firstCell;
    if (same) from = Math.max(firstCell, Math.floor(drawn.read / this.pagesPerCell));
    else this.pixels.fill(0);
    const to = same ? Math.min(endCell, Math.ceil(read / this.pagesPerCell)) : endCell;
    // Cells whose pages are all still to be read are painted a pixel row at a time.
    const unreadFrom = Math.max(from, Math.min(to, Math.ceil(read / this.pagesPerCell)));
    for (let cell = from; cell < unreadFrom; cell++) {
      const row = Math.floor(cell / this.columns) - firstRow, column = cell % this.columns;
      this.paintCell(cell, column * pitch, row * pitch - offset);
    }
    this.paintUnread(unreadFrom, to, firstRow, offset);
    if (!same) context.putImageData(this.image, 0, 0);
    else if (from < to) {
      // Only the rows of the cells painted now.
      const dirtyTop = Math.max(0, (Math.floor(from / this.columns) - firstRow) * pitch - offset);
      const dirtyBottom = Math.min(this.viewHeight, (Math.floor((to - 1) / this.columns) - firstRow + 1) * pitch - offset);
      if (dirtyBottom > dirtyTop) context.putImageData(this.image, 0, 0, 0, dirtyTop, this.image.width, dirtyBottom - dirtyTop);
    }
    this.drawnAs = { top, perCell: this.pagesPerCell, columns: this.columns, read };
    this.drawMark(context, firstRow, offset);
    this.showPosition(firstRow, rowsInView);
  }

  drawMark(context, firstRow, offset) {
    if (this.marked < 0) return;
    const cell = Math.floor(this.marked / this.pagesPerCell);
    const row = Math.floor(cell / this.columns) - firstRow, column = cell % this.columns;
    context.strokeStyle = '#fff';
    context.lineWidth = 1.5;
    context.strokeRect(column * this.cell.pitch - 0.5, row * this.cell.pitch - offset - 0.5, this.cell.size + 1, this.cell.size + 1);
  }

  showPosition(firstRow, rowsInView) {
    const total = this.census.total;
    const from = Math.min(total, firstRow * this.columns * this.pagesPerCell + 1);
    const to = Math.min(total, (firstRow + rowsInView) * this.columns * this.pagesPerCell);
    const text = `pages ${groupDigits(from)}\u2013${groupDigits(to)} of ${groupDigits(total)}`;
    if (this.position.textContent !== text) this.position.textContent = text;
  }

  // The pages [first, end) of a cell, as page indexes.
  cellPages(cell) {
    const first = cell * this.pagesPerCell;
    return [first, Math.min(first + this.pagesPerCell, this.census.total)];
  }

  // Paints a cell at (x, y): one page in its colour; a run of pages as
  // stacked bands, one per type (or chain and not chain) in proportion to its
  // pages, all at the shade of their mean fill, pages not read yet at the bottom.
  paintCell(cell, x, y) {
    const [first, end] = this.cellPages(cell);
    const census = this.census, readEnd = Math.max(first, Math.min(end, census.read));
    const highlight = this.options.highlight;
    if (readEnd === first) return this.paintBands(x, y, [[UNREAD_COLOUR, 1]]);
    if (this.options.owners && !highlight) return this.paintOwnerCell(first, end, readEnd, x, y);
    if (this.options.fill && !highlight) return this.paintFillCell(first, end, readEnd, x, y);
    if (end - first === 1) {
      if (highlight) return this.paintBands(x, y, [[highlight.mask[first] ? (this.highlightPixel ??= packHex(highlight.colour)) : OFF_CHAIN_COLOUR, 1]]);
      return this.paintBands(x, y, [[SHADED[censusSlot(census.types[first])].get(shadeOf(census.usage(first))), 1]]);
    }
    const pages = end - first, bands = [];
    if (highlight) {
      let inChain = 0;
      for (let i = first; i < readEnd; i++) inChain += highlight.mask[i];
      bands.push([(this.highlightPixel ??= packHex(highlight.colour)), inChain], [OFF_CHAIN_COLOUR, readEnd - first - inChain]);
    } else {
      const perSlot = this.slotScratch || (this.slotScratch = new Int32Array(CENSUS_NAMES.length));
      perSlot.fill(0);
      let used = 0;
      for (let i = first; i < readEnd; i++) {
        perSlot[censusSlot(census.types[i])]++;
        used += census.used[i];
      }
      const shade = shadeOf(used / (readEnd - first) / PAGE_SIZE * 100);
      perSlot.forEach((n, slot) => bands.push([SHADED[slot].get(shade), n]));
    }
    bands.push([UNREAD_COLOUR, end - readEnd]);
    this.paintBands(x, y, bands.map(([colour, n]) => [colour, n / pages]));
  }

  // Paints cells [from, to), none of whose pages is read yet, a row of cells
  // at a time from one pixel row of unread cells.
  paintUnread(from, to, firstRow, offset) {
    if (from >= to) return;
    const { pitch, size } = this.cell, width = this.image.width, height = this.image.height;
    if (!this.unreadRow || this.unreadRow.length !== width) {
      this.unreadRow = new Uint32Array(width);
      for (let column = 0; column < this.columns; column++) this.unreadRow.fill(UNREAD_COLOUR, column * pitch, column * pitch + size);
    }
    for (let cell = from; cell < to;) {
      const row = Math.floor(cell / this.columns), rowEnd = Math.min(to, (row + 1) * this.columns);
      const x = (cell - row * this.columns) * pitch, xEnd = (rowEnd - 1 - row * this.columns) * pitch + size;
      const line = this.unreadRow.subarray(x, xEnd), y = (row - firstRow) * pitch - offset;
      for (let r = Math.max(0, -y); r < size && y + r < height; r++) this.pixels.set(line, (y + r) * width + x);
      cell = rowEnd;
    }
  }

  // A cell in owner colours: a band per run of one owner, in page order; a
  // white frame when a page of the cell is claimed twice.
  paintOwnerCell(first, end, readEnd, x, y) {
    const owners = this.options.owners;
    if (!this.ownerPixels) this.ownerPixels = owners.colours.map(packHex);
    const bands = [];
    let twice = false;
    for (let i = first; i < readEnd;) {
      const owner = owners.ownerAt(i);
      let n = 0;
      for (; i < readEnd && owners.ownerAt(i) === owner; i++, n++) twice = twice || owners.isClaimedTwice(i);
      bands.push([this.ownerPixels[owner], n / (end - first)]);
    }
    bands.push([UNREAD_COLOUR, (end - readEnd) / (end - first)]);
    this.paintBands(x, y, bands);
    if (twice) this.paintFrame(x, y, DOUBLE_CLAIM_PIXEL);
  }

  // A cell in fill colours: a band per fill bucket in proportion to its
  // pages, the fullest on top.
  paintFillCell(first, end, readEnd, x, y) {
    const perBucket = this.bucketScratch || (this.bucketScratch = new Int32Array(FILL_BUCKETS));
    perBucket.fill(0);
    for (let i = first; i < readEnd; i++) perBucket[fillBucket(this.census.used[i])]++;
    const bands = [];
    for (let bucket = FILL_BUCKETS - 1; bucket >= 0; bucket--) bands.push([FILL_PIXELS[bucket], perBucket[bucket] / (end - first)]);
    bands.push([UNREAD_COLOUR, (end - readEnd) / (end - first)]);
    this.paintBands(x, y, bands);
  }

  // A 2 px frame inside the cell at (x, y).
  paintFrame(x, y, colour) {
    const size = this.cell.size, width = this.image.width, height = this.image.height;
    for (let row = Math.max(0, -y); row < size && y + row < height; row++) {
      const start = (y + row) * width + x;
      if (row < 2 || row >= size - 2) this.pixels.fill(colour, start, start + size);
      else {
        this.pixels.fill(colour, start, start + 2);
        this.pixels.fill(colour, start + size - 2, start + size);
      }
    }
  }

  // Fills the cell at (x, y) from the top with bands of [colour, share].
  paintBands(x, y, bands) {
    const size = this.cell.size, width = this.image.width, height = this.image.height;
    let share = 0, top = 0;
    for (const [colour, part] of bands) {
      if (part <= 0) continue;
      share += part;
      const bottom = Math.round(share * size);
      for (let row = Math.max(top, -y); row < bottom && y + row < height; row++) {
        const start = (y + row) * width + x;
        this.pixels.fill(colour, start, start + size);
      }
      top = Math.max(top, bottom);
    }
  }

  // The cell under a mouse event, or -1.
  cellAt(event) {
    const box = this.canvas.getBoundingClientRect();
    const x = event.clientX - box.left, y = event.clientY - box.top + this.view.scrollTop;
    const column = Math.floor(x / this.cell.pitch), row = Math.floor(y / this.cell.pitch);
    if (column < 0 || column >= this.columns || row < 0) return -1;
    const cell = row * this.columns + column;
    return cell < this.cellCount() ? cell : -1;
  }

  hover(event) {
    const cell = this.cellAt(event);
    if (cell < 0) { this.tip.hidden = true; return; }
    this.tip.textContent = this.describeCell(cell);
    this.tip.hidden = false;
    const frameBox = this.frameElement.getBoundingClientRect();
    this.tip.style.left = (event.clientX - frameBox.left + 14) + 'px';
    this.tip.style.top = (event.clientY - frameBox.top + 14) + 'px';
  }

  describeCell(cell) {
    const [first, end] = this.cellPages(cell);
    if (end - first === 1) return this.describePage(first);
    const census = this.census, readEnd = Math.min(end, census.read);
    const lines = [`Pages #${groupDigits(first + 1)}\u2013#${groupDigits(end)}`];
    if (readEnd <= first) lines.push('Not read yet');
    else if (this.options.owners && !this.options.highlight) lines.push(...this.describeOwners(first, readEnd));
    else if (this.options.fill && !this.options.highlight) lines.push(...this.describeFill(first, readEnd));
    else {
      const perSlot = new Array(CENSUS_NAMES.length).fill(0);
      for (let i = first; i < readEnd; i++) perSlot[censusSlot(census.types[i])]++;
      const names = this.options.highlight ? CENSUS_NAMES : SLOT_TYPES.map(t => t.name);
      perSlot.forEach((n, slot) => { if (n) lines.push(`${names[slot]}: ${n}`); });
      if (readEnd < end) lines.push(`${end - readEnd} not read yet`);
    }
    lines.push('Click to zoom in');
    return lines.join('\n');
  }

  // The owners of pages [first, end) with their page counts, the largest
  // first (at most five named), and the pages claimed twice among them.
  describeOwners(first, end) {
    const owners = this.options.owners, counts = new Map();
    let twice = 0;
    for (let i = first; i < end; i++) {
      counts.set(owners.ownerAt(i), (counts.get(owners.ownerAt(i)) || 0) + 1);
      if (owners.isClaimedTwice(i)) twice++;
    }
    const sorted = [...counts].sort((a, b) => b[1] - a[1]);
    const lines = sorted.slice(0, 5).map(([owner, n]) => `${owners.textOf(owner)}: ${n}`);
    if (sorted.length > 5) lines.push(`${sorted.length - 5} more owners`);
    if (twice) lines.push(`Claimed twice: ${twice}`);
    return lines;
  }

  // The pages of [first, end) by fill bucket, the fullest first.
  describeFill(first, end) {
    const perBucket = new Array(FILL_BUCKETS).fill(0);
    for (let i = first; i < end; i++) perBucket[fillBucket(this.census.used[i])]++;
    const lines = [];
    for (let bucket = FILL_BUCKETS - 1; bucket >= 0; bucket--) {
      if (perBucket[bucket]) lines.push(`Fill ${fillBucketText(bucket)}: ${perBucket[bucket]}`);
    }
    return lines;
  }

  describePage(index) {
    const census = this.census, id = index + 1;
    if (index >= census.read) return `Page #${id}\nNot read yet`;
    const highlight = this.options.highlight;
    const typeName = highlight ? census.censusName(index) : pageType(census.types[index]).name;
    const lines = [`Page #${id}`, `Type: ${typeName}`, `Usage: ${percentText(census.usage(index))}`, 'Size: ' + PAGE_SIZE_TEXT];
    const owners = this.options.owners;
    const owner = owners && !highlight ? owners.describe(index) : this.options.ownerOf ? this.options.ownerOf(id) : null;
    if (owner) lines.push(`Owner: ${owner}`);
    if (highlight && highlight.mask[index]) lines.push(highlight.mark);
    return lines.join('\n');
  }

  click(event) {
    const cell = this.cellAt(event);
    if (cell < 0) return;
    const [first] = this.cellPages(cell);
    if (this.pagesPerCell > 1) {
      this.marked = first;
      this.zoom(1 / this.pagesPerCell, first);
      return;
    }
    if (first < this.census.read && this.options.onOpen) this.options.onOpen(first + 1, this.census.types[first]);
  }
}
