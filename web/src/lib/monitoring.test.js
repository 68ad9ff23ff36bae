import { afterEach, describe, expect, test, vi } from 'vitest';
import * as crashClient from './crashClient.js';
import {
  isCrashReportAddress,
  scrubBreadcrumb,
  scrubCrashEvent,
  scrubPath,
  scrubText,
  scrubUrl,
  setKnownUserTexts,
  startMonitoring
} from './monitoring.js';

// The start hook reaches the back end through the bridge; here it answers
// that reports are allowed and that no test report was asked for.
vi.mock('$lib/bridge.js', () => ({
  invokeCommand: vi.fn((name) => Promise.resolve(name === 'crash_reports_enabled')),
  listenEvent: vi.fn(() => Promise.resolve(() => Promise.resolve()))
}));

describe('addresses', () => {
  test.each([
    ['https://user:pw@example.com/api/v1/tasks/12345?token=abc#x', 'https://example.com/api/v1/tasks/:id'],
    ['vantu://localhost/_app/immutable/chunks/app.B1x_9.js', 'vantu://localhost/_app/immutable/chunks/app.B1x_9.js'],
    ['https://example.com/users/8f14e45fceea167a5a36dedd4bea2543/', 'https://example.com/users/:id/'],
    ['file:///home/alice/app.js', 'file:///home/~/app.js'],
    ['file:///Users/alice/lib/main.js', 'file:///Users/~/lib/main.js'],
    ['blob:https://app.example/8e1c-44f0', 'blob:https://app.example/:id']
  ])('scrubUrl(%s)', (address, scrubbed) => expect(scrubUrl(address)).toBe(scrubbed));

  test.each([
    ['file:///home/alice/app.js', 'file:///home/~/app.js'],
    ['/home/alice/projects/x.js', '/home/~/projects/x.js'],
    ['C:\\Users\\alice\\app.js', 'C:\\Users\\~\\app.js'],
    ['app:///main.js', 'app:///main.js']
  ])('scrubPath(%s)', (path, scrubbed) => expect(scrubPath(path)).toBe(scrubbed));

  test('only the accepted crash-report address form counts', () => {
    expect(isCrashReportAddress('https://abc123@o1.ingest.example.io/42')).toBe(true);
    expect(isCrashReportAddress('http://abc123@o1.ingest.example.io/42')).toBe(false);
    expect(isCrashReportAddress('https://abc123@o1.ingest.example.io/42/extra')).toBe(false);
    expect(isCrashReportAddress('')).toBe(false);
  });
});

describe('scrubText', () => {
  test('a known task title quoted in an error is blanked', () => {
    const out = scrubText('Could not save "Buy oat milk for Sunday" (task Buy oat milk for Sunday)', ['Buy oat milk for Sunday']);
    expect(out).not.toContain('oat milk');
    expect(out).toContain('[content]');
  });

  test('three known words in a row are blanked, wherever they stand', () => {
    expect(scrubText('failed on call the plumber about it', ['Call the plumber tomorrow'])).toBe('failed on [content] about it');
  });

  test('the installed provider supplies known texts; a failing one gives none', () => {
    setKnownUserTexts(() => ['Renew passport']);
    expect(scrubText('x Renew passport y')).toBe('x [content] y');
    setKnownUserTexts(() => {
      throw new Error('no tasks');
    });
    expect(scrubText('x Renew passport y')).toBe('x Renew passport y');
    setKnownUserTexts(null);
  });

  test.each([
    ['mail alice.b@example.org now', 'mail [email] now'],
    ['Authorization: Bearer abcd1234efgh', 'Authorization: [secret] [secret]'],
    ['with Bearer abcd1234efgh', 'with Bearer [secret]'],
    ['password=hunter2 ok', 'password=[secret] ok'],
    ['key sk-abcdefghijklmnop1234', 'key [secret]'],
    ['id ghp_' + 'a1'.repeat(18), 'id [secret]'],
    ['aws AKIAABCDEFGHIJKLMNOP', 'aws [secret]'],
    ['run 4f1c9a2b7d3e8f60a5b4c3d2e1f0a9b8c7', 'run [secret]'],
    ['at /home/bob/.config/x', 'at /home/~/.config/x'],
    ['img data:image/png;base64,AAAA', 'img data:[redacted]'],
    ["it's 'secret words' here", "it's '[redacted]' here"],
    ['call `renderRow()` or `drop the table`', 'call `renderRow()` or `[redacted]`'],
    ['\u201cCurly words\u201d', '\u201c[redacted]\u201d']
  ])('scrubText(%s)', (text, scrubbed) => expect(scrubText(text, [])).toBe(scrubbed));

  test('long texts are cut to 1,000 characters and an ellipsis', () => {
    const out = scrubText('a'.repeat(30000), []);
    expect(out).toBe('a'.repeat(1000) + '…');
    expect(scrubText('b'.repeat(30), []).length).toBeLessThanOrEqual(1000);
    expect(scrubText(42, [])).toBe('');
  });
});

