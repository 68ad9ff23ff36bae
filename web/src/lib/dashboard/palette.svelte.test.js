// @vitest-environment jsdom
import { flushSync, mount, unmount } from 'svelte';
import { expect, test, vi } from 'vitest';
import TaskPalette from './TaskPalette.svelte';
import { DeskState, PART_ABOVE } from './desk.svelte.js';

const deferred = () => {
  let resolve;
  const promise = new Promise((a) => (resolve = a));
  return { promise, resolve };
};
const row = (i) => ({ id: `t${String(i).padStart(5, '0')}`, project_id: 'big', title: `bulk task ${i}`, status: 'open', created_at: '2025-03-01 10:00:00' });
const page = (from, to, next) => {
  const tasks = [];
  for (let i = from; i < to; i++) tasks.push(row(i));
  return { mark: 'm1', whole: false, tasks, order: tasks.map((_, i) => from + i), removed: [], next };
};

test('while the list loads the add row says the search is partial, and a task is listed once its page lands', async () => {
  const second = deferred();
  const third = deferred();
  const desk = new DeskState({
    invoke: async (name, { first, since, after, limit } = {}) => {
      if (name === 'list_projects') return [{ id: 'big', open_count: PART_ABOVE + 1 }];
      if (name === 'list_folders') return [];
      if (first) return { ...page(0, 3, null), mark: null };
      if (limit) return after === undefined ? page(0, 10, 't00009') : after === 't00009' ? second.promise : third.promise;
      if (since) return { mark: 'm2', whole: false, tasks: [], order: [], removed: [] };
      return null;
    }
  });
  desk.selectedProjectId = 'big';
  const target = document.createElement('div');
  document.body.append(target);
  const view = mount(TaskPalette, { target, props: { desk, onClose: () => {} } });
  try {
    const input = target.querySelector('input');
    const loading = desk.reloadLists();
    input.value = 'bulk task 13';
    input.dispatchEvent(new Event('input', { bubbles: true }));
    flushSync();
    const options = () => [...target.querySelectorAll('[role="option"]')].map((o) => o.textContent.replace(/\s+/g, ' ').trim());
    // Before the first answer nothing is searched yet either.
    expect(options()).toEqual(['+ Add "bulk task 13" Still loading your tasks: not every task is searched yet']);
    await vi.waitFor(() => expect(desk.partial).toBe(true));
    flushSync();
    expect(options()).toEqual(['+ Add "bulk task 13" Still loading your tasks: not every task is searched yet']);
    // The add row is still the highlighted one: Enter there sends the words, as ever.
    expect(target.querySelector('[aria-selected="true"]').classList.contains('add')).toBe(true);

    second.resolve(page(10, 20, 't00019'));
    await vi.waitFor(() => expect(options()).toHaveLength(2));
    expect(options()[0]).toBe('bulk task 13 Untitled project');
    expect(desk.partial).toBe(true);

    third.resolve(page(20, 30, null));
    await loading;
    // As the page does once its first load ended.
    desk.firstLoadPending = false;
    flushSync();
    expect(options()).toEqual(['bulk task 13 Untitled project', '+ Add "bulk task 13" Sends it to the organizer, like speaking would']);
  } finally {
    unmount(view);
    target.remove();
  }
});
