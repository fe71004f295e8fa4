// The progress of a request that reads the whole file: pages read of the
// total, the time so far, and a button that stops the request.

import { html, render, onClick } from './html.js';
import { groupDigits } from './format.js';

// Markup of a progress line; `progressId` names it for `trackProgress`.
export const progressLine = progressId => html`<div class="progress" id="${progressId}"></div>`;

// How often the line is redrawn while pages arrive (ms): often enough to
// read as moving, seldom enough to leave the page its time.
const REDRAW_EVERY = 250;

// Shows the progress of a request started now in `element` until `finish`
// is called; `stop` (optional) is what the Stop button does; `waiting` what
// the line says until the first update (a request that sends no counts
// keeps it). Returns {update(read, total, what), finish()}: `what`, when
// given, names the work from then on (a request that reads in phases). The
// line is built once and its text and bar change in place, at most every
// REDRAW_EVERY ms.
export function trackProgress(element, what, stop, waiting = 'waiting for the first pages') {
  const startedAt = performance.now();
  let read = 0, total = 0, ended = false, text = null, bar = null;
  const draw = () => {
    if (ended || !element.isConnected) return;
    if (!text) {
      render(element, [
        html`<span class="progress-text"></span>`,
        html`<span class="usage-bar progress-bar"><i></i></span>`,
        stop ? html`<button class="btn-sm progress-stop"${onClick(stop)}>Stop</button>` : '',
      ]);
      text = element.querySelector('.progress-text');
      bar = element.querySelector('.progress-bar i');
    }
    const seconds = ((performance.now() - startedAt) / 1000).toFixed(1);
    const share = total > 0 ? Math.min(100, read / total * 100) : 0;
    const counted = total > 0 ? groupDigits(read) + ' of ' + groupDigits(total) + (total === 1 ? ' page' : ' pages') + ' read' : waiting;
    text.textContent = `${what}: ${counted}, ${seconds} s`;
    bar.style.width = share + '%';
  };
  const timer = setInterval(draw, REDRAW_EVERY);
  draw();
  return {
    update(pagesRead, pagesTotal, phase) {
      if (phase) what = phase;
      // The first pages show at once; later counts with the next redraw.
      const first = total === 0 && pagesTotal > 0;
      read = pagesRead;
      total = pagesTotal;
      if (first) draw();
    },
    finish() {
      ended = true;
      clearInterval(timer);
      element.remove();
    },
  };
}
