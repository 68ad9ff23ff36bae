// @vitest-environment jsdom
import { flushSync, mount, unmount } from 'svelte';
import { afterEach, expect, test, vi } from 'vitest';

const bridge = vi.hoisted(() => ({ handlers: {}, answer: null }));
vi.mock('../bridge.js', () => ({
  invokeCommand: vi.fn(
    (name) =>
      new Promise((resolve, reject) => {
        if (name === 'set_api_key') bridge.answer = { resolve, reject };
        else resolve(null);
      })
  ),
  listenEvent: vi.fn(async (name, handler) => {
    bridge.handlers[name] = handler;
    return async () => delete bridge.handlers[name];
  })
}));

const { default: KeyCard } = await import('./KeyCard.svelte');

let view = null;
afterEach(() => {
  if (view) unmount(view);
  view = null;
  document.body.innerHTML = '';
});

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
const note = () => document.querySelector('[data-testid="key-prompt-wait"]');

test('a save that waits for the system keyring prompt says so until the save ends', async () => {
  const pg = $state({
    keyStatus: { configured: false, source: 'missing', stored: false },
    keyError: '',
    keyMessage: '',
    keyInput: '',
    keySaving: false
  });
  view = mount(KeyCard, { target: document.body, props: { pg } });
  await settle();
  // A prompt for something else, with no save running, says nothing here.
  bridge.handlers['keychain-prompt']({ event: 'keychain-prompt', payload: {} });
  flushSync();
  expect(note()).toBeNull();

  pg.keyInput = 'sk-or-v1-new';
  flushSync();
  document.querySelector('button.btn').click();
  flushSync();
  expect(document.querySelector('button.btn').textContent).toBe('Saving...');
  expect(note()).toBeNull();
  bridge.handlers['keychain-prompt']({ event: 'keychain-prompt', payload: {} });
  flushSync();
  expect(note()?.textContent.trim()).toBe(
    "Waiting for the system's keyring prompt - answer it to finish saving the key."
  );

  bridge.answer.resolve({ configured: true, source: 'keychain', stored: true });
  await settle();
  flushSync();
  expect(note()).toBeNull();
  expect(pg.keyMessage).toMatch(/^Saved to /);
});

test('a save that fails shows why, and the pill keeps what the status said', async () => {
  const pg = $state({
    keyStatus: { configured: false, source: 'missing', stored: false },
    keyError: '',
    keyActionError: '',
    keyMessage: '',
    keyInput: 'sk-or-v1-new',
    keySaving: false
  });
  view = mount(KeyCard, { target: document.body, props: { pg } });
  await settle();
  document.querySelector('button.btn').click();
  flushSync();
  const why = 'keychain write: Couldn\'t access platform secure storage: the prompt was dismissed';
  bridge.answer.reject(why);
  await settle();
  flushSync();
  expect(document.querySelector('[role="alert"]')?.textContent).toBe(why);
  expect(document.querySelector('[data-testid="key-pill"]')?.textContent).toBe('Not set');
});
