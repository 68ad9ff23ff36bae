import { describe, expect, test } from 'vitest';
import { TodoLists } from './lists.svelte.js';

const deferred = () => {
  let resolve;
  const promise = new Promise((r) => (resolve = r));
  return { promise, resolve };
};

// A small back end of lists in memory; `fail` names commands that refuse once.
function backEnd() {
  const lists = [
    { id: 'l1', name: 'Shopping', open_count: 1, total_count: 1, updated_at: '2' },
    { id: 'l2', name: 'Packing', open_count: 0, total_count: 0, updated_at: '1' }
  ];
  const fail = {};
  const calls = [];
  const invoke = async (name, args) => {
    calls.push([name, args]);
    if (fail[name]) {
      const text = fail[name];
      delete fail[name];
      throw text;
    }
    if (name === 'todo_lists') return lists.map((l) => ({ ...l }));
    if (name === 'todo_entries') return args.listId === 'l1' ? [{ id: 'e1', list_id: 'l1', body: 'milk', done: false, promoted_task_id: null }] : [];
    if (name === 'todo_delete_list') lists.splice(lists.findIndex((l) => l.id === args.listId), 1);
    if (name === 'todo_rename_list') lists.find((l) => l.id === args.listId).name = args.name;
    return null;
  };
  // Another program's write: the store changes, then the view reloads on its stamp.
  const elsewhere = async (change) => {
    change(lists);
    await todo.reload();
  };
  const todo = new TodoLists({ invoke });
  return { todo, invoke, calls, fail, elsewhere };
}

const sent = (calls, command) => calls.filter(([n]) => n === command).map(([, a]) => a);

test('a failed tick shows the error and puts the box back to the stored state', async () => {
  const { todo, fail } = backEnd();
  await todo.reload();
  expect(todo.chosenId).toBe('l1');
  const box = { checked: true };
  fail.todo_set_done = 'That line is gone';
  await todo.setDone(todo.entries[0], true, box);
  expect(box.checked).toBe(false);
  expect(todo.error).toBe('That line is gone');
  expect(todo.busy).toBe(false);
});

test('renaming: the same name with blanks closes without a command, a new one is sent as typed', async () => {
  const { todo, calls } = backEnd();
  await todo.reload();
  todo.startRename(todo.lists[0]);
  todo.renameText = '  Shopping ';
  await todo.commitRename();
  expect(todo.renamingId).toBeNull();
  todo.startRename(todo.lists[0]);
  todo.renameText = ' Groceries ';
  await todo.commitRename();
  expect(calls.filter(([n]) => n === 'todo_rename_list').map(([, a]) => a)).toEqual([{ listId: 'l1', name: ' Groceries ' }]);
  expect(todo.renamingId).toBeNull();
});

test('deleting the chosen list chooses the next first one, then none; an empty new name creates nothing', async () => {
  const { todo, calls } = backEnd();
  await todo.reload();
  await todo.deleteList();
  expect(todo.chosenId).toBe('l2');
  await todo.deleteList();
  expect(todo.chosenId).toBeNull();
  expect(todo.entries).toEqual([]);
  todo.toggleNew();
  todo.newName = '   ';
  await todo.createList();
  expect(todo.newOpen).toBe(true);
  expect(calls.some(([n]) => n === 'todo_create_list')).toBe(false);
});

test('lines typed while one is on its way go in after it, in order; a refused one comes back into the field', async () => {
  const { invoke, fail } = backEnd();
  let release;
  const held = new Promise((resolve) => (release = resolve));
  const sent = [];
  const todo = new TodoLists({
    invoke: async (name, args) => {
      if (name === 'todo_add_entry') {
        sent.push(args.body);
        if (args.body === 'eggs') await held;
      }
      return invoke(name, args);
    }
  });
  await todo.reload();
  todo.newLine = ' eggs ';
  const first = todo.addLine();
  expect(todo.newLine).toBe('');
  todo.newLine = 'bread';
  const second = todo.addLine();
  await new Promise((resolve) => setTimeout(resolve, 0));
  expect(sent).toEqual(['eggs']);
  expect(todo.busy).toBe(true);
  release();
  await Promise.all([first, second]);
  expect(sent).toEqual(['eggs', 'bread']);
  expect(todo.busy).toBe(false);

  fail.todo_add_entry = 'The list is gone';
  todo.newLine = 'butter';
  await todo.addLine();
  expect(todo.newLine).toBe('butter');
  expect(todo.error).toBe('The list is gone');
});

