// A page's bytes (or the header block's), 16 a line in hex and as ASCII, with
// every field the decoders read coloured by its kind (GET /api/page-bytes).
// Hovering a byte names its field (the innermost one: fields lie inside rows,
// entries and descriptors) and marks all of the field's bytes; a click on a
// page link opens that page's bytes; a click elsewhere selects the field, and
// a selected row or index entry leads back to its decoded form.
//
// A page is 1,024 lines: only the lines in view are in the document, and a
// byte finds its field through an array of one field index per byte.

import { param } from '../api.js';
import { html, render, byId, onClick, onEvents } from '../html.js';
import { listOf, groupDigits } from '../format.js';
import { COLOURS, pageType, indexType, INDEX_TYPES, onFreeChain, censusCodeOfBytes } from '../types.js';
import { section, nodeBarItem, copyButton } from '../components.js';
import { dashboard, tickets, nextView, findTable } from '../state.js';
import { addressOf, bytesAddress, dataPageAddress, indexAddress, indexNodeAddress, heapAddress, addressOfPage } from '../address.js';
import { viewJson, checkOpenFile } from '../open-file.js';
import { breadcrumbBar, overviewCrumb, tableCrumb, enterTable, showFailure, showPageFailure, openAddress } from '../frame.js';

const BYTES_PER_LINE = 16;
const BYTE_LINE_HEIGHT = 18; // px: .hex-line
const BYTE_HEAD_HEIGHT = 22; // px: .hex-head
const BYTE_BOX_HEIGHT = 560; // px: .hex-view at most
const BYTE_EXTRA_LINES = 10; // rendered above and below the lines in view

// The kinds of field /api/page-bytes names, in the legend's order, with
// their colours; `none` is a byte no decoder reads.
export const BYTE_KINDS = [
  { kind: 'type', name: 'Page type', colour: '#e74c3c' },
  { kind: 'link', name: 'Page link', colour: COLOURS.blue },
  { kind: 'count', name: 'Count or length', colour: COLOURS.violet },
  { kind: 'number', name: 'Number', colour: '#c39bd3' },
  { kind: 'key', name: 'Key', colour: COLOURS.amber },
  { kind: 'text', name: 'Text', colour: '#7bd389' },
  { kind: 'time', name: 'Time', colour: '#f78fb3' },
  { kind: 'value', name: 'Row value', colour: COLOURS.teal },
  { kind: 'group', name: 'Structure (row, entry, descriptor)', colour: '#8d99ae' },
  { kind: 'other', name: 'Other field', colour: '#dfe6e9' },
  { kind: 'none', name: 'Not read', colour: '#80869e' },
];
const byteKind = kind => BYTE_KINDS.find(k => k.kind === kind) || BYTE_KINDS.find(k => k.kind === 'other');

let byteKindRulesAdded = false;

// The kinds' colour rules, added to the style sheet once: a byte's text in
// its kind's colour on a faint background of it.
function addByteKindRules() {
  if (byteKindRulesAdded) return;
  byteKindRulesAdded = true;
  const sheet = document.styleSheets[0];
  for (const { kind, colour } of BYTE_KINDS) {
    const background = kind === 'none' ? 'transparent' : colour + '1f';
    sheet.insertRule(`.hex-view i.hk-${kind} { color: ${colour}; background: ${background}; }`, sheet.cssRules.length);
  }
}

// Bytes as text: two hex digits, and a printable ASCII character or "." (as
// markup: "<", ">" and "&" escaped).
const HEX_TEXT = Array.from({ length: 256 }, (_, b) => b.toString(16).padStart(2, '0'));
const ASCII_MARKUP = Array.from({ length: 256 }, (_, b) => {
  if (b < 0x20 || b > 0x7e) return '.';
  return { 60: '&lt;', 62: '&gt;', 38: '&amp;' }[b] || String.fromCharCode(b);
});
const offsetText = offset => offset.toString(16).toUpperCase().padStart(4, '0');
export const byteRangeText = span => '0x' + offsetText(span.o) + '\u20130x' + offsetText(span.o + span.n - 1) +
  ' (' + span.o + '\u2013' + (span.o + span.n - 1) + ', ' + span.n + (span.n === 1 ? ' byte)' : ' bytes)');

