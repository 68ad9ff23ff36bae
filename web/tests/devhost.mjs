// Starts the dev host on a temporary data folder and Debian's chromium for
// one test file, and ends both (and removes their folders) when it is done.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { isDeepStrictEqual } from 'node:util';
import { after, before } from 'node:test';
import { chromium } from 'playwright-core';

// `fakeServices`: the account's outside services run inside the host, so a
// sign-in goes through the program's real code. `now` (a Date) starts the
// program's clock there, to agree with a page's `page.clock`. `env` adds to
// the host's environment (a test's own fakes on the loopback).
export async function startDevHost({ fakeServices = false, now = null, env = {} } = {}) {
  const binary = process.env.VANTU_DEVHOST;
  if (!binary) throw new Error('VANTU_DEVHOST names no dev host binary');
  const dataDir = mkdtempSync(path.join(tmpdir(), 'vantu-devhost-'));
  // stdin stays open as a pipe: the host ends when this process does.
  // OpenRouter and Slack point at a closed port on the loopback unless the
  // test names its own fake: no test reaches the real ones.
  const args = ['--data-dir', dataDir];
  if (fakeServices) args.push('--fake-services');
  if (now) args.push('--now', String(Math.floor(now.getTime() / 1000)));
  const child = spawn(binary, args, {
    stdio: ['pipe', 'pipe', 'inherit'],
    env: {
      ...process.env,
      VANTU_OPENROUTER_URL: 'http://127.0.0.1:9',
      VANTU_SLACK_API_URL: 'http://127.0.0.1:9',
      ...env
    }
  });
  const lines = createInterface({ input: child.stdout });
  const seen = [];
  const waiters = [];
  const url = await new Promise((resolve, reject) => {
    child.once('exit', (code) => reject(new Error(`the dev host exited with ${code} before listening`)));
    lines.once('line', (line) => {
      const match = /^listening on (http:\/\/127\.0\.0\.1:\d+)$/.exec(line);
      if (match) resolve(match[1]);
      else reject(new Error(`unexpected first line: ${line}`));
    });
  });
  lines.on('line', (line) => {
    seen.push(line);
    for (const waiter of waiters.splice(0)) waiter();
  });

  return {
    url,
    dataDir,
    // How many lines the host has written so far.
    lineCount: () => seen.length,
    // Resolves once the host has written a line that `test` accepts, counting
    // from line `from` (0: the first).
    async waitForLine(test, from = 0) {
      for (;;) {
        const found = seen.slice(from).find(test);
        if (found !== undefined) return found;
        await new Promise((resolve) => waiters.push(resolve));
      }
    },
    async emit(event, payload) {
      const response = await fetch(`${url}/__fake/emit`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ event, payload })
      });
      if (response.status !== 204) throw new Error(`emit answered ${response.status}`);
    },
    // The IPC calls served so far: {command, args, window, ok, value}.
    async calls() {
      return (await fetch(`${url}/__fake/calls`)).json();
    },
    // POSTs `body` to /__fake/<name> and answers the value; a refusal throws.
    async fake(name, body) {
      const response = await fetch(`${url}/__fake/${name}`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(body)
      });
      const value = await response.json();
      if (!response.ok) throw new Error(`/__fake/${name} answered ${response.status}: ${JSON.stringify(value)}`);
      return value;
    },
    // Every later call of `command` answers `value`; without a value the
    // command runs again.
    answer(command, value) {
      return this.fake('answer', value === undefined ? { command } : { command, value });
    },
    // The calls of `command` served since the `from`-th call.
    async served(from, command) {
      return (await this.calls()).slice(from).filter((c) => c.command === command);
    },
    // Calls a command as a page would: {ok, value}.
    async invoke(command, args = {}) {
      const response = await fetch(`${url}/__ipc/${encodeURIComponent(command)}`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Vantu-Window': 'dashboard' },
        body: JSON.stringify(args)
      });
      return { ok: response.ok, value: await response.json() };
    },
    async stop() {
      const exited = new Promise((resolve) => child.once('exit', resolve));
      child.kill('SIGTERM');
      await exited;
      rmSync(dataDir, { recursive: true, force: true });
    }
  };
}

// The zone every page runs in, so that "today" is the same day everywhere.
export const TIME_ZONE = 'Europe/Berlin';

// A headless chromium on a new, empty profile folder; never a downloaded browser.
export async function startBrowser(options = {}) {
  const profile = mkdtempSync(path.join(tmpdir(), 'vantu-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    timezoneId: TIME_ZONE,
    ...options,
    args: [
      '--no-sandbox',
      '--autoplay-policy=no-user-gesture-required',
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run'
    ]
  });
  return {
    context,
    async stop() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    }
  };
}

// One dev host and one browser for the test file that calls this, started
// before its first test and ended after its last: `env.host`, `env.browser`.
export function useHostAndBrowser(hostOptions = {}) {
  const env = { host: null, browser: null };
  before(async () => {
    env.host = await startDevHost(hostOptions);
    env.browser = await startBrowser();
  });
  after(async () => {
    await env.browser?.stop();
    await env.host?.stop();
  });
  return env;
}

// Opens the dashboard with the page's clock fixed at `at` and waits for its
// first list load.
export async function openDashboardAt(env, at, { width = 1280, height = 820 } = {}) {
  const page = await env.browser.context.newPage();
  await page.clock.setFixedTime(new Date(at));
  await page.setViewportSize({ width, height });
  const loaded = page.waitForResponse((r) => r.url().endsWith('/__ipc/list_task_changes'));
  await page.goto(`${env.host.url}/`);
  await loaded;
  return page;
}

// Empties the host's store: every project (and its tasks), then every folder.
export async function clearStore(host) {
  for (const p of (await host.invoke('list_projects')).value) await host.invoke('delete_project', { projectId: p.id });
  for (const f of (await host.invoke('list_folders')).value) await host.invoke('delete_folder', { folderId: f.id });
}

/** Polls `check` every 50 ms until it answers something truthy, which it returns. */
export async function until(check, ms = 10000) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error('timed out waiting');
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

/**
 * Reads `read` every 50 ms until it equals `expected` (deeply; a RegExp: until
 * it matches), then asserts the last value read: what a page draws from
 * several answers is checked once it has drawn, not at the first read.
 */
export async function settles(read, expected, message = undefined, ms = 10000) {
  const fits = (value) => (expected instanceof RegExp ? expected.test(String(value)) : isDeepStrictEqual(value, expected));
  let value;
  const end = Date.now() + ms;
  for (;;) {
    value = await read();
    if (fits(value) || Date.now() > end) break;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  if (expected instanceof RegExp) assert.match(String(value), expected, message);
  else assert.deepEqual(value, expected, message);
}
