// The web interface's own crash reports, and the scrubbers every report passes
// first. Reports start only when the build names a crash-report address; the
// delivered build names none, so the client is never loaded and nothing here
// runs but the pure scrubbers. The client arrives through an injected loader.

import { APP_VERSION } from './version.js';

const ADDRESS = /^https:\/\/[A-Za-z0-9]+@[A-Za-z0-9.-]+\/\d+$/;

/** Whether a configured crash-report address has the one accepted form. */
export function isCrashReportAddress(text) {
  return typeof text === 'string' && ADDRESS.test(text);
}

// ---- Known user texts -------------------------------------------------------

/** @type {() => unknown[]} */
let knownProvider = () => [];

/** Installs the provider of the texts the user wrote that reports must never carry. */
export function setKnownUserTexts(provider) {
  knownProvider = typeof provider === 'function' ? provider : () => [];
}

/** The provider's texts, trimmed, long enough and within the caps. */
export function knownUserTexts() {
  let texts;
  try {
    texts = knownProvider();
  } catch {
    return [];
  }
  const out = [];
  let total = 0;
  for (const raw of Array.isArray(texts) ? texts : []) {
    if (typeof raw !== 'string') continue;
    const text = raw.trim();
    if (text.length < 3 || total + text.length > 500000) continue;
    out.push(text);
    total += text.length;
    if (out.length >= 5000) break;
  }
  return out;
}

// ---- Scrubbers --------------------------------------------------------------

const escapeRegex = (s) => s.replace(/[.*+?^${}()|[\]\\/]/g, '\\$&');
const WORD = /[\p{L}\p{N}]+/gu;

function blankKnownTexts(text, known) {
  const unique = [...new Set(known)].sort((a, b) => b.length - a.length);
  for (let i = 0; i < unique.length; i += 200) {
    const group = unique.slice(i, i + 200).map(escapeRegex).join('|');
    text = text.replace(new RegExp(`(?<![\\p{L}\\p{N}])(?:${group})(?![\\p{L}\\p{N}])`, 'giu'), '[content]');
  }
  const triples = new Set();
  for (const k of unique) {
    const words = k.toLowerCase().match(WORD) ?? [];
    for (let j = 0; j + 2 < words.length; j++) triples.add(`${words[j]} ${words[j + 1]} ${words[j + 2]}`);
  }
  if (triples.size === 0) return text;
  const words = [...text.matchAll(WORD)].map((m) => ({ word: m[0].toLowerCase(), start: m.index, end: m.index + m[0].length }));
  const covered = new Array(words.length).fill(false);
  for (let j = 0; j + 2 < words.length; j++) {
    if (triples.has(`${words[j].word} ${words[j + 1].word} ${words[j + 2].word}`)) {
      covered[j] = covered[j + 1] = covered[j + 2] = true;
    }
  }
  let out = '';
  let at = 0;
  for (let j = 0; j < words.length; j++) {
    if (!covered[j] || (j > 0 && covered[j - 1])) continue;
    let last = j;
    while (last + 1 < words.length && covered[last + 1]) last++;
    out += text.slice(at, words[j].start) + '[content]';
    at = words[last].end;
  }
  return out + text.slice(at);
}