// The reply's bytes and spans, with the innermost span of every byte.
class PageBytes {
  constructor(reply) {
    const text = atob(String(reply.b64 || ''));
    this.bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; i++) this.bytes[i] = text.charCodeAt(i);
    this.size = this.bytes.length;
    // Outer spans before the spans they hold: by offset, the longer first.
    this.spans = listOf(reply.spans).filter(s => s.n > 0 && s.o < this.size)
      .map((s, i) => ({ ...s, n: Math.min(s.n, this.size - s.o), order: i }))
      .sort((a, b) => a.o - b.o || b.n - a.n || a.order - b.order);
    this.owner = new Int32Array(this.size).fill(-1);
    this.spans.forEach((span, index) => this.owner.fill(index, span.o, span.o + span.n));
    // Each span's class: its kind's, and "lk" for a page link.
    this.spanClass = this.spans.map(span => 'hk-' + byteKind(span.k).kind + (span.to !== undefined && span.to !== 0 ? ' lk' : ''));
  }

  spanAt(offset) {
    const index = offset >= 0 && offset < this.size ? this.owner[offset] : -1;
    return index < 0 ? null : this.spans[index];
  }

  // The spans holding `offset`, the outermost first.
  spansAt(offset) {
    const out = [];
    for (const span of this.spans) {
      if (span.o > offset) break;
      if (offset < span.o + span.n) out.push(span);
    }
    return out;
  }

  // The row or index entry holding `offset`: {span, what: 'row'|'entry', position}, or null.
  recordAt(offset) {
    const held = this.spansAt(offset).reverse();
    for (const span of held) {
      const match = span.k === 'group' && /^(row|entry) (\d+)$/.exec(span.f);
      if (match) return { span, what: match[1], position: Number(match[2]) };
    }
    return null;
  }

  findGroup(name) { return this.spans.find(s => s.k === 'group' && s.f === name) || null; }

  // The first span named `name` inside `outer`.
  fieldIn(outer, name) {
    return this.spans.find(s => s !== outer && s.f === name && s.o >= outer.o && s.o + s.n <= outer.o + outer.n) || null;
  }
}

// What is shown: the page, its bytes, the options it was opened with, and
// the hovered, selected and cursor bytes.
let shownBytes = null;

// #/bytes/PAGE?t=TYPE&tb=TABLE&ix=INDEX&at=ROW: the bytes of page PAGE (0:
// the header block). `t` the index type an index node is read by, `tb` the
// table whose versions name a data page's values, `ix` the index an index
// node belongs to, `at` the row or entry to select and scroll to ("row 3",
// "entry 5").
export function showPageBytes({ parts: [pageText], params }) {
  if (!/^\d{1,10}$/.test(pageText || '')) return false;
  const id = Number(pageText);
  const opts = { t: params.t, tb: params.tb, ix: params.ix, at: params.at };
  const ticket = nextView();
  enterTable(opts.tb ? findTable(opts.tb) : null);
  addByteKindRules();
  render(byId('content'), [
    html`<div id="bytesCrumbs">${breadcrumbBar(bytesCrumbs(id, null, opts))}</div>`,
    section({
      title: id ? 'Bytes of Page #' + id : 'Bytes of the Header Block', dot: COLOURS.lightBlue, bodyId: 'bytesContent',
      body: html`Loading...`, info: ['bytesInfo', 'Loading...'],
    }),
  ]);
  const url = '/api/page-bytes?id=' + param(id) + (opts.t !== undefined && opts.t !== '' ? '&t=' + param(opts.t) : '') +
    (opts.tb ? '&tb=' + param(opts.tb) : '');
  const what = id ? 'the bytes of page #' + id : 'the bytes of the header block';
  Promise.all([viewJson(url), checkOpenFile()]).then(([reply, stats]) => {
    if (ticket !== tickets.view) return;
    if (reply.e !== undefined) { showPageFailure('bytesContent', id, null, what, url, reply); return; }
    render(byId('bytesCrumbs'), breadcrumbBar(bytesCrumbs(id, reply, opts)));
    drawPageBytes(reply, opts, stats, ticket);
  }).catch(failure => { if (ticket === tickets.view) showFailure('bytesContent', what, failure); });
  return true;
}

