// @vitest-environment jsdom
import { flushSync, mount, unmount } from 'svelte';
import { afterEach, describe, expect, test, vi } from 'vitest';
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

// A desk whose matches another program can change under the open palette;
// each test's palette ends after it.
let shown = null;
afterEach(() => {
  shown?.end();
  shown = null;
});
function openPalette(tasks, invoke = vi.fn(async () => null)) {
  const desk = $state({ searchable: tasks, searchPartial: false, openTaskById: vi.fn() });
  const onClose = vi.fn();
  const target = document.createElement('div');
  document.body.append(target);
  const view = mount(TaskPalette, { target, props: { desk, onClose, invoke } });
  flushSync();
  const input = target.querySelector('input');
  const key = (name, at = document.activeElement) => {
    at.dispatchEvent(new KeyboardEvent('keydown', { key: name, bubbles: true, cancelable: true }));
    flushSync();
  };
  shown = {
    desk,
    onClose,
    invoke,
    input,
    key,
    type(text) {
      input.value = text;
      input.dispatchEvent(new Event('input', { bubbles: true }));
      flushSync();
    },
    reload(next) {
      desk.searchable = next;
      flushSync();
    },
    // What Enter in the field did: the tasks it opened and the commands it sent.
    enter() {
      const [opened, sent] = [desk.openTaskById.mock.calls.length, invoke.mock.calls.length];
      key('Enter', input);
      return {
        opened: desk.openTaskById.mock.calls.slice(opened).map(([id]) => id),
        sent: invoke.mock.calls.slice(sent).map(([name]) => name)
      };
    },
    highlighted: () => target.querySelector('[aria-selected="true"]')?.textContent.replace(/\s+/g, ' ').trim() ?? null,
    button: (name) => [...target.querySelectorAll('button')].find((b) => b.textContent.trim() === name),
    end() {
      unmount(view);
      target.remove();
    }
  };
  return shown;
}
const task = (id, title) => ({ id, title, project_id: 'p', project_name: 'Work', status: 'open' });
const board = task('board', 'Report to the board');
const write = task('write', 'Write report');
const opensWrite = { opened: ['write'], sent: [] };
const nothing = { opened: [], sent: [] };

describe('the highlight stays on the row the user chose while another program writes', () => {
  test.each([
    ['a better-ranked match deleted', [write]],
    ['a better-ranked match added', [task('annual', 'Report annual'), board, write]]
  ])('%s: Enter opens the highlighted task', (_, after) => {
    const p = openPalette([board, write]);
    p.type('report');
    p.key('ArrowDown');
    expect(p.highlighted()).toBe('Write report Work');
    p.reload(after);
    expect(p.highlighted()).toBe('Write report Work');
    expect(p.enter()).toEqual(opensWrite);
  });

  test('the highlighted task deleted goes to the first match, or with none left to no row', () => {
    const p = openPalette([board, write]);
    p.type('report');
    p.key('ArrowDown');
    p.reload([board]);
    expect(p.highlighted()).toBe('Report to the board Work');
    // It stays with that row when another row comes above it.
    p.reload([task('annual', 'Report annual'), board]);
    expect(p.highlighted()).toBe('Report to the board Work');
    p.reload([]);
    expect(p.highlighted()).toBeNull();
    expect(p.enter()).toEqual(nothing);
    // A match coming back does not take the highlight either.
    p.reload([write]);
    expect(p.highlighted()).toBeNull();
    p.key('ArrowDown');
    expect(p.highlighted()).toBe('Write report Work');
    p.reload([]);
    p.key('ArrowUp');
    expect(p.highlighted()).toBe('+ Add "report" Sends it to the organizer, like speaking would');
  });

  test.each([
    ['chosen', ['ArrowDown', 'ArrowDown']],
    ['never moved', []]
  ])('the only match deleted, %s: Enter sends nothing', (_, keys) => {
    const p = openPalette([board]);
    p.type('board');
    for (const key of keys) p.key(key);
    expect(p.highlighted()).toBe('Report to the board Work');
    p.reload([]);
    expect(p.highlighted()).toBeNull();
    expect(p.enter()).toEqual(nothing);
  });

  test('the add row, highlighted only as the first row, gives way to a match that arrives', () => {
    const p = openPalette([]);
    p.type('report');
    expect(p.highlighted()).toMatch(/^\+ Add "report"/);
    p.reload([write]);
    expect(p.highlighted()).toBe('Write report Work');
    expect(p.enter()).toEqual(opensWrite);
  });

  test('the add row the user chose stays chosen, and a change of the query goes back to the first row', () => {
    const p = openPalette([write]);
    p.type('report');
    p.key('ArrowUp');
    p.reload([board, write]);
    expect(p.highlighted()).toMatch(/^\+ Add "report"/);
    p.type('repor');
    expect(p.highlighted()).toBe('Report to the board Work');
  });

  test('only a pointer that moves highlights a row', () => {
    const p = openPalette([board, write]);
    p.type('report');
    const rows = () => [...document.querySelectorAll('[role="option"]')];
    const move = (row, x, y) => {
      row.dispatchEvent(new MouseEvent('pointermove', { bubbles: true, clientX: x, clientY: y }));
      flushSync();
    };
    move(rows()[1], 10, 40);
    expect(p.highlighted()).toBe('Write report Work');
    // A reload draws another row under the resting pointer.
    p.reload([task('annual', 'Report annual'), board, write]);
    move(rows()[1], 10, 40);
    expect(p.highlighted()).toBe('Write report Work');
    move(rows()[1], 10, 42);
    expect(p.highlighted()).toBe('Report to the board Work');
  });
});

describe('the consent question hiding gives the keyboard back to the field', () => {
  const consentNeeded = () => Promise.reject(new Error('AI_CONSENT_NEEDED'));
  test.each([
    ['Not now', [consentNeeded], ''],
    [
      'Agree and continue',
      [consentNeeded, async () => null, () => Promise.reject(new Error('Vantu is still working on your last capture.'))],
      'Vantu is still working on your last capture.'
    ]
  ])('%s', async (button, answers, error) => {
    const queue = [...answers];
    const p = openPalette([], vi.fn(() => queue.shift()()));
    p.type('buy oat milk');
    p.key('Enter', p.input);
    await vi.waitFor(() => expect(p.button('Not now')).toBeTruthy());
    p.button(button).focus();
    p.button(button).click();
    await vi.waitFor(() => expect(p.invoke).toHaveBeenCalledTimes(answers.length));
    await vi.waitFor(() => expect(p.button('Not now')).toBeUndefined());
    flushSync();
    expect(document.activeElement).toBe(p.input);
    expect(document.querySelector('[role="alert"]')?.textContent ?? '').toBe(error);
    p.key('Escape');
    expect(p.onClose).toHaveBeenCalled();
  });

  test('the add row clicked and disabled by the question gives the keyboard to the field', async () => {
    const p = openPalette([], vi.fn(consentNeeded));
    p.type('buy oat milk');
    const add = document.querySelector('[role="option"]');
    add.focus();
    add.click();
    await vi.waitFor(() => expect(p.button('Not now')).toBeTruthy());
    flushSync();
    expect(document.activeElement).toBe(p.input);
  });
});
