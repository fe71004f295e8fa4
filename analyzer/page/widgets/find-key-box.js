// The box that finds a primary key's row in a table through the table's
// primary index; shown on the table view and the views below it.

import { html, onEvent } from '../html.js';
import { primaryKeyAddress } from '../address.js';
import { openAddress } from '../frame.js';

// A primary key written as decimal digits that fit 64 bits, or null.
export function primaryKeyOf(text) {
  const digits = String(text).trim();
  if (!/^\d{1,20}$/.test(digits) || BigInt(digits) > 0xffffffffffffffffn) return null;
  return String(BigInt(digits));
}

export function findKeyBox(table) {
  const tableName = table.name;
  const find = event => {
    event.preventDefault();
    const form = event.currentTarget, input = form.querySelector('input'), note = form.querySelector('.find-note');
    const key = primaryKeyOf(input.value);
    if (key === null) {
      note.textContent = 'A primary key is a whole number from 0 to 18446744073709551615';
      input.setAttribute('aria-invalid', 'true');
      return;
    }
    input.removeAttribute('aria-invalid');
    openAddress(primaryKeyAddress(key, tableName));
  };
  return html`<form class="find-box" role="search" aria-label="Find a row of ${tableName}"${onEvent(find, 'submit')}>${[
    html`<label>Find primary key <input type="text" inputmode="numeric" autocomplete="off" spellcheck="false" placeholder="e.g. 42" aria-keyshortcuts="/"></label>`,
    html`<button type="submit" class="btn-sm">Find row</button><span class="find-note" role="status"></span>`,
  ]}</form>`;
}