/** Home-folder paths with the user's name replaced by "~". */
export function scrubHomeFolders(text) {
  return text
    .replace(/(\/(?:Users|home)\/)[^/\\\s"'`<>]+/g, '$1~')
    .replace(/([A-Za-z]:\\Users\\)[^/\\\s"'`<>]+/g, '$1~');
}

const URL_IN_TEXT = /\b(?:https?|wss?|file|blob|vantu):[^\s"'`<>()[\]{}]+/gi;

const SECRET_PATTERNS = [
  [/\b(Bearer|Basic)(\s+)([A-Za-z0-9._~+/=-]{8,})/gi, (m, scheme, gap, value) => (/\d/.test(value) ? `${scheme}${gap}[secret]` : m)],
  [/\beyJ[A-Za-z0-9_-]+\.[A-Za-z0-9_-]+\.[A-Za-z0-9_-]+/g, '[secret]'],
  [
    /\b(proxy-authorization|authorization|set-cookie|cookie|x-api-key|api[ _-]?key|access[ _-]?token|refresh[ _-]?token|id[ _-]?token|auth[ _-]?token|client[ _-]?secret|token|secret|password|passwd)(["']?\s*[:=]\s*["']?)(?!\[secret\])([^\s"'&,;]+)/gi,
    '$1$2[secret]'
  ],
  [/\bAIza[0-9A-Za-z_-]{35}/g, '[secret]'],
  [/\bya29\.[0-9A-Za-z_-]+/g, '[secret]'],
  [/\b1\/\/0[0-9A-Za-z_-]{20,}/g, '[secret]'],
  [/\bgh[pousr]_[A-Za-z0-9]{36,}/g, '[secret]'],
  [/\bgithub_pat_[A-Za-z0-9_]{22,}/g, '[secret]'],
  [/\bxox[abposr]-[A-Za-z0-9-]{10,}/g, '[secret]'],
  [/\b(?:AKIA|ASIA)[0-9A-Z]{16}\b/g, '[secret]'],
  [/\b[a-z]{2}[-_][A-Za-z0-9_-]{16,}/g, '[secret]']
];

function scrubLongRuns(text) {
  text = text.replace(/[A-Za-z0-9_-]{32,}/g, (m) => (/[A-Za-z]/.test(m) && /\d/.test(m) ? '[secret]' : m));
  return text.replace(/[A-Za-z0-9+/]{40,}={0,2}/g, (m) =>
    /[a-z]/.test(m) && /[A-Z]/.test(m) && /\d/.test(m) && !m.includes('//') ? '[secret]' : m
  );
}

const CODE_IDENTIFIER = /^[A-Za-z_][A-Za-z0-9_:.<>()[\]&*-]*$/;

function scrubQuotes(text) {
  return text
    .replace(/"[^"\n]{1,500}"/g, '"[redacted]"')
    .replace(/\u201c[^\u201d\n]{1,500}\u201d/g, '\u201c[redacted]\u201d')
    .replace(/\u2018[^\u2019\n]{1,500}\u2019/g, '\u2018[redacted]\u2019')
    .replace(/(?<![\p{L}\p{N}])'[^'\n]{1,500}'(?![\p{L}\p{N}])/gu, "'[redacted]'")
    .replace(/`([^`\n]{1,500})`/g, (m, inner) => (CODE_IDENTIFIER.test(inner) ? m : '`[redacted]`'));
}

/** A free text of a report with everything the user wrote or could be hurt by taken out. */
export function scrubText(text, known = knownUserTexts()) {
  if (typeof text !== 'string' || text === '') return '';
  let out = text.slice(0, 20000);
  out = blankKnownTexts(out, known);
  out = out.replace(/\bdata:[^\s"'`<>]*/gi, 'data:[redacted]');
  out = out.replace(URL_IN_TEXT, (m) => scrubUrl(m));
  out = out.replace(/(?<![A-Za-z0-9._%+-])[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,}/g, '[email]');
  out = scrubHomeFolders(out);
  for (const [pattern, replacement] of SECRET_PATTERNS) out = out.replace(pattern, replacement);
  out = scrubLongRuns(out);
  out = scrubQuotes(out);
  const chars = [...out];
  return chars.length > 1000 ? chars.slice(0, 1000).join('') + '…' : out;
}

const KEPT_SEGMENT = [
  /^[A-Za-z_-]{1,40}$/,
  /^v\d{1,3}$/,
  /^[^/]{1,120}\.(?:m?js|cjs|jsx|tsx?|css|map|html?|xhtml|wasm)$/i
];

/** An address reduced to scheme, host and the path's words; ids become ":id". */
export function scrubUrl(address) {
  if (typeof address !== 'string') return '';
  const blob = /^blob:/i.exec(address);
  if (blob) return 'blob:' + scrubUrl(address.slice(5));
  // A bare path (a route) has neither scheme nor host.
  const m = /^([A-Za-z][A-Za-z0-9+.-]*:)?(\/\/([^/?#]*))?([^?#]*)/.exec(address);
  const scheme = (m[1] ?? '').toLowerCase();
  const host = m[2] === undefined ? '' : '//' + m[3].slice(m[3].lastIndexOf('@') + 1);
  const path = m[4]
    .split('/')
    .map((segment) => (segment === '' || KEPT_SEGMENT.some((re) => re.test(segment)) ? segment : ':id'))
    .join('/');
  // The path's words keep a home folder's user name: take it out here too.
  return scrubHomeFolders(scheme + host + path);
}

/** A file name or path of a stack frame: an address through scrubUrl, else the home-folder rule. */
export function scrubPath(text) {
  if (typeof text !== 'string') return '';
  return /^[A-Za-z][A-Za-z0-9+.-]*:\/\//.test(text) || /^blob:/i.test(text) ? scrubUrl(text) : scrubHomeFolders(text);
}

const BREADCRUMB_CATEGORIES = new Set(['fetch', 'xhr', 'navigation']);

/** A breadcrumb of the kinds reports keep, reduced to its plain fields; null to drop it. */
export function scrubBreadcrumb(crumb) {
  if (!crumb || !BREADCRUMB_CATEGORIES.has(crumb.category)) return null;
  const out = { category: crumb.category };
  for (const key of ['type', 'level']) if (typeof crumb[key] === 'string') out[key] = crumb[key];
  if (typeof crumb.timestamp === 'number') out.timestamp = crumb.timestamp;
  const data = crumb.data ?? {};
  const kept = {};
  if (typeof data.method === 'string' && /^[A-Z]{3,7}$/.test(data.method)) kept.method = data.method;
  if (Number.isFinite(data.status_code)) kept.status_code = data.status_code;
  for (const key of ['url', 'from', 'to']) if (typeof data[key] === 'string') kept[key] = scrubUrl(data[key]);
  if (Object.keys(kept).length) out.data = kept;
  return out;
}

const pick = (source, keys, map = (v) => v) => {
  const out = {};
  for (const key of keys) {
    const v = source?.[key];
    if (v !== undefined && v !== null && (typeof v !== 'object' || Array.isArray(v))) out[key] = map(v, key);
  }
  return out;
};
const plain = (v) => (typeof v === 'string' || typeof v === 'number' || typeof v === 'boolean' ? v : undefined);
const CONTEXT_FIELDS = {
  os: ['name', 'version', 'build', 'kernel_version'],
  browser: ['name', 'version'],
  device: ['family', 'model', 'arch', 'screen_resolution', 'screen_density', 'memory_size', 'processor_count'],
  runtime: ['name', 'version'],
  trace: ['trace_id', 'span_id', 'parent_span_id', 'op', 'status']
};
const EVENT_FIELDS = ['event_id', 'timestamp', 'start_timestamp', 'type', 'platform', 'level', 'release', 'environment', 'dist'];
const FRAME_POSITIONS = ['lineno', 'colno', 'in_app', 'instruction_addr', 'function'];
const SPAN_TEXT_KEYS = new Set(['http.method', 'http.request.method', 'network.protocol.name', 'network.protocol.version', 'sentry.op', 'sentry.origin', 'type']);

function scrubFrame(frame) {
  const out = pick(frame, FRAME_POSITIONS, plain);
  if (typeof out.function === 'string') out.function = scrubText(out.function);
  for (const key of ['filename', 'abs_path', 'module']) if (typeof frame?.[key] === 'string') out[key] = scrubPath(frame[key]);
  return out;
}

function scrubSpanData(data) {
  const out = {};
  for (const [key, value] of Object.entries(data ?? {})) {
    if (/body|gen_ai|host|server\.address/i.test(key)) continue;
    if (typeof value === 'number' || typeof value === 'boolean') out[key] = value;
    else if (typeof value === 'string' && /url|path|route/i.test(key)) out[key] = scrubUrl(value);
    else if (typeof value === 'string' && SPAN_TEXT_KEYS.has(key)) out[key] = scrubText(value);
  }
  return out;
}

function scrubSpan(span) {
  if (typeof span?.op === 'string' && span.op.startsWith('ui.')) return null;
  const out = pick(span, ['span_id', 'parent_span_id', 'trace_id', 'start_timestamp', 'timestamp', 'op', 'status'], plain);
  if (typeof span?.description === 'string') out.description = scrubText(span.description);
  if (span?.data) out.data = scrubSpanData(span.data);
  return out;
}

const isPathLike = (name) => typeof name === 'string' && (name.startsWith('/') || /^[a-z]+:\/\//i.test(name));

/** A new report built from the allowed parts of `event`, each scrubbed; everything else is dropped. */
export function scrubCrashEvent(event) {
  if (!event || typeof event !== 'object') return null;
  const out = pick(event, EVENT_FIELDS, plain);
  out.user = { ip_address: '0.0.0.0' };
  out.sdk = { ...(typeof event.sdk === 'object' ? pick(event.sdk, ['name', 'version'], plain) : {}), settings: { infer_ip: 'never' } };
  const tags = {};
  if (typeof event.tags?.surface === 'string') tags.surface = event.tags.surface;
  if (typeof event.tags?.route === 'string') tags.route = scrubUrl(event.tags.route);
  if (typeof event.tags?.sentry_test === 'string') tags.sentry_test = event.tags.sentry_test;
  out.tags = tags;
  const contexts = {};
  for (const [name, fields] of Object.entries(CONTEXT_FIELDS)) {
    if (event.contexts?.[name]) contexts[name] = pick(event.contexts[name], fields, plain);
  }
  out.contexts = contexts;
  if (event.request) {
    out.request = {};
    if (typeof event.request.url === 'string') out.request.url = scrubUrl(event.request.url);
    const agent = event.request.headers?.['User-Agent'] ?? event.request.headers?.['user-agent'];
    if (typeof agent === 'string') out.request.headers = { 'User-Agent': agent };
  }
  if (typeof event.message === 'string') out.message = scrubText(event.message);
  else if (typeof event.message?.formatted === 'string') out.message = scrubText(event.message.formatted);
  if (Array.isArray(event.fingerprint)) out.fingerprint = event.fingerprint.map((f) => scrubText(String(f)));
  if (Array.isArray(event.exception?.values)) {
    out.exception = {
      values: event.exception.values.map((e) => {
        const v = {};
        if (typeof e?.type === 'string') v.type = scrubText(e.type);
        if (typeof e?.value === 'string') v.value = scrubText(e.value);
        if (Array.isArray(e?.stacktrace?.frames)) v.stacktrace = { frames: e.stacktrace.frames.map(scrubFrame) };
        if (e?.mechanism) v.mechanism = pick(e.mechanism, ['type', 'handled', 'synthetic'], plain);
        return v;
      })
    };
  }
  if (Array.isArray(event.threads?.values)) {
    out.threads = { values: event.threads.values.map((t) => pick(t, ['id', 'crashed', 'current', 'main'], plain)) };
  }
  if (Array.isArray(event.breadcrumbs)) out.breadcrumbs = event.breadcrumbs.map(scrubBreadcrumb).filter(Boolean);
  if (typeof event.transaction === 'string') {
    out.transaction = isPathLike(event.transaction) ? scrubUrl(event.transaction) : scrubText(event.transaction);
  }
  if (Array.isArray(event.debug_meta?.images)) {
    out.debug_meta = {
      images: event.debug_meta.images.map((img) => {
        const v = pick(img, ['type', 'debug_id', 'code_id', 'image_addr', 'image_size', 'image_vmaddr'], plain);
        for (const key of ['code_file', 'debug_file']) if (typeof img?.[key] === 'string') v[key] = scrubPath(img[key]);
        return v;
      })
    };
  }
  if (Array.isArray(event.spans)) out.spans = event.spans.map(scrubSpan).filter(Boolean);
  if (event.measurements && typeof event.measurements === 'object') {
    out.measurements = {};
    for (const [name, m] of Object.entries(event.measurements)) {
      if (Number.isFinite(m?.value)) out.measurements[name] = { value: m.value, ...(typeof m.unit === 'string' ? { unit: m.unit } : {}) };
    }
  }
  return out;
}

// ---- Start-up ---------------------------------------------------------------

// The test report's text: a quoted sample title, a bearer credential, an
// e-mail address and an address with a token, so the service side can check
// that every one of them arrives scrubbed.
const TEST_REPORT =
  'Crash report test: "Sample task title" Bearer sample1234token sample.person@example.com https://api.example.com/v1/tasks/42?token=sample';

const INTEGRATIONS = [
  'eventFilters',
  'functionToString',
  'browserApiErrors',
  'breadcrumbs',
  'globalHandlers',
  'linkedErrors',
  'dedupe',
  'httpContext',
  'browserSession',
  'browserTracing'
];

let reporting = false;
/** @type {any} */
let client = null;
let started = false;

/** The client's settings; `integrations` names what to switch on, the loader maps the names. */
export function clientOptions(address, development, path) {
  return {
    dsn: address,
    release: `vantu-desktop@${APP_VERSION}`,
    environment: development ? 'development' : 'production',
    sendDefaultPii: false,
    sendClientReports: false,
    sampleRate: 1,
    tracesSampleRate: 0.1,
    tracePropagationTargets: [],
    maxBreadcrumbs: 50,
    includeLocalVariables: false,
    attachStacktrace: true,
    defaultIntegrations: false,
    integrations: INTEGRATIONS,
    breadcrumbs: { console: false, dom: false, fetch: true, xhr: true, history: true },
    browserTracing: { enableInp: false, linkPreviousTrace: 'off' },
    initialScope: { tags: { surface: 'desktop', route: scrubUrl(path) } },
    beforeSend: (event) => (reporting ? scrubCrashEvent(event) : null),
    beforeSendTransaction: (event) => (reporting ? scrubCrashEvent(event) : null),
    beforeBreadcrumb: (crumb) => (reporting ? scrubBreadcrumb(crumb) : null)
  };
}

/** Reports an uncaught error when the client runs. */
export function reportError(error) {
  if (reporting && client) {
    try {
      client.captureException(error);
    } catch {
      // Reporting never adds a failure of its own.
    }
  }
}

/**
 * Starts crash reporting once per page when `address` is an accepted one:
 * follows "settings-changed", asks `crash_reports_enabled` each time (runs
 * queued one after another) and loads the client only when allowed.
 * Resolves when the first run has finished.
 */
export function startMonitoring({ address, loadClient, invoke, listen, path = '/', development = false }) {
  if (started || !isCrashReportAddress(address)) return Promise.resolve();
  started = true;
  let queue = Promise.resolve();
  const run = () => {
    queue = queue.then(async () => {
      try {
        const allowed = await invoke('crash_reports_enabled').then(
          (answer) => answer !== false,
          () => false
        );
        if (!allowed) {
          reporting = false;
          const closing = client;
          client = null;
          await closing?.close?.();
          return;
        }
        if (client) return;
        const loaded = await loadClient();
        reporting = true;
        loaded.init(clientOptions(address, development, path));
        client = loaded;
        if (path === '/' && (await invoke('sentry_test_requested').catch(() => false)) === true) {
          loaded.captureMessage(TEST_REPORT, { tags: { sentry_test: '1' } });
        }
      } catch (error) {
        reporting = client !== null && reporting;
        console.warn(`crash reporting could not start: ${error?.constructor?.name ?? typeof error}`);
      }
    });
    return queue;
  };
  listen('settings-changed', () => run()).catch(() => {});
  return run();
}
