// The dashboard's two clocks of its own besides the list tick: activity
// pings, which tell the back end the user is here, and update polling.
// Time comes from `now()` so tests run them on a fake clock.

export const TOUCH_EVERY_MS = 2000;
export const UPDATE_EVERY_MS = 300000;
export const UPDATE_MIN_GAP_MS = 30000;
export const ACTIVITY_EVENTS = ['mousemove', 'mousedown', 'keydown', 'wheel', 'touchstart', 'scroll'];

/**
 * `touched` at once, then at most once per 2,000 ms, on the window's
 * activity and focus. Failures are ignored. Returns the function that stops it.
 */
export function startActivityPings(win, invoke, now = () => Date.now()) {
  let last = -Infinity;
  const poke = () => {
    if (now() - last < TOUCH_EVERY_MS) return;
    last = now();
    invoke('touched').catch(() => {});
  };
  poke();
  const options = { passive: true };
  for (const name of ACTIVITY_EVENTS) win.addEventListener(name, poke, options);
  win.addEventListener('focus', poke, options);
  return () => {
    for (const name of ACTIVITY_EVENTS) win.removeEventListener(name, poke, options);
    win.removeEventListener('focus', poke, options);
  };
}

/**
 * The update status, read at most once at a time. `onStatus` gets each
 * answer, `onError` each failure's text.
 */
export function createUpdateStatus(invoke, { onStatus, onError }, now = () => Date.now()) {
  let running = null;
  let lastStart = -Infinity;
  return {
    lastStart: () => lastStart,
    refresh() {
      if (running) return running;
      lastStart = now();
      running = invoke('update_status')
        .then((status) => onStatus(status))
        .catch((error) => onError(String(error?.message ?? error)))
        .finally(() => (running = null));
      return running;
    }
  };
}

/**
 * Polls the update status: at start, every 300,000 ms, on focus and on every
 * change of visibility, skipped while hidden, offline, or within 30,000 ms of
 * the last call; "online" calls regardless of that gap (not while hidden). Returns the stop function.
 */
export function startUpdatePolling(win, status, now = () => Date.now()) {
  const doc = win.document;
  const polite = () => {
    if (doc.visibilityState === 'hidden' || win.navigator.onLine === false) return;
    if (now() - status.lastStart() < UPDATE_MIN_GAP_MS) return;
    status.refresh();
  };
  const online = () => {
    if (doc.visibilityState !== 'hidden') status.refresh();
  };
  polite();
  const timer = win.setInterval(polite, UPDATE_EVERY_MS);
  win.addEventListener('focus', polite);
  win.addEventListener('online', online);
  doc.addEventListener('visibilitychange', polite);
  return () => {
    win.clearInterval(timer);
    win.removeEventListener('focus', polite);
    win.removeEventListener('online', online);
    doc.removeEventListener('visibilitychange', polite);
  };
}