// Where the bytes are: the header block's, or a page's below the view of the
// page (known once its type is read: `reply` null until then).
function bytesCrumbs(id, reply, opts) {
  const here = { label: id ? 'Bytes #' + id : 'Header bytes', address: null };
  if (!id) return [overviewCrumb(), { label: 'HeaderPage', address: addressOf(['header']) }, here];
  const table = opts.tb ? findTable(opts.tb) : null;
  const outer = table ? [tableCrumb(table.name)] : [];
  if (!reply) return [...outer, here];
  const code = censusCodeOfBytes(reply), decoded = decodedAddress(reply, opts);
  if (code === 2) return [...outer, { label: 'Data #' + id, address: decoded }, here];
  if (code === 5 && decoded) {
    const index = table && listOf(table.idxs).find(x => x.name === opts.ix);
    const indexCrumb = index ? [{ label: index.name, address: indexAddress(table.name, index.name, index.ep) }] : [];
    return [...(index ? outer : []), ...indexCrumb, { label: 'Node #' + id, address: decoded }, here];
  }
  if (code === 3 && table) return [...outer, { label: 'Heap Pages', address: heapAddress(table.name) }, here];
  if (code === 0) return [overviewCrumb(), { label: 'Free Pages', address: addressOf(['free']) }, here];
  if (code === 1) return [{ label: 'Table page #' + id, address: decoded }, here];
  if (code === 4) return [{ label: 'Index meta #' + id, address: decoded }, here];
  return [{ label: 'Page #' + id, address: decoded }, here];
}

function pageTypeText(reply) {
  if (reply.id === 0) return 'Header block';
  const type = pageType(reply.type);
  if (onFreeChain(reply)) return 'Free (on the free-page chain; type byte ' + reply.type + ')';
  return type.name + ' (code ' + reply.type + ')';
}

