// The web interface's crash-report client, loaded only when the build names a
// crash-report address. It builds error and message events, passes each
// through the settings' `beforeSend` and posts what survives as one envelope,
// in the same wire form and with the same auth header as the back end's own
// client. Only what the page needs is here: the page's uncaught errors and
// unhandled rejections, the causes of an error, the page's address and user
// agent, and one report per error object. Sending never fails loudly.

import { APP_VERSION } from './version.js';

const ADDRESS = /^https:\/\/([A-Za-z0-9]+)@([A-Za-z0-9.-]+)\/(\d+)$/;
const MAX_FRAMES = 50;
const MAX_CAUSES = 5;

/** @type {any} */
let options = null;
/** @type {{url: string, auth: string, abort: AbortController} | null} */
let target = null;
/** @type {WeakSet<object>} */
let reported = new WeakSet();
let removeHandlers = () => {};

/** Starts the client with `settings` (the monitoring module's client options). */
export function init(settings) {
  close();
  const parts = ADDRESS.exec(settings?.dsn ?? '');
  if (!parts) return;
  const [, key, host, project] = parts;
  options = settings;
  target = {
    url: `https://${host}/api/${project}/envelope/`,
    auth: `Sentry sentry_version=7, sentry_key=${key}, sentry_client=vantu-web/${APP_VERSION}`,
    abort: new AbortController()
  };
  reported = new WeakSet();
  if (settings.integrations?.includes('globalHandlers')) installHandlers();
}

/** Reports `error` once, however many ways it arrives. */
export function captureException(error) {
  capture(error, { type: 'generic', handled: true });
}

function capture(error, mechanism) {
  if (!target) return;
  try {
    if (error !== null && typeof error === 'object') {
      if (reported.has(error)) return;
      reported.add(error);
    }
    send({ ...baseEvent('error'), exception: { values: exceptionValues(error, mechanism) } });
  } catch {
    // Reporting never adds a failure of its own.
  }
}

/** Reports `text` as a message event, with the call's own tags. */
export function captureMessage(text, context = {}) {
  if (!target) return;
  try {
    const event = baseEvent(context.level ?? 'info');
    event.message = String(text);
    event.tags = { ...event.tags, ...context.tags };
    send(event);
  } catch {
    // Reporting never adds a failure of its own.
  }
}

/** Stops sending, abandons what is in flight and removes the page's handlers. */
export function close() {
  target?.abort.abort();
  target = null;
  options = null;
  removeHandlers();
  removeHandlers = () => {};
}

function installHandlers() {
  const page = globalThis.window;
  if (!page?.addEventListener) return;
  const onError = (e) => capture(e.error ?? e.message, { type: 'onerror', handled: false });
  const onRejection = (e) => capture(e.reason, { type: 'onunhandledrejection', handled: false });
  page.addEventListener('error', onError);
  page.addEventListener('unhandledrejection', onRejection);
  removeHandlers = () => {
    page.removeEventListener('error', onError);
    page.removeEventListener('unhandledrejection', onRejection);
  };
}

// 32 hex digits; getRandomValues, unlike randomUUID, needs no secure context.
function newEventId() {
  return Array.from(crypto.getRandomValues(new Uint8Array(16)), (b) => b.toString(16).padStart(2, '0')).join('');
}

function baseEvent(level) {
  const event = {
    event_id: newEventId(),
    timestamp: new Date().toISOString(),
    platform: 'javascript',
    level,
    release: options.release,
    environment: options.environment,
    sdk: { name: 'vantu.web', version: APP_VERSION },
    tags: { ...options.initialScope?.tags }
  };
  const href = globalThis.location?.href;
  const agent = globalThis.navigator?.userAgent;
  if (href || agent) {
    event.request = {};
    if (href) event.request.url = href;
    if (agent) event.request.headers = { 'User-Agent': agent };
  }
  return event;
}

// The error and its causes, the outermost last as the service reads them.
function exceptionValues(error, mechanism) {
  const values = [];
  for (let e = error, n = 0; n <= MAX_CAUSES; n++) {
    values.unshift(exceptionValue(e, n === 0 ? mechanism : { type: 'chained', handled: mechanism.handled }));
    if (!(e instanceof Error) || e.cause === undefined) break;
    e = e.cause;
  }
  return values;
}

function exceptionValue(error, mechanism) {
  if (!(error instanceof Error)) {
    const value = typeof error === 'string' ? error : `Non-Error value of type ${error === null ? 'null' : typeof error}`;
    return { type: 'Error', value, mechanism: { ...mechanism, synthetic: true } };
  }
  const value = { type: error.name || 'Error', value: String(error.message ?? ''), mechanism };
  const frames = parseFrames(error.stack);
  if (frames.length) value.stacktrace = { frames };
  return value;
}

// "    at fn (file:1:2)" and "    at file:1:2", as V8 writes them.
const V8_FRAME = /^\s*at (?:(.+?) \()?(.+?):(\d+):(\d+)\)?$/;
// "fn@file:1:2" and "@file:1:2", as the web view's engine writes them.
const AT_SIGN_FRAME = /^(.*?)@(.+?):(\d+):(\d+)$/;

/** The frames of a stack text, the innermost last; lines of no known form are skipped. */
export function parseFrames(stack) {
  const frames = [];
  for (const line of typeof stack === 'string' ? stack.split('\n') : []) {
    const m = V8_FRAME.exec(line) ?? AT_SIGN_FRAME.exec(line.trim());
    if (!m) continue;
    frames.push({ function: m[1] || '?', filename: m[2], lineno: Number(m[3]), colno: Number(m[4]) });
    if (frames.length === MAX_FRAMES) break;
  }
  return frames.reverse();
}

function send(event) {
  if (typeof options.sampleRate === 'number' && Math.random() >= options.sampleRate) return;
  const kept = typeof options.beforeSend === 'function' ? options.beforeSend(event) : event;
  if (!kept) return;
  const payload = JSON.stringify(kept);
  const header = JSON.stringify({ event_id: kept.event_id ?? event.event_id, sent_at: new Date().toISOString() });
  const item = JSON.stringify({ type: 'event', length: new TextEncoder().encode(payload).length, content_type: 'application/json' });
  const { url, auth, abort } = target;
  Promise.resolve()
    .then(() =>
      fetch(url, {
        method: 'POST',
        headers: { 'X-Sentry-Auth': auth, 'Content-Type': 'application/x-sentry-envelope' },
        body: `${header}\n${item}\n${payload}\n`,
        credentials: 'omit',
        signal: abort.signal
      })
    )
    .catch(() => {});
}
