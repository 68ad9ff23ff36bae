// @vitest-environment jsdom
import { flushSync, mount, unmount } from 'svelte';
import { afterEach, expect, test, vi } from 'vitest';

vi.mock('../bridge.js', () => ({ invokeCommand: vi.fn(async () => null), listenEvent: vi.fn(async () => async () => {}) }));

const { default: ConnectionsSection } = await import('./ConnectionsSection.svelte');
const { initialPageState } = await import('./page.js');

let view = null;
afterEach(() => {
  if (view) unmount(view);
  view = null;
  document.body.innerHTML = '';
});

// The AI tools card before a key is made: the address only when an assistant could reach it.
test.each([
  ['https://sync.example.com/mcp', 'The URL is https://sync.example.com/mcp. A key is shown once when you make it, so have somewhere to paste it ready.'],
  ['http://127.0.0.1:8787/mcp', 'The URL is http://127.0.0.1:8787/mcp. A key is shown once when you make it, so have somewhere to paste it ready.'],
  ['/mcp', 'A key is shown once when you make it, so have somewhere to paste it ready.'],
  ['', 'A key is shown once when you make it, so have somewhere to paste it ready.']
])('the AI tools card with the endpoint %j', (endpoint, hint) => {
  const pg = initialPageState('2026-01-05');
  pg.mcpEndpoint = endpoint;
  view = mount(ConnectionsSection, { target: document.body, props: { pg } });
  flushSync();
  const card = [...document.querySelectorAll('section')].find((s) => s.querySelector('h3')?.textContent === 'AI tools');
  const texts = [...card.querySelectorAll('p.hint')].map((p) => p.textContent.replace(/\s+/g, ' ').trim());
  expect(texts.at(-1)).toBe(hint);
});
