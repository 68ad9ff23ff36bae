// @vitest-environment jsdom
import { flushSync, mount, unmount } from 'svelte';
import { afterEach, expect, it, vi } from 'vitest';

const bridge = vi.hoisted(() => ({ answers: {}, calls: [] }));
vi.mock('../bridge.js', async () => ({
  invokeCommand: (await import('../test_bridge.js')).fakeInvokeCommand(bridge)
}));
const { default: AccountDialog } = await import('./AccountDialog.svelte');

const settle = async () => {
  for (let i = 0; i < 20; i++) await new Promise((resolve) => setTimeout(resolve, 0));
  flushSync();
};
let view;
let target;
afterEach(() => {
  unmount(view);
  target.remove();
});

it('signs in, then saves the data under the UTC date and says how much', async () => {
  let signedIn = false;
  bridge.answers = {
    firebase_status: () => ({ signed_in: signedIn, configured: true, uid: signedIn ? 'u1' : null, email: signedIn ? 'me@example.com' : null }),
    firebase_sign_in: () => ((signedIn = true), { switched: true }),
    'plugin:dialog|save': '/tmp/out.json',
    export_account_to: 300
  };
  target = document.createElement('div');
  document.body.append(target);
  const onClose = vi.fn();
  view = mount(AccountDialog, { target, props: { onClose } });
  await settle();
  expect(target.querySelector('h2').textContent).toBe('Create your free account');
  expect(target.querySelector('.pill').textContent).toBe('Not signed in');
  expect(target.textContent).toContain('use them on your phone and computer.');
  // A click on the backdrop right after opening does not close it.
  const backdrop = target.querySelector('.backdrop');
  backdrop.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true }));
  backdrop.click();
  expect(onClose).not.toHaveBeenCalled();

  [...target.querySelectorAll('button')].find((b) => b.textContent === 'Continue with Google').click();
  await settle();
  expect(target.textContent).toContain('Signed in as me@example.com.');
  expect(target.textContent).toContain('Signed in as a different account.');
  [...target.querySelectorAll('button')].find((b) => b.textContent === 'Download my data...').click();
  await settle();
  const [, args] = bridge.calls.find(([name]) => name === 'plugin:dialog|save');
  expect(args.options.defaultPath).toBe(`vantu-export-${new Date().toISOString().slice(0, 10)}.json`);
  expect(args.options.filters).toEqual([{ name: 'JSON', extensions: ['json'] }]);
  expect(bridge.calls.find(([name]) => name === 'export_account_to')[1]).toEqual({ path: '/tmp/out.json' });
  expect(target.textContent).toContain('Saved 1 KB to /tmp/out.json.');
});

it('signed in, the account page opens in the browser, and a refusal shows', async () => {
  bridge.calls = [];
  bridge.answers = {
    firebase_status: { signed_in: true, configured: true, uid: 'u1', email: 'me@example.com' },
    open_account_page: null
  };
  target = document.createElement('div');
  document.body.append(target);
  view = mount(AccountDialog, { target, props: { onClose: () => {} } });
  await settle();
  const open = () => [...target.querySelectorAll('button')].find((b) => b.textContent === 'Open account page');
  open().click();
  await settle();
  expect(bridge.calls.filter(([name]) => name === 'open_account_page')).toEqual([['open_account_page', undefined]]);
  expect(target.querySelector('[role="alert"]')).toBeNull();

  bridge.answers.open_account_page = new Error('Could not open your browser: no opener on this desktop');
  open().click();
  await settle();
  expect(target.querySelector('[role="alert"]').textContent).toBe('Could not open your browser: no opener on this desktop');
});