describe('events', () => {
  test('breadcrumbs keep only requests and navigation, addresses scrubbed', () => {
    expect(scrubBreadcrumb({ category: 'console', message: 'Buy milk' })).toBeNull();
    expect(
      scrubBreadcrumb({
        category: 'fetch',
        type: 'http',
        level: 'info',
        timestamp: 1,
        message: 'x',
        data: { method: 'POST', status_code: 500, url: 'https://h.example/t/99?q=1', body: 'secret' }
      })
    ).toEqual({
      category: 'fetch',
      type: 'http',
      level: 'info',
      timestamp: 1,
      data: { method: 'POST', status_code: 500, url: 'https://h.example/t/:id' }
    });
  });

  test('an event is rebuilt from its allowed parts', () => {
    const event = scrubCrashEvent({
      event_id: 'e1',
      level: 'error',
      user: { id: 'u1', email: 'a@b.example', ip_address: '10.0.0.1' },
      tags: { surface: 'desktop', route: '/widget/42', account: 'u1' },
      extra: { state: 'private' },
      request: { url: 'vantu://localhost/?x=1', headers: { 'User-Agent': 'UA', Cookie: 'c=1' }, data: 'body' },
      message: 'Failed for mail me@home.example',
      exception: {
        values: [
          {
            type: 'TypeError',
            value: 'Could not read "Secret plans"',
            stacktrace: { frames: [{ filename: 'file:///home/carol/app.js', lineno: 3, vars: { a: 1 } }] }
          }
        ]
      },
      spans: [{ op: 'ui.click', description: 'x' }, { op: 'http.client', description: 'GET https://a.example/1', data: { 'server.address': 'a.example', 'http.response.status_code': 200 } }]
    });
    expect(event).toEqual({
      event_id: 'e1',
      level: 'error',
      user: { ip_address: '0.0.0.0' },
      sdk: { settings: { infer_ip: 'never' } },
      tags: { surface: 'desktop', route: '/widget/:id' },
      contexts: {},
      request: { url: 'vantu://localhost/', headers: { 'User-Agent': 'UA' } },
      message: 'Failed for mail [email]',
      exception: {
        values: [
          {
            type: 'TypeError',
            value: 'Could not read "[redacted]"',
            stacktrace: { frames: [{ filename: 'file:///home/~/app.js', lineno: 3 }] }
          }
        ]
      },
      spans: [{ op: 'http.client', description: 'GET https://a.example/:id', data: { 'http.response.status_code': 200 } }]
    });
  });
});

describe('start-up', () => {
  test('without an address nothing is asked of the back end', async () => {
    const invoke = vi.fn(() => Promise.resolve(true));
    const listen = vi.fn(() => Promise.resolve(() => Promise.resolve()));
    const loadClient = vi.fn();
    await startMonitoring({ address: '', invoke, listen, loadClient });
    await startMonitoring({ address: 'https://nope', invoke, listen, loadClient });
    expect(invoke).not.toHaveBeenCalled();
    expect(listen).not.toHaveBeenCalled();
    expect(loadClient).not.toHaveBeenCalled();
  });

  test('with an address the client starts when allowed and closes when switched off', async () => {
    let allowed = true;
    let onSettings;
    const invoke = vi.fn((name) => Promise.resolve(name === 'crash_reports_enabled' ? allowed : false));
    const listen = vi.fn((name, handler) => {
      onSettings = handler;
      return Promise.resolve(() => Promise.resolve());
    });
    const client = { init: vi.fn(), close: vi.fn(), captureException: vi.fn(), captureMessage: vi.fn() };
    const loadClient = vi.fn(() => Promise.resolve(client));
    await startMonitoring({ address: 'https://k1@ingest.example/7', invoke, listen, loadClient, path: '/' });
    expect(listen).toHaveBeenCalledWith('settings-changed', expect.any(Function));
    expect(client.init).toHaveBeenCalledOnce();
    const options = client.init.mock.calls[0][0];
    expect(options.release).toMatch(/^vantu-desktop@\d+\.\d+\.\d+$/);
    expect(options.initialScope.tags).toEqual({ surface: 'desktop', route: '/' });
    expect(options.beforeBreadcrumb({ category: 'ui.click' })).toBeNull();
    allowed = false;
    await onSettings();
    expect(client.close).toHaveBeenCalledOnce();
    expect(options.beforeSend({ message: 'x' })).toBeNull();
  });
});

