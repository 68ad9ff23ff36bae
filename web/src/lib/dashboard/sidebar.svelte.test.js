// @vitest-environment jsdom
import { flushSync, mount, unmount } from 'svelte';
import { afterEach, describe, expect, test, vi } from 'vitest';
import Sidebar from './Sidebar.svelte';
import { DeskState } from './desk.svelte.js';
import { DashboardUi } from './ui.svelte.js';
import { sidebarActions } from './sidebar.js';
import { DragControl } from '$lib/tasks/drag.svelte.js';

const HOME = { id: 'p1', name: 'Home', folder_id: null, archived: false, shared: false, can_edit: true, open_count: 0 };
const CLIENTS = { id: 'f1', name: 'Clients', archived: false, collapsed: false, shared: false };

const settle = async () => {
  for (let i = 0; i < 5; i++) await new Promise((resolve) => setTimeout(resolve, 0));
  flushSync();
};

let shown = null;
afterEach(() => {
  unmount(shown.view);
  shown.target.remove();
  shown.desk.dispose();
});

// The sidebar over a desk holding `projects` and one folder; every command is recorded.
function showSidebar(projects = [HOME]) {
  const calls = [];
  const invoke = vi.fn(async (name, args) => {
    calls.push([name, args]);
    return name === 'list_projects' || name === 'list_folders' ? [] : null;
  });
  const desk = new DeskState({ invoke });
  desk.projects = projects;
  desk.folders = [CLIENTS];
  const ui = new DashboardUi({ invoke });
  const actions = sidebarActions(desk, ui, invoke);
  const drag = new DragControl(desk, {}, actions, invoke);
  const target = document.createElement('div');
  document.body.append(target);
  const view = mount(Sidebar, { target, props: { desk, ui, actions, drag, onSelectProject: () => {}, onUpdate: () => {} } });
  shown = { view, target, desk };
  flushSync();
  const renames = () => calls.filter(([name]) => name.startsWith('rename_'));
  return { desk, target, renames };
}

const field = (target) => target.querySelector('input[aria-label^="Rename"]');
const type = async (input, text) => {
  input.value = text;
  input.dispatchEvent(new Event('input', { bubbles: true }));
  await settle();
};
const startRename = (target, name) => {
  const row = [...target.querySelectorAll('.row')].find((b) => b.querySelector('.name')?.textContent.trim() === name);
  row.dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));
  flushSync();
  return field(target);
};

describe('a rename the user left as it opened sends nothing when another program renamed the item', () => {
  test.each([
    ['project', 'Home', (desk) => (desk.projects = [{ ...HOME, name: 'Home and garden' }])],
    ['folder', 'Clients', (desk) => (desk.folders = [{ ...CLIENTS, name: 'Customers' }])]
  ])('%s', async (_, name, renamedElsewhere) => {
    const { desk, target, renames } = showSidebar();
    const input = startRename(target, name);
    renamedElsewhere(desk);
    flushSync();
    input.blur();
    await settle();
    expect(renames()).toEqual([]);
    expect(field(target)).toBeNull();
  });
});

test('a half-typed project rename ends when another program archives the project, and stays ended when it comes back', async () => {
  const { desk, target, renames } = showSidebar();
  await type(startRename(target, 'Home'), 'Home ren');
  desk.projects = [{ ...HOME, archived: true }];
  await settle();
  expect(field(target)).toBeNull();
  desk.projects = [HOME];
  await settle();
  expect(field(target)).toBeNull();
  expect(renames()).toEqual([]);
});

test('a half-typed project rename keeps its words and caret when another program files the project into a folder', async () => {
  const { desk, target, renames } = showSidebar();
  const input = startRename(target, 'Home');
  await type(input, 'Home ren');
  input.setSelectionRange(5, 5);
  input.dispatchEvent(new KeyboardEvent('keyup', { bubbles: true }));
  desk.projects = [{ ...HOME, folder_id: 'f1' }];
  await settle();
  const moved = field(target);
  expect(moved).not.toBeNull();
  expect(moved.closest('.nested')).not.toBeNull();
  expect([moved.value, moved.selectionStart, moved.selectionEnd]).toEqual(['Home ren', 5, 5]);
  expect(document.activeElement).toBe(moved);
  expect(renames()).toEqual([]);
});

test('a half-typed project rename filed into a closed folder stays drawn under that folder, alone, until it ends', async () => {
  const GARDEN = { ...HOME, id: 'p2', name: 'Garden', folder_id: 'f1' };
  const { desk, target, renames } = showSidebar([HOME, GARDEN]);
  desk.folders = [{ ...CLIENTS, collapsed: true }];
  flushSync();
  const input = startRename(target, 'Home');
  await type(input, 'Home ren');
  input.setSelectionRange(5, 5);
  input.dispatchEvent(new KeyboardEvent('keyup', { bubbles: true }));
  desk.projects = [{ ...HOME, folder_id: 'f1' }, GARDEN];
  await settle();
  const moved = field(target);
  expect(moved).not.toBeNull();
  expect([moved.value, moved.selectionStart, moved.selectionEnd]).toEqual(['Home ren', 5, 5]);
  expect(document.activeElement).toBe(moved);
  // Under the closed folder's row, with none of the folder's other projects.
  expect(moved.closest('.nested')).not.toBeNull();
  expect(moved.closest('.rename').previousElementSibling.getAttribute('aria-expanded')).toBe('false');
  expect(target.querySelector('[data-pid="p2"]')).toBeNull();
  expect(desk.folders[0].collapsed).toBe(true);
  expect(renames()).toEqual([]);

  // Escape ends it: the folder shows closed again.
  moved.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
  await settle();
  expect([field(target), target.querySelector('[data-pid="p1"]')]).toEqual([null, null]);
  expect(renames()).toEqual([]);
});
