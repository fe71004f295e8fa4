// Markup built from text through one escaping template, and the actions
// attached to it.

const ENTITIES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };
const SPECIAL = /[&<>"']/, SPECIALS = /[&<>"']/g;

// Markup made by `html`: put into another template as it is.
class Markup {
  constructor(text) { this.text = text; }
  toString() { return this.text; }
}

function markupOf(value) {
  if (typeof value === 'number') return String(value);
  if (value instanceof Markup) return value.text;
  if (Array.isArray(value)) return value.map(markupOf).join('');
  if (value === undefined || value === null || value === '') return '';
  const text = String(value);
  return SPECIAL.test(text) ? text.replace(SPECIALS, c => ENTITIES[c]) : text;
}

// Template tag: html`<td>${name}</td>`. Every value is escaped for element
// content and quoted attributes alike, except markup made by `html` itself; an
// absent value gives nothing; a list gives its items one after another.
export function html(strings, ...values) {
  let out = strings[0];
  for (let i = 0; i < values.length; i++) out += markupOf(values[i]) + strings[i + 1];
  return new Markup(out);
}

// Handlers waiting for the next `render`. `onEvent` goes inside an element's
// tag, html`<div${onClick(open)}>`, and marks the element; `render` inserts
// the markup and attaches the handlers with addEventListener. Texts that an
// action needs travel in its closure, never through the markup.
let pendingHandlers = [];

export function onEvent(handler, eventName) {
  pendingHandlers.push([eventName, handler]);
  return new Markup(' data-action="' + (pendingHandlers.length - 1) + '"');
}
export const onClick = handler => onEvent(handler, 'click');

// `markup` is markup made by `html`, or a list of it.
export function render(element, markup) {
  const handlers = pendingHandlers;
  pendingHandlers = [];
  if (!element) return;
  element.innerHTML = markupOf(markup);
  element.querySelectorAll('[data-action]').forEach(node => {
    const entry = handlers[+node.getAttribute('data-action')];
    node.removeAttribute('data-action');
    if (entry) node.addEventListener(entry[0], entry[1]);
  });
}

export const byId = id => document.getElementById(id);