describe('crash-report client', () => {
  const ADDRESS = 'https://k1@ingest.example/7';
  const posted = () => globalThis.fetch.mock.calls.map(([url, init]) => ({ url, init, lines: init.body.split('\n') }));

  afterEach(async () => {
    crashClient.close();
    // The instance a page's hooks loaded, when the modules were fresh.
    (await import('./crashClient.js')).close();
    vi.restoreAllMocks();
    vi.unstubAllEnvs();
    vi.unstubAllGlobals();
  });

  // The start and error hooks as a page runs them, each time with fresh
  // modules so that start-up runs again.
  async function startPage(address) {
    vi.resetModules();
    vi.stubEnv('VITE_CRASH_REPORT_ADDRESS', address);
    vi.stubGlobal('fetch', vi.fn(() => Promise.resolve(new Response(''))));
    vi.stubGlobal('location', { pathname: '/', href: 'vantu://localhost/?task=secret' });
    vi.stubGlobal('window', new EventTarget());
    const hooks = await import('../hooks.client.js');
    hooks.init();
    return hooks;
  }

  test('with an address an uncaught error reaches the service once, scrubbed', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const hooks = await startPage(ADDRESS);
    const error = new TypeError('Could not save "Buy oat milk" for alice@example.org');
    error.stack = [
      'TypeError: Could not save',
      'save@vantu://localhost/_app/immutable/chunks/a1b2.js:3:14',
      'global code@file:///home/alice/app.js:1:1'
    ].join('\n');
    // The hook and the page's error event both see the same error.
    await vi.waitFor(() => {
      hooks.handleError({ error });
      expect(globalThis.fetch).toHaveBeenCalled();
    });
    window.dispatchEvent(Object.assign(new Event('error'), { error }));
    await new Promise((done) => setTimeout(done, 0));
    expect(warn).not.toHaveBeenCalled();
    const [sent, ...more] = posted();
    expect(more).toEqual([]);
    expect(sent.url).toBe('https://ingest.example/api/7/envelope/');
    expect(sent.init.method).toBe('POST');
    expect(sent.init.headers['X-Sentry-Auth']).toMatch(/^Sentry sentry_version=7, sentry_key=k1, sentry_client=vantu-web\/\d+\.\d+\.\d+$/);
    expect(sent.init.headers['Content-Type']).toBe('application/x-sentry-envelope');
    const [header, item, payload, end] = sent.lines;
    const event = JSON.parse(payload);
    expect(JSON.parse(header).event_id).toBe(event.event_id);
    expect(JSON.parse(item)).toEqual({ type: 'event', length: new TextEncoder().encode(payload).length, content_type: 'application/json' });
    expect(end).toBe('');
    expect(event).toMatchObject({
      platform: 'javascript',
      level: 'error',
      environment: expect.any(String),
      user: { ip_address: '0.0.0.0' },
      tags: { surface: 'desktop', route: '/' },
      request: { url: 'vantu://localhost/' },
      exception: {
        values: [
          {
            type: 'TypeError',
            value: 'Could not save "[redacted]" for [email]',
            mechanism: { type: 'generic', handled: true },
            stacktrace: {
              frames: [
                { function: 'global code', filename: 'file:///home/~/app.js', lineno: 1, colno: 1 },
                { function: 'save', filename: 'vantu://localhost/_app/immutable/chunks/a1b2.js', lineno: 3, colno: 14 }
              ]
            }
          }
        ]
      }
    });
    expect(event.event_id).toMatch(/^[0-9a-f]{32}$/);
    expect(event.release).toMatch(/^vantu-desktop@/);
  });

  test('without an address the client is never loaded and nothing is sent', async () => {
    const { invokeCommand } = await import('$lib/bridge.js');
    invokeCommand.mockClear();
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const hooks = await startPage('');
    hooks.handleError({ error: new Error('x') });
    await new Promise((done) => setTimeout(done, 0));
    expect(invokeCommand.mock.calls.map(([name]) => name)).toEqual(['get_settings']);
    expect(globalThis.fetch).not.toHaveBeenCalled();
  });

  test.each([
    ['a send hook that drops the event', (client) => client.captureException(new Error('x')), { beforeSend: () => null }],
    ['a closed client', (client) => (client.close(), client.captureMessage('x')), {}],
    ['an address of another form', (client) => client.captureException(new Error('x')), { dsn: 'https://k1@ingest.example/7/x' }]
  ])('nothing is sent with %s', (_, act, settings) => {
    vi.stubGlobal('fetch', vi.fn(() => Promise.resolve(new Response(''))));
    crashClient.init({ dsn: ADDRESS, ...settings });
    act(crashClient);
    return new Promise((done) => setTimeout(done, 0)).then(() => expect(globalThis.fetch).not.toHaveBeenCalled());
  });

  test('an unhandled rejection and a message with its tags are sent; a failing post stays silent', async () => {
    vi.stubGlobal('window', new EventTarget());
    vi.stubGlobal('fetch', vi.fn(() => Promise.reject(new TypeError('offline'))));
    crashClient.init({ dsn: ADDRESS, integrations: ['globalHandlers'], initialScope: { tags: { surface: 'desktop' } } });
    window.dispatchEvent(Object.assign(new Event('unhandledrejection'), { reason: new RangeError('bad', { cause: new Error('root') }) }));
    crashClient.captureMessage('hello', { tags: { sentry_test: '1' } });
    await new Promise((done) => setTimeout(done, 0));
    const [rejection, message] = posted().map(({ lines }) => JSON.parse(lines[2]));
    expect(rejection.exception.values.map((v) => [v.type, v.value, v.mechanism.type])).toEqual([
      ['Error', 'root', 'chained'],
      ['RangeError', 'bad', 'onunhandledrejection']
    ]);
    expect(message).toMatchObject({ level: 'info', message: 'hello', tags: { surface: 'desktop', sentry_test: '1' } });
  });
});
