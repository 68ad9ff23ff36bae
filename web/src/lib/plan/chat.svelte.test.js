// @vitest-environment jsdom
import { flushSync, mount, unmount } from 'svelte';
import { afterEach, expect, test, vi } from 'vitest';

const bridge = vi.hoisted(() => ({ answers: {}, calls: [] }));
vi.mock('../bridge.js', () => ({
  invokeCommand: vi.fn(async (name, args) => {
    bridge.calls.push([name, args]);
    const answer = bridge.answers[name];
    return typeof answer === 'function' ? answer(args) : (answer ?? null);
  }),
  listenEvent: vi.fn(async () => async () => {})
}));

const { default: PlanChat } = await import('./PlanChat.svelte');

const settle = async () => {
  for (let i = 0; i < 20; i++) await new Promise((resolve) => setTimeout(resolve, 0));
  flushSync();
};

let mounted = null;
afterEach(() => {
  if (mounted) {
    unmount(mounted[0]);
    mounted[1].remove();
  }
  mounted = null;
});

test('a task link opens the task instead of being followed; agent-made tasks get their tag once', async () => {
  bridge.answers.plan_messages = [
    { role: 'user', body: 'Plan my morning', created_at: '2025-03-05T08:00:00Z' },
    { role: 'assistant', body: '- 09:00-09:45 · Fix flaky login test\n- 10:00-10:30 · Write notes', created_at: '2025-03-05T08:00:01Z' }
  ];
  const onOpen = vi.fn();
  const tasks = [
    { id: 't1', title: 'Fix flaky login test', origin: 'mcp' },
    { id: 't2', title: 'Write notes', origin: 'manual' }
  ];
  const target = document.createElement('div');
  document.body.append(target);
  mounted = [mount(PlanChat, { target, props: { tasks, onOpen } }), target];
  await settle();
  const links = [...target.querySelectorAll('.assistant a')];
  expect(links.map((a) => a.getAttribute('href'))).toEqual(['#task-t1', '#task-t2']);
  expect(target.querySelectorAll('.agent-tag')).toHaveLength(1);
  expect(links[0].nextElementSibling?.textContent).toBe('agent');
  const click = new MouseEvent('click', { bubbles: true, cancelable: true });
  links[0].dispatchEvent(click);
  expect(click.defaultPrevented).toBe(true);
  expect(onOpen).toHaveBeenCalledWith('t1');
  expect(target.textContent).toContain('2 messages today');
});

// An answer without words (a question asked the capture's way, an answer
// of another shape) has nothing for the thread: the user is told, and what
// they typed stays in the box for another try.
test.each([
  ['an empty reply', { reply: '', summary: null, applied: 0, ms: 5, agents_left_out: 0 }],
  ['a blank reply', { reply: ' \n ', summary: 'Asked which day', applied: 0, ms: 5, agents_left_out: 0 }],
  ['no reply at all', { summary: 'Which day should the dentist be booked for?', applied: 0 }],
  ['no answer', null]
])('a send answered with %s is a failure that keeps the draft', async (_, answer) => {
  const { NOTHING_TO_SHOW } = await import('./plan.js');
  bridge.answers.plan_messages = [];
  bridge.answers.plan_send = answer;
  const target = document.createElement('div');
  document.body.append(target);
  mounted = [mount(PlanChat, { target, props: {} }), target];
  await settle();
  const box = target.querySelector('textarea');
  box.value = 'book the dentist';
  box.dispatchEvent(new Event('input', { bubbles: true }));
  flushSync();
  box.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
  await settle();
  expect(bridge.calls).toContainEqual(['plan_send', { text: 'book the dentist', includeAgents: false }]);
  expect(target.querySelector('.foot .err-note')?.textContent).toBe(NOTHING_TO_SHOW);
  expect(box.value).toBe('book the dentist');
  expect(target.querySelectorAll('.assistant')).toHaveLength(0);
});
