// The page's state, for the life of the page.

// The dashboard: the open database's catalog (the list /api/tables sent), the
// table whose view, or a view below it, is shown (null for none), and the
// path of the database file the dashboard shows ('' while none is shown).
export const dashboard = { tables: [], currentTable: null, file: '' };

// The file browser: the directory listed now, as the service reported it,
// its parent ('' at a root), the full path of the selected file ('' for
// none), the address of the view that "Change DB" left, for Cancel ('' when
// the browser was not opened from a view), and the database the chosen file
// is to be compared with ('' when it is to be opened).
export const fileBrowser = { path: '', parent: '', selectedFile: '', returnTo: '', compareWith: '' };

// Tickets against late replies: `view` moves on with every rebuild of the
// content area (or screen), `dashboard` with every dashboard, `listing` with
// every directory listing. A reply whose ticket is no longer current is
// dropped.
export const tickets = { view: 0, dashboard: 0, listing: 0 };

export const findTable = name => dashboard.tables.find(t => t.name === name) || null;

// Requests that belong to the view shown now are aborted when another view
// replaces it: `nextView` moves the view ticket on and aborts them.
let viewRequests = new AbortController();

export function nextView() {
  viewRequests.abort();
  viewRequests = new AbortController();
  return ++tickets.view;
}

// A controller for one request of the current view: aborted when the view is
// left, or earlier by its own abort() (a Stop button).
export function viewRequest() {
  const controller = new AbortController();
  viewRequests.signal.addEventListener('abort', () => controller.abort(), { once: true });
  return controller;
}