function drawPageBytes(reply, opts, stats, ticket) {
  const view = new PageBytes(reply);
  shownBytes = { reply, view, opts, hover: null, selected: null, cursor: -1, first: -1, last: -1, lines: new Map() };
  const id = reply.id, lines = Math.ceil(view.size / BYTES_PER_LINE);
  byId('bytesInfo').textContent = groupDigits(view.size) + ' bytes, ' + groupDigits(view.spans.length) + ' fields';
  const pages = Number(stats && stats.pg) || 0;
  const previous = id > 0 ? id - 1 : null, next = id < pages ? id + 1 : null;
  // A neighbour by id may belong to another index: its index is not kept.
  const keep = { t: opts.t, tb: opts.tb };
  render(byId('bytesContent'), [
    html`<div class="node-bar">${[
      html`<span><span class="l">Page</span><span class="v">${id}</span>${copyButton(id, 'page id ' + id)}</span>`,
      nodeBarItem('Type', pageTypeText(reply)),
      nodeBarItem('File offset', '0x' + Number(reply.off).toString(16).toUpperCase() + ' (' + reply.off + ')'),
      nodeBarItem('Size', groupDigits(view.size) + ' bytes'),
      decodedButton(reply, opts),
    ]}</div>`,
    readAsChoices(reply, opts),
    html`<div class="legend hex-legend" id="bytesLegend">${byteLegendItems(view)}</div>`,
    html`<div class="hex-info" id="byteInfo" aria-live="polite"></div>`,
    html`<div class="hex-selection" id="byteSel"></div>`,
    html`<div class="hex-view" id="hexBox" tabindex="0" role="region" aria-label="Bytes of ${id ? 'page ' + id : 'the header block'}: arrow keys move, Enter opens or selects" aria-describedby="byteInfo" style="max-height:${BYTE_BOX_HEIGHT}px"${
      onEvents({ mouseover: hoverByte, mouseleave: leaveBytes, click: clickByte, keydown: cursorKeys, focus: showCursor })}>${[
      html`<div class="hex-head" aria-hidden="true">${hexHeadLine()}</div>`,
      html`<div class="hex-body" id="hexBody" style="height:${lines * BYTE_LINE_HEIGHT}px"></div>`,
    ]}</div>`,
    previous !== null || next !== null ? html`<div class="nav-btn">${[
      previous !== null ? html`<button aria-keyshortcuts="p"${onClick(() => openAddress(bytesAddress(previous, keep)))}>\u2190 Prev #${previous}</button>` : '',
      next !== null ? html`<button aria-keyshortcuts="n"${onClick(() => openAddress(bytesAddress(next, keep)))}>Next\u2192 #${next}</button>` : '',
    ]}</div>` : '',
  ]);
  const box = byId('hexBox');
  let frame = 0;
  box.addEventListener('scroll', () => {
    if (!frame) frame = requestAnimationFrame(() => { frame = 0; if (ticket === tickets.view) drawByteLines(); });
  });
  const chosen = opts.at ? view.findGroup(opts.at) : null;
  if (chosen) {
    selectSpan(chosen);
    box.scrollTop = Math.max(0, Math.floor(chosen.o / BYTES_PER_LINE) * BYTE_LINE_HEIGHT - BYTE_LINE_HEIGHT * 4);
  }
  drawByteLines();
  showByteInfo();
}

const hexHeadLine = () => html`<span class="hex-offset">Offset</span><span class="hex-bytes">${
  HEX_TEXT.slice(0, BYTES_PER_LINE).map(h => html`<i>${h.toUpperCase()}</i>`)}</span><span class="hex-ascii">ASCII</span>`;

// The kinds present, each with its colour and how many fields it has.
function byteLegendItems(view) {
  const counts = new Map();
  for (const span of view.spans) counts.set(byteKind(span.k).kind, (counts.get(byteKind(span.k).kind) || 0) + 1);
  let unread = 0;
  for (let i = 0; i < view.size; i++) if (view.owner[i] < 0) unread++;
  return BYTE_KINDS.filter(k => counts.has(k.kind) || (k.kind === 'none' && unread)).map(k =>
    html`<span data-kind="${k.kind}"><i class="sw" style="background:${k.colour}"></i>${k.name}: ${
      k.kind === 'none' ? groupDigits(unread) + ' bytes' : groupDigits(counts.get(k.kind))}</span>`);
}

// The way to the page's decoded form, by what the page is.
function decodedButton(reply, opts) {
  const label = reply.id === 0 ? 'Decoded header' : 'Decoded page', address = decodedAddress(reply, opts);
  return html`<button type="button" class="btn-sm"${onClick(() => openAddress(address))}>${label}</button>`;
}

// The address of the page's decoded form; `mark` the row's primary key
// (`key`) or the entry's position (`entry`) to mark there.
function decodedAddress(reply, opts, mark = {}) {
  const id = reply.id, code = censusCodeOfBytes(reply);
  if (id === 0) return addressOf(['header']);
  const table = opts.tb ? findTable(opts.tb) : null;
  if (code === 2) return dataPageAddress(id, { tb: table ? table.name : undefined, pk: mark.key });
  if (code === 5 && opts.t !== undefined && opts.t !== '') {
    const index = table && listOf(table.idxs).find(x => x.name === opts.ix);
    if (index) return indexAddress(table.name, index.name, id, { entry: mark.entry });
    return indexNodeAddress(id, Number(opts.t), { entry: mark.entry });
  }
  return addressOfPage(id, code);
}

// An index node is read by the layout of an index type: the one it was
// opened with, or any of the catalog's.
function readAsChoices(reply, opts) {
  if (censusCodeOfBytes(reply) !== 5) return '';
  const codes = [...new Set(dashboard.tables.flatMap(t => listOf(t.idxs).map(x => x.type)))]
    .filter(code => Object.prototype.hasOwnProperty.call(INDEX_TYPES, code)).sort();
  const current = opts.t !== undefined && opts.t !== '' ? Number(opts.t) : null;
  return html`<div class="hex-read-as"><span>${current === null ? 'Entries read without an index type (keys as hex); read the node as' : 'Read as ' + indexType(current).name + ' index node; read as'}</span>${
    codes.filter(code => code !== current).map(code => html`<button type="button" class="btn-sm"${
      onClick(() => openAddress(bytesAddress(reply.id, { t: code, tb: opts.tb })))}>${indexType(code).name}</button>`)}</div>`;
}

// Puts the lines in view (and some around them) in the document: lines that
// left the range go, lines that entered it are added; the others stay.
function drawByteLines() {
  const box = byId('hexBox'), body = byId('hexBody');
  if (!box || !body || !shownBytes) return;
  const view = shownBytes.view, lines = Math.ceil(view.size / BYTES_PER_LINE);
  const top = Math.max(0, box.scrollTop - BYTE_HEAD_HEIGHT);
  const from = Math.max(0, Math.floor(top / BYTE_LINE_HEIGHT) - BYTE_EXTRA_LINES);
  const to = Math.min(lines, Math.ceil((top + BYTE_BOX_HEIGHT) / BYTE_LINE_HEIGHT) + BYTE_EXTRA_LINES);
  if (from === shownBytes.first && to === shownBytes.last) return;
  shownBytes.first = from;
  shownBytes.last = to;
  const drawn = shownBytes.lines;
  for (const [line, element] of drawn) {
    if (line < from || line >= to) { element.remove(); drawn.delete(line); }
  }
  let markup = '';
  const added = [];
  for (let line = from; line < to; line++) {
    if (drawn.has(line)) continue;
    markup += lineMarkup(view, line);
    added.push(line);
  }
  if (!added.length) return;
  const parsed = document.createElement('template');
  parsed.innerHTML = markup;
  [...parsed.content.children].forEach((element, i) => drawn.set(added[i], element));
  body.append(parsed.content);
}

function byteClass(view, offset) {
  const index = view.owner[offset];
  let cls = 'hk-none';
  if (index >= 0) {
    cls = view.spanClass[index];
    if (view.spans[index].o === offset) cls += ' st';
  }
  const { hover, selected, cursor } = shownBytes;
  if (hover && offset >= hover.o && offset < hover.o + hover.n) cls += ' hl';
  if (selected && offset >= selected.o && offset < selected.o + selected.n) cls += ' sel';
  if (offset === cursor) cls += ' cur';
  return cls;
}

// One line: its offset, its bytes in hex and as ASCII. Built as a string:
// the texts are hex digits, numbers and the escaped ASCII table.
function lineMarkup(view, line) {
  const from = line * BYTES_PER_LINE, to = Math.min(from + BYTES_PER_LINE, view.size);
  let hex = '', ascii = '';
  for (let offset = from; offset < to; offset++) {
    const cls = byteClass(view, offset), byte = view.bytes[offset];
    hex += '<i class="' + cls + '" data-o="' + offset + '">' + HEX_TEXT[byte] + '</i>';
    ascii += '<i class="' + cls + '" data-o="' + offset + '">' + ASCII_MARKUP[byte] + '</i>';
  }
  return '<div class="hex-line" style="top:' + line * BYTE_LINE_HEIGHT + 'px"><span class="hex-offset">' + offsetText(from) +
    '</span><span class="hex-bytes">' + hex + '</span><span class="hex-ascii">' + ascii + '</span></div>';
}

// Sets the class of the rendered bytes in [from, to) again.
function restyleBytes(from, to) {
  const body = byId('hexBody');
  if (!body || !shownBytes) return;
  const view = shownBytes.view;
  const first = Math.max(from, shownBytes.first * BYTES_PER_LINE), last = Math.min(to, shownBytes.last * BYTES_PER_LINE, view.size);
  if (first >= last) return;
  for (let offset = first; offset < last; offset++) {
    const line = shownBytes.lines.get(Math.floor(offset / BYTES_PER_LINE));
    if (!line) continue;
    const column = offset % BYTES_PER_LINE, cls = byteClass(view, offset);
    line.children[1].children[column].className = cls;
    line.children[2].children[column].className = cls;
  }
}

const restyleSpan = span => { if (span) restyleBytes(span.o, span.o + span.n); };

const byteOffset = event => {
  const target = event.target.closest && event.target.closest('i[data-o]');
  return target ? Number(target.getAttribute('data-o')) : -1;
};

function setHover(span) {
  if (!shownBytes || span === shownBytes.hover) return;
  const before = shownBytes.hover;
  shownBytes.hover = span;
  restyleSpan(before);
  restyleSpan(span);
}

function hoverByte(event) {
  const offset = byteOffset(event);
  if (offset < 0 || !shownBytes) return;
  setHover(shownBytes.view.spanAt(offset));
  showByteInfo(offset);
}

function leaveBytes() {
  if (!shownBytes) return;
  setHover(null);
  showByteInfo(shownBytes.cursor >= 0 && document.activeElement === byId('hexBox') ? shownBytes.cursor : -1);
}

function selectSpan(span) {
  const before = shownBytes.selected;
  shownBytes.selected = span;
  restyleSpan(before);
  restyleSpan(span);
  showSelection();
}

// A click (or Enter) on byte `offset`: a page link opens the linked page's
// bytes; any other byte selects its field.
function actOnByte(offset) {
  if (!shownBytes || offset < 0) return;
  const span = shownBytes.view.spanAt(offset);
  if (span && span.to !== undefined && span.to !== 0) {
    const { t, tb, ix } = shownBytes.opts;
    openAddress(bytesAddress(span.to, { t, tb, ix }));
    return;
  }
  selectSpan(span);
}

function clickByte(event) {
  const offset = byteOffset(event);
  if (offset < 0 || !shownBytes) return;
  const before = shownBytes.cursor;
  shownBytes.cursor = offset;
  if (before >= 0) restyleBytes(before, before + 1);
  restyleBytes(offset, offset + 1);
  actOnByte(offset);
}

// What the byte at `offset` is (nothing hovered: what the view shows).
function showByteInfo(offset = -1) {
  const info = byId('byteInfo');
  if (!info || !shownBytes) return;
  const view = shownBytes.view;
  if (offset < 0) {
    render(info, html`<span class="hex-hint">Point at a byte to see its field; click a page link to open that page, any other byte to select its field.</span>`);
    return;
  }
  const span = view.spanAt(offset), byte = view.bytes[offset];
  const at = html`<span class="bi-at">0x${offsetText(offset)} = ${HEX_TEXT[byte]}</span>`;
  if (!span) { render(info, [at, html`<span class="bi-name">not read by the decoders</span>`]); return; }
  const outer = view.spansAt(offset).filter(s => s !== span).map(s => s.f);
  render(info, [
    at,
    html`<span class="bi-kind"><i class="sw" style="background:${byteKind(span.k).colour}"></i>${byteKind(span.k).name}</span>`,
    html`<b class="bi-name">${span.f}</b>`,
    span.k === 'group' ? '' : html`<span class="bi-val">${span.v}</span>`,
    html`<span class="bi-range">${byteRangeText(span)}</span>`,
    span.to !== undefined && span.to !== 0 ? html`<span class="bi-link">click: open page #${span.to}</span>` : '',
    outer.length ? html`<span class="bi-path">in ${outer.join(' \u203A ')}</span>` : '',
  ]);
}

