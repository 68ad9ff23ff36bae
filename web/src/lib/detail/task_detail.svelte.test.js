// @vitest-environment jsdom
import { flushSync, mount, unmount } from 'svelte';
import { afterEach, expect, test, vi } from 'vitest';

const bridge = vi.hoisted(() => ({ calls: [] }));
vi.mock('../bridge.js', () => ({
  invokeCommand: vi.fn(async (name, args) => {
    bridge.calls.push([name, args]);
    return name === 'list_projects' ? [{ id: 'p1', name: 'Home', shared: false }] : name.startsWith('list_') ? [] : null;
  }),
  listenEvent: vi.fn(async () => async () => {})
}));

const { default: TaskDetail } = await import('./TaskDetail.svelte');
const { TASK_GONE } = await import('$lib/dashboard/desk.svelte.js');

const TASK = {
  id: 't1',
  project_id: 'p1',
  project_name: 'Home',
  title: 'Call Ana',
  details: 'Ask about Friday',
  priority: 'normal',
  status: 'open',
  due_date: '2025-03-05',
  due_time: '10:00',
  created_at: '2025-03-01 09:00:00',
  can_edit: true
};

const settle = async () => {
  for (let i = 0; i < 10; i++) await new Promise((resolve) => setTimeout(resolve, 0));
  flushSync();
};

let shown = null;
afterEach(() => {
  unmount(shown.view);
  shown.target.remove();
  bridge.calls.length = 0;
});

async function showDetail() {
  const props = $state({ task: TASK, gone: false, ownerUid: null, onClose: vi.fn() });
  const target = document.createElement('div');
  document.body.append(target);
  shown = { view: mount(TaskDetail, { target, props }), target };
  await settle();
  return { props, target };
}
const button = (target, text) => [...target.querySelectorAll('button')].find((b) => b.textContent.trim() === text);
const type = (field, text) => {
  field.value = text;
  field.dispatchEvent(new Event('input', { bubbles: true }));
  flushSync();
};
const writes = () => bridge.calls.filter(([name]) => /^(rename|move|set)_task/.test(name));

test("a save sends what the user typed, never a field another program changed since Edit", async () => {
  const { props, target } = await showDetail();
  button(target, 'Edit').click();
  await settle();
  type(target.querySelector('input.field'), 'Call Anna');
  // Another program's writes come back as a refreshed record of the open task.
  props.task = { ...TASK, due_date: '2025-04-01', due_time: '08:00', details: 'From the agent' };
  await settle();
  target.querySelector('form').requestSubmit();
  await settle();
  expect(writes()).toEqual([['rename_task', { taskId: 't1', title: 'Call Anna' }]]);
});

test.each([
  ['an edit form with a new title', 'edit'],
  ['a comment typed and not sent', 'comment']
])('the open task deleted elsewhere keeps %s, with the notice and no way to send', async (_, where) => {
  const { props, target } = await showDetail();
  if (where === 'edit') {
    button(target, 'Edit').click();
    await settle();
    type(target.querySelector('input.field'), 'Call Anna');
  } else {
    type(target.querySelector('textarea[aria-label="Add a comment"]'), 'Bring the form');
    expect(button(target, 'Comment').disabled).toBe(false);
  }
  props.gone = true;
  await settle();
  expect(props.onClose).not.toHaveBeenCalled();
  expect(target.textContent).toContain(TASK_GONE);
  if (where === 'edit') {
    expect(target.querySelector('input.field').value).toBe('Call Anna');
    expect(button(target, 'Save').disabled).toBe(true);
    target.querySelector('form').requestSubmit();
    await settle();
    expect(writes()).toEqual([]);
  } else {
    const box = target.querySelector('textarea[aria-label="Unsent comment draft"]');
    expect([box.value, box.readOnly, button(target, 'Comment')]).toEqual(['Bring the form', true, undefined]);
  }
});

test.each([
  ['in view', false],
  ['with the edit form open and untouched', true]
])('the open task deleted elsewhere with nothing typed closes the panel, %s', async (_, edit) => {
  const { props, target } = await showDetail();
  if (edit) {
    button(target, 'Edit').click();
    await settle();
  }
  props.gone = true;
  await settle();
  expect(props.onClose).toHaveBeenCalled();
});