test('lists that come back after a newer request\'s are not shown', async () => {
  const { invoke } = backEnd();
  const stale = deferred();
  let first = true;
  const todo = new TodoLists({
    invoke: (name, args) => {
      if (name === 'todo_lists' && first) {
        first = false;
        return stale.promise;
      }
      return invoke(name, args);
    }
  });
  const late = todo.loadLists();
  await todo.loadLists();
  stale.resolve([]);
  await late;
  expect(todo.lists.map((l) => l.name)).toEqual(['Shopping', 'Packing']);
});

describe('the chosen list deleted by another program', () => {
  test('nothing else is chosen in its place, so "Delete list" deletes nothing', async () => {
    const { todo, calls, elsewhere } = backEnd();
    await todo.reload();
    await elsewhere((lists) => lists.splice(0, 1));
    expect([todo.chosenId, todo.chosen, todo.gone]).toEqual([null, null, 'Shopping']);
    expect(todo.goneNote).toBe('"Shopping" was deleted. Nothing else was chosen in its place.');
    await todo.deleteList();
    expect(sent(calls, 'todo_delete_list')).toEqual([]);
    expect(todo.lists.map((l) => l.name)).toEqual(['Packing']);
    // Still none after the next reload; the user's own choice ends the note.
    await todo.reload();
    expect(todo.chosenId).toBeNull();
    todo.choose('l2');
    expect([todo.chosenId, todo.gone]).toEqual(['l2', null]);
  });

  test('a line typed for it stays typed and goes to no list', async () => {
    const { todo, calls, elsewhere } = backEnd();
    await todo.reload();
    todo.newLine = 'wood screws';
    await elsewhere((lists) => lists.splice(0, 1));
    await todo.addLine();
    expect(sent(calls, 'todo_add_entry')).toEqual([]);
    expect(todo.newLine).toBe('wood screws');
  });
});

test("a rename left as it opened sends nothing, whatever another program named the list since", async () => {
  const { todo, calls, elsewhere } = backEnd();
  await todo.reload();
  todo.startRename(todo.lists[0]);
  await elsewhere((lists) => (lists[0].name = 'Groceries'));
  await todo.commitRename();
  expect(sent(calls, 'todo_rename_list')).toEqual([]);
  expect([todo.renamingId, todo.lists[0].name]).toEqual([null, 'Groceries']);
});

test("the user's own delete through a capture is told as a delete, not as another program's", async () => {
  const { todo, invoke } = backEnd();
  await todo.reload();
  // "delete the shopping list", confirmed: the capture deletes it in the back end, and the view reloads on its stamp.
  await invoke('todo_delete_list', { listId: 'l1' });
  await todo.reload();
  expect([todo.chosenId, todo.goneNote]).toEqual([null, '"Shopping" was deleted. Nothing else was chosen in its place.']);
  // Its own "Delete list" is no news: the next list is chosen and nothing is said.
  todo.choose('l2');
  await todo.deleteList();
  expect([todo.chosenId, todo.goneNote]).toEqual([null, '']);
});

test('a half-typed rename of a list deleted elsewhere ends and says so; one left as it opened ends quietly', async () => {
  const { todo, elsewhere } = backEnd();
  await todo.reload();
  todo.startRename(todo.lists[1]);
  todo.renameText = 'Packing for Rome';
  await elsewhere((lists) => lists.splice(1, 1));
  expect([todo.renamingId, todo.renameLost]).toEqual([null, '"Packing" was deleted. Your new name was not saved.']);
  todo.startRename(todo.lists[0]);
  expect(todo.renameLost).toBe('');
  await elsewhere((lists) => lists.splice(0, 1));
  expect([todo.renamingId, todo.renameLost]).toEqual([null, '']);
});
