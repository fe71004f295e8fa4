// The progress of a request that reads the whole file: pages read of the
// total, the time so far, and a button that stops the request.

import { html, render, onClick } from './html.js';
import { groupDigits } from './format.js';

// Markup of a progress line; `progressId` names it for `trackProgress`.
export const progressLine = progressId => html`<div class="progress" id="${progressId}"></div>`;

// Shows the progress of a request started now in `element` until `finish`
// is called; `stop` (optional) is what the Stop button does; `waiting` what
// the line says until the first update (a request that sends no counts
// keeps it). Returns {update(read, total), finish()}. Updates are drawn at
// most once a frame.
export function trackProgress(element, what, stop, waiting = 'waiting for the first pages') {
  const startedAt = performance.now();
  let read = 0, total = 0, frame = 0, ended = false;
  const draw = () => {
    frame = 0;
    if (ended || !element.isConnected) return;
    const seconds = ((performance.now() - startedAt) / 1000).toFixed(1);
    const share = total > 0 ? Math.min(100, read / total * 100) : 0;
    const counted = total > 0 ? groupDigits(read) + ' of ' + groupDigits(total) + ' pages read' : waiting;
    render(element, [
      html`<span class="progress-text">${what}: ${counted}, ${seconds} s</span>`,
      html`<span class="ubar progress-bar"><i style="width:${share}%"></i></span>`,
      stop ? html`<button class="btn-sm progress-stop"${onClick(stop)}>Stop</button>` : '',
    ]);
  };
  const timer = setInterval(draw, 250);
  draw();
  return {
    update(pagesRead, pagesTotal) {
      read = pagesRead;
      total = pagesTotal;
      if (!frame) frame = requestAnimationFrame(draw);
    },
    finish() {
      ended = true;
      clearInterval(timer);
      if (frame) cancelAnimationFrame(frame);
      element.remove();
    },
  };
}