// The selected field, and the way back to the decoded row or entry that
// holds it.
function showSelection() {
  const panel = byId('byteSel');
  if (!panel || !shownBytes) return;
  const { view, selected, reply, opts } = shownBytes;
  if (!selected) { render(panel, ''); return; }
  const record = view.recordAt(selected.o);
  const parts = [html`<span class="l">Selected</span><b>${selected.f}</b>`,
    selected.k === 'group' ? '' : html`<span class="bi-val">${selected.v}</span>`, html`<span>${byteRangeText(selected)}</span>`];
  const code = censusCodeOfBytes(reply);
  if (record && record.what === 'row' && code === 2) {
    const key = view.fieldIn(record.span, 'primary key');
    parts.push(html`<button type="button" class="btn-sm" id="toDecoded"${onClick(() => openAddress(decodedAddress(reply, opts, { key: key ? key.v : undefined })))}>${
      'Row ' + record.position + ' in the data page'}</button>`);
  } else if (record && record.what === 'entry' && code === 5 && opts.t !== undefined && opts.t !== '') {
    parts.push(html`<button type="button" class="btn-sm" id="toDecoded"${onClick(() => openAddress(decodedAddress(reply, opts, { entry: record.position })))}>${
      'Entry ' + record.position + ' in the index node'}</button>`);
  }
  render(panel, parts);
}

