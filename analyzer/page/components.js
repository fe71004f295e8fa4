// Building blocks that the views share: sections, stat cards, data tables,
// empty states, usage bars.

import { html } from './html.js';
import { percentText } from './format.js';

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

// A stat card; `stripe` is its class c1..c5.
export function statCard(stripe, label, value, subLine) {
  const sub = subLine ? html`<div class="sub">${subLine}</div>` : '';
  return html`<div class="card ${stripe}"><div class="lb">${label}</div><div class="val">${value}</div>${sub}</div>`;
}

// A data table: a heading is a text or [text, width in px]; rows are markup.
export function dataTable(headings, rows) {
  const cells = headings.map(heading =>
    (typeof heading === 'string' ? html`<th>${heading}</th>` : html`<th style="width:${heading[1]}px">${heading[0]}</th>`));
  return html`<table class="dtbl"><thead><tr>${cells}</tr></thead><tbody>${rows}</tbody></table>`;
}

export const emptyState = (message, icon) =>
  html`<div class="empty">${icon ? html`<div class="ei">${icon}</div>` : ''}<div class="em">${message}</div></div>`;

export const loadingText = html`<div class="loading">Loading...</div>`;

// A 60 px bar filled to the usage percentage, capped at 100 %.
export const usageBar = usage =>
  html`<span class="ubar"><i style="width:${Math.max(0, Math.min(100, Number(usage) || 0))}%"></i></span>`;

// The usage percentage followed by its bar.
export const usageWithBar = usage => html`${percentText(usage)}${usageBar(usage)}`;

// One label/value pair of a node bar.
export const nodeBarItem = (label, value, colour) =>
  html`<span><span class="l">${label}</span><span class="v"${colour ? html` style="color:${colour}"` : ''}>${value}</span></span>`;

export const errorText = failure =>
  html`<span class="err">Error: ${failure && failure.message !== undefined ? failure.message : failure}</span>`;

// The node bar's usage pair: the percentage, then its bar.
export const nodeBarUsage = usage =>
  html`<span><span class="l">Usage</span><span class="v">${percentText(usage)}</span>${usageBar(usage)}</span>`;
