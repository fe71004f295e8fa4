// Building blocks that the views share: sections, stat cards, data tables,
// empty states, usage bars.

import { html, onClick, byId } from './html.js';
import { percentText } from './format.js';
import { RequestFailure } from './api.js';

// A panel with a heading led by a coloured dot (accent blue when `dot` is
// null). `bodyId` names the body for later replies; `info` is an optional
// [id, text] label beside the title.
export function section({ title, dot = null, bodyId = null, body, info = null }) {
  const dotStyle = dot ? html` style="background:${dot}"` : '';
  const infoLabel = info ? html`<span class="info" id="${info[0]}">${info[1]}</span>` : '';
  const bodyIdAttribute = bodyId ? html` id="${bodyId}"` : '';
  return html`<div class="sec">${[
    html`<div class="sec-hd"><span class="dot"${dotStyle}></span><span>${title}</span>${infoLabel}</div>`,
    html`<div class="sec-bd"${bodyIdAttribute}>${body}</div>`,
  ]}</div>`;
}

// A stat card; `stripe` is the class of its top stripe's colour:
// stripe-blue, stripe-teal, stripe-amber, stripe-violet or stripe-red.
export function statCard(stripe, label, value, subLine) {
  const sub = subLine ? html`<div class="sub">${subLine}</div>` : '';
  return html`<div class="card ${stripe}"><div class="lb">${label}</div><div class="val">${value}</div>${sub}</div>`;
}

// A data table: a heading is a text or [text, width in px]; rows are markup.
export function dataTable(headings, rows) {
  const cells = headings.map(heading =>
    (typeof heading === 'string' ? html`<th>${heading}</th>` : html`<th style="width:${heading[1]}px">${heading[0]}</th>`));
  return html`<table class="data-table"><thead><tr>${cells}</tr></thead><tbody>${rows}</tbody></table>`;
}

export const emptyState = (message, icon) =>
  html`<div class="empty">${icon ? html`<div class="ei">${icon}</div>` : ''}<div class="em">${message}</div></div>`;

export const loadingText = html`<div class="loading">Loading...</div>`;

// A 60 px bar filled to the usage percentage, capped at 100 %.
export const usageBar = usage =>
  html`<span class="usage-bar"><i style="width:${Math.max(0, Math.min(100, Number(usage) || 0))}%"></i></span>`;

// The usage percentage followed by its bar.
export const usageWithBar = usage => html`${percentText(usage)}${usageBar(usage)}`;

// One label/value pair of a node bar.
export const nodeBarItem = (label, value, colour) =>
  html`<span><span class="l">${label}</span><span class="v"${colour ? html` style="color:${colour}"` : ''}>${value}</span></span>`;

// The text that ends a view's "Loading..." when its request failed: what
// was being loaded and why (the service's own text for an error reply).
export function failureText(what, failure) {
  const reason = failure instanceof RequestFailure ? failure.reason : failure && failure.message !== undefined ? failure.message : String(failure);
  return 'Could not load ' + what + ': ' + reason;
}

// The request that failed, for the details line: "GET /api/...".
export const failedRequest = failure => (failure instanceof RequestFailure ? failure.request : '');

// An error object {"e": ...} that the service sent for `url`.
export const errorReply = (url, reply) => new RequestFailure('GET ' + url, 'the service answered "' + reply.e + '"');

// A failure in words, and the request that failed on a details line.
export const failureBox = (message, request) => html`<div class="empty" role="alert"><div class="em err">${message}</div>${
  request ? html`<div class="failure-request">Request: <span class="mono">${request}</span></div>` : ''}</div>`;

export const failureState = (what, failure) => failureBox(failureText(what, failure), failedRequest(failure));

// Copies `text` and says so in the status line; `what` names it ("page id").
export function copyText(text, what) {
  const done = () => announce('Copied ' + what);
  const fallback = () => {
    const area = document.createElement('textarea');
    area.value = text;
    area.setAttribute('readonly', '');
    area.style.position = 'fixed';
    area.style.opacity = '0';
    document.body.appendChild(area);
    area.select();
    const copied = document.execCommand('copy');
    area.remove();
    if (copied) done(); else announce('Could not copy ' + what);
  };
  if (navigator.clipboard && navigator.clipboard.writeText) navigator.clipboard.writeText(text).then(done, fallback);
  else fallback();
}

// A small button that copies `text`; its glyph comes from the style sheet,
// so the text around it reads as before.
export const copyButton = (text, what) =>
  html`<button type="button" class="copy" title="Copy ${what}" aria-label="Copy ${what}"${onClick(event => {
    event.stopPropagation();
    copyText(String(text), what);
  })}></button>`;

// Says `message` in the status line (read out by screen readers).
export function announce(message) {
  const status = byId('status');
  if (!status) return;
  status.textContent = message;
  clearTimeout(announce.timer);
  announce.timer = setTimeout(() => { if (status.textContent === message) status.textContent = ''; }, 4000);
}

// Offers `text` as a file download named `name`.
export function download(name, type, text) {
  const url = URL.createObjectURL(new Blob([text], { type }));
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}

// The node bar's usage pair: the percentage, then its bar.
export const nodeBarUsage = usage =>
  html`<span><span class="l">Usage</span><span class="v">${percentText(usage)}</span>${usageBar(usage)}</span>`;

// What the integrity check says about the structure a view shows (the
// "damage" list of its reply), in the check's own sentences; nothing when
// the list is empty. `id` names the box for tests.
export function damageBox(damage, id = 'damage') {
  const findings = Array.isArray(damage) ? damage : [];
  if (!findings.length) return '';
  return html`<div class="damage" role="alert" id="${id}"><h3>\u26A0 Damage found here</h3><ul>${
    findings.map(f => html`<li class="${f.sev === 'warning' ? 'warning' : 'error'}" data-kind="${f.kind}">${f.text}</li>`)}</ul></div>`;
}

// The findings of `damage` that name position `at` (a row or an entry).
export const damageAt = (damage, at) => (Array.isArray(damage) ? damage : []).filter(f => f.at === at);

// A mark beside a row or entry that a finding names, its sentence on hover.
export const damageMark = findings =>
  (findings.length ? html`<span class="dmg-mark" title="${findings.map(f => f.text).join('\n')}" aria-label="${findings.map(f => f.text).join('; ')}">\u26A0</span>` : '');

// A line after the last row or entry read, where the reading stopped: the
// findings about position `at` and later, across `columns` columns.
export function damageStopLine(damage, at, columns) {
  const after = (Array.isArray(damage) ? damage : []).filter(f => f.at !== null && f.at !== undefined && f.at >= at);
  if (!after.length) return '';
  return html`<tr class="dmg-stop"><td colspan="${columns}">\u26A0 ${after.map(f => f.text).join(' \u2014 ')}</td></tr>`;
}