// The keyboard's cursor: arrows move it a byte or a line, Page Up and Page
// Down a screen, Home and End to the first and last byte; Enter acts as a
// click on it.
function showCursor(event) {
  if (!shownBytes || !event.currentTarget.matches(':focus-visible')) return;
  if (shownBytes.cursor < 0) moveCursor(shownBytes.selected ? shownBytes.selected.o : firstShownByte());
  else showByteInfo(shownBytes.cursor);
}

const firstShownByte = () => {
  const box = byId('hexBox');
  return box ? Math.floor(box.scrollTop / BYTE_LINE_HEIGHT) * BYTES_PER_LINE : 0;
};

function moveCursor(offset) {
  const view = shownBytes.view, before = shownBytes.cursor;
  const target = Math.max(0, Math.min(view.size - 1, offset));
  shownBytes.cursor = target;
  // Line tops in the box are below its sticky head.
  const box = byId('hexBox');
  const top = Math.floor(target / BYTES_PER_LINE) * BYTE_LINE_HEIGHT;
  if (top < box.scrollTop) box.scrollTop = top;
  else if (top + BYTE_LINE_HEIGHT + BYTE_HEAD_HEIGHT > box.scrollTop + box.clientHeight) {
    box.scrollTop = top + BYTE_LINE_HEIGHT + BYTE_HEAD_HEIGHT - box.clientHeight;
  }
  drawByteLines();
  if (before >= 0) restyleBytes(before, before + 1);
  restyleBytes(target, target + 1);
  setHover(view.spanAt(target));
  showByteInfo(target);
}

const CURSOR_STEPS = { ArrowLeft: -1, ArrowRight: 1, ArrowUp: -BYTES_PER_LINE, ArrowDown: BYTES_PER_LINE };

function cursorKeys(event) {
  if (!shownBytes || event.altKey || event.ctrlKey || event.metaKey) return;
  const cursor = shownBytes.cursor >= 0 ? shownBytes.cursor : firstShownByte(), page = Math.floor(BYTE_BOX_HEIGHT / BYTE_LINE_HEIGHT) * BYTES_PER_LINE;
  let to = null;
  if (event.key in CURSOR_STEPS) to = cursor + CURSOR_STEPS[event.key];
  else if (event.key === 'PageDown') to = cursor + page;
  else if (event.key === 'PageUp') to = cursor - page;
  else if (event.key === 'Home') to = 0;
  else if (event.key === 'End') to = shownBytes.view.size - 1;
  else if (event.key === 'Enter') { event.preventDefault(); actOnByte(cursor); return; }
  if (to === null) return;
  event.preventDefault();
  moveCursor(to);
}
