// The overview's page map coloured by owner or by fill: the choice between
// colouring pages by type, by owner and by fill, the integrity check that
// gives every page its owner (asked for once per overview, when owner
// colouring is chosen), and the squares and legends in owner colours and in
// fill colours. Orphans are red and hatched, pages that two owners reach
// framed in white. A page's fill is its used byte count as the census reads
// it, in the space report's ten buckets.

import { getJson, RequestFailure } from '../api.js';
import { html, render, byId, onClick } from '../html.js';
import { percentText, groupDigits, PAGE_SIZE_TEXT } from '../format.js';
import { pageType } from '../types.js';
import { tickets, viewRequest } from '../state.js';
import { overviewAddress, replaceAddress } from '../address.js';
import { checkOpenFile } from '../open-file.js';
import { progressLine, trackProgress } from '../progress.js';
import { failureText } from '../components.js';
import { PageOwners, ORPHAN_COLOUR } from '../owners.js';
import { FILL_BUCKETS, FILL_COLOURS, fillBucket, fillBucketText } from '../fill.js';

const OWNERS_URL = '/api/check?owners=runs';
// Owners named one by one in the legend; the rest are counted.
const LEGEND_OWNERS = 30;

// The overview shown now: what its map is coloured by, the owners once they
// are in, the request for them while it runs, and what repaints the map.
const ownerColouring = { ticket: -1, by: 'type', owners: null, loading: false, repaint: () => {} };

// The buttons that choose the colouring, and the place of the owners'
// progress and notes.
export function mapColouringControls(by) {
  const choice = (value, label) => html`<button type="button" class="btn-sm" data-by="${value}" aria-pressed="${
    String(by === value)}"${onClick(() => colourPagesBy(value))}>${label}</button>`;
  return html`<div class="map-by" role="group" aria-label="Colour pages by">Colour by ${
    choice('type', 'Type')}${choice('owner', 'Owner')}${choice('fill', 'Fill')}</div><div id="ownerNote"></div>`;
}

// Starts the colouring of the overview of `ticket` ("type", "owner" or
// "fill"): by owner asks for the owners at once. `repaint()` redraws the map
// and its legend.
export function startOwnerColouring(ticket, by, repaint) {
  const colouring = by === 'owner' || by === 'fill' ? by : 'type';
  Object.assign(ownerColouring, { ticket, by: colouring, owners: null, loading: false, repaint });
  if (ownerColouring.by === 'owner') loadOwners();
}

// The owners the map is coloured by; null while it is coloured by type or
// the owners are not in yet.
export const mapOwners = () => (ownerColouring.by === 'owner' ? ownerColouring.owners : null);

// Whether the map is coloured by fill.
export const mapByFill = () => ownerColouring.by === 'fill';

function colourPagesBy(by) {
  if (ownerColouring.ticket !== tickets.view || ownerColouring.by === by) return;
  ownerColouring.by = by;
  replaceAddress(overviewAddress(by));
  document.querySelectorAll('.map-by button').forEach(b => b.setAttribute('aria-pressed', String(b.dataset.by === by)));
  if (by === 'owner' && !ownerColouring.owners && !ownerColouring.loading) loadOwners();
  ownerColouring.repaint();
}

function loadOwners() {
  const state = ownerColouring, ticket = state.ticket;
  const request = viewRequest();
  render(byId('ownerNote'), progressLine('ownerProgress'));
  const progress = trackProgress(byId('ownerProgress'), 'Integrity check for the owners', () => request.abort(),
    'reading every page of the file');
  state.loading = true;
  Promise.all([getJson(OWNERS_URL, { signal: request.signal }), checkOpenFile()]).then(([reply]) => {
    if (reply && reply.e !== undefined) throw new RequestFailure('GET ' + OWNERS_URL, 'the service answered "' + reply.e + '"');
    progress.finish();
    state.loading = false;
    if (ticket !== tickets.view) return;
    state.owners = new PageOwners(reply);
    state.repaint();
  }).catch(failure => {
    progress.finish();
    state.loading = false;
    if (ticket !== tickets.view) return;
    const stopped = request.signal.aborted;
    render(byId('ownerNote'), html`<div class="map-note${stopped ? '' : ' err'}" role="status">${
      stopped ? 'Stopped: the owners of the pages are not known; the map shows their types' : failureText('the owners of the pages', failure)}</div>`);
    colourPagesBy('type');
  });
}

// A page's square in its owner's colour; its hover text ends with the owner.
export function ownerSquare(census, owners, index) {
  const type = pageType(census.types[index]);
  const marks = (owners.isOrphan(index) ? ' orphan' : '') + (owners.isClaimedTwice(index) ? ' twice' : '');
  return html`<i class="own${marks}" style="background-color:${owners.colourAt(index)}" title="Page #${index + 1}&#10;Type: ${
    type.name}&#10;Usage: ${percentText(census.usage(index))}&#10;Size: ${PAGE_SIZE_TEXT}&#10;Owner: ${owners.describe(index)}"></i>`;
}

// The legend of the owners that hold pages, in the order of the catalog,
// then the orphans and the pages claimed twice.
export function drawOwnerLegend(element, owners) {
  const holding = [];
  owners.list.forEach((owner, i) => { if (owners.pageCounts[i] > 0 && owner.kind !== 'orphan') holding.push(i); });
  const items = holding.slice(0, LEGEND_OWNERS).map(i =>
    html`<span><i class="sw" style="background:${owners.colours[i]}"></i>${owners.textOf(i)}: ${groupDigits(owners.pageCounts[i])}</span>`);
  if (holding.length > LEGEND_OWNERS) items.push(html`<span>and ${groupDigits(holding.length - LEGEND_OWNERS)} more owners</span>`);
  items.push(html`<span><i class="sw orphan" style="background-color:${ORPHAN_COLOUR}"></i>Orphans: ${groupDigits(owners.orphanCount())}</span>`);
  items.push(html`<span><i class="sw twice"></i>Double claims: ${groupDigits(owners.doubleClaimCount())}</span>`);
  items.push(html`<span class="legend-fill">Brightness is the owner, not the fill: a table's data, index trees, heap and index meta are shades of its hue</span>`);
  render(element, items);
}

// A page's square in the colour of its fill bucket.
export function fillSquare(census, index) {
  const type = pageType(census.types[index]), bucket = fillBucket(census.used[index]);
  return html`<i class="own" style="background-color:${FILL_COLOURS[bucket]}" title="Page #${index + 1}&#10;Type: ${
    type.name}&#10;Usage: ${percentText(census.usage(index))} (fill ${fillBucketText(bucket)})&#10;Size: ${PAGE_SIZE_TEXT}"></i>`;
}

// The legend of the fill buckets with the pages of each among those read.
export function drawFillLegend(element, census) {
  const counts = new Array(FILL_BUCKETS).fill(0);
  for (let i = 0; i < census.read; i++) counts[fillBucket(census.used[i])]++;
  render(element, [
    ...counts.map((n, bucket) => html`<span><i class="sw" style="background:${FILL_COLOURS[bucket]}"></i>${
      fillBucketText(bucket)}: ${groupDigits(n)}</span>`),
    html`<span class="legend-fill">A page's fill is its used bytes (the census's count) of ${PAGE_SIZE_TEXT}</span>`,
  ]);
}
