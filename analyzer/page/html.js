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
// action needs travel in its closure, never through the markup. `onEvents`
// attaches several at once: html`<div${onEvents({ click: select, dblclick: open })}>`.
let pendingHandlers = [];

export function onEvents(handlers) {
  pendingHandlers.push(handlers);
  return new Markup(' data-action="' + (pendingHandlers.length - 1) + '"');
}
export const onEvent = (handler, eventName) => onEvents({ [eventName]: handler });
export const onClick = handler => onEvent(handler, 'click');

const NATIVELY_OPERABLE = /^(BUTTON|INPUT|SELECT|TEXTAREA|SUMMARY)$/;

// An element with a click or double-click action that the keyboard cannot
// reach by itself takes focus and answers Enter (the double-click action where
// there is one, as in the file browser, else the click) and, as a button,
// Space. A table row keeps its row role.
function makeOperable(node, handlers) {
  if (!handlers.click && !handlers.dblclick) return;
  if (NATIVELY_OPERABLE.test(node.tagName) || (node.tagName === 'A' && node.hasAttribute('href'))) return;
  if (!node.hasAttribute('tabindex')) node.tabIndex = 0;
  if (!node.hasAttribute('role') && node.tagName !== 'TR') node.setAttribute('role', node.tagName === 'A' ? 'link' : 'button');
  node.addEventListener('keydown', event => {
    if (event.target !== node || event.altKey || event.ctrlKey || event.metaKey) return;
    const onEnter = handlers.dblclick || handlers.click;
    if (event.key === 'Enter') {
      event.preventDefault();
      onEnter.call(node, event);
    } else if (event.key === ' ' && handlers.click && node.getAttribute('role') === 'button') {
      event.preventDefault();
      handlers.click.call(node, event);
    }
  });
}

// `markup` is markup made by `html`, or a list of it.
export function render(element, markup) {
  const handlers = pendingHandlers;
  pendingHandlers = [];
  if (!element) return;
  const hadFocus = element.contains(document.activeElement) && element !== document.activeElement;
  element.innerHTML = markupOf(markup);
  element.querySelectorAll('[data-action]').forEach(node => {
    const entry = handlers[+node.getAttribute('data-action')];
    node.removeAttribute('data-action');
    if (!entry) return;
    for (const eventName of Object.keys(entry)) node.addEventListener(eventName, entry[eventName]);
    makeOperable(node, entry);
  });
  if (hadFocus) keepFocusIn(element);
}

// The element in focus was replaced: focus moves to the new markup's
// element marked data-focus, else to the landmark around it, so the
// keyboard goes on from where the user was.
function keepFocusIn(element) {
  const target = element.querySelector('[data-focus]') || element.closest('main, [tabindex="-1"]');
  if (target) target.focus({ preventScroll: true });
}

export const byId = id => document.getElementById(id);
