// The service has one open database for every window. Before a view shows
// data from the service, the page checks that the service's open file is
// still the one it shows; when another window opened another file, the view
// says so and offers to re-open its own instead of showing the other file's
// data under this file's name.

import { getJson, RequestFailure } from './api.js';
import { dashboard, tickets } from './state.js';

export class OpenFileChanged extends Error {
  constructor(stats) {
    super('the service has another database open');
    this.stats = stats;
  }
}

// One check per view: its /api/stats reply, shared by the view's requests.
let check = { ticket: -1, stats: null };

// Resolves to the service's statistics when its open file is the one shown;
// rejects with OpenFileChanged otherwise.
export function checkOpenFile() {
  if (check.ticket !== tickets.view) check = { ticket: tickets.view, stats: getJson('/api/stats') };
  return check.stats.then(stats => {
    if (!stats || stats.e !== undefined || stats.f !== dashboard.file) throw new OpenFileChanged(stats);
    return stats;
  });
}

// The statistics of a file the page has just opened count as the current
// view's check.
export function trustOpenFile(stats) {
  check = { ticket: tickets.view, stats: Promise.resolve(stats) };
}

// A view's request: its reply once the open file is known to be the one shown.
// With `errorFails`, an error reply {"e": ...} rejects as a failed request.
export const viewJson = (url, errorFails = false) => Promise.all([getJson(url), checkOpenFile()]).then(([reply]) => {
  if (errorFails && reply && reply.e !== undefined) throw new RequestFailure('GET ' + url, 'the service answered "' + reply.e + '"');
  return reply;
});
