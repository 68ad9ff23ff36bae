// @vitest-environment jsdom
import { beforeEach, describe, expect, test } from 'vitest';
import { pastThreshold, projectDropTarget, taskDropTarget } from './drag.js';
import { DragControl } from './drag.svelte.js';

// A sidebar as the tree draws it: folder F1 holding A, then root B, C, D; an archived E.
beforeEach(() => {
  document.body.innerHTML = `
    <nav data-droparea><button id="view">Daily desk</button></nav>
    <div data-droparea id="tree">
      <button data-folderhdr="F1" id="f1">Clients</button>
      <button data-pid="A" data-fid="F1" id="a">A</button>
      <button data-pid="B" data-fid="" id="b"><span id="b-name">B</span></button>
      <button data-pid="C" data-fid="" id="c">C</button>
      <button data-pid="D" data-fid="" id="d">D</button>
      <button data-pid="E" data-fid="" data-archived id="e">E</button>
    </div>
    <p id="outside">elsewhere</p>`;
  // Every row is 30 px high, its top at 100.
  for (const el of document.querySelectorAll('button')) el.getBoundingClientRect = () => ({ top: 100, height: 30, bottom: 130 });
});

const at = (...ids) => ids.map((id) => document.getElementById(id));
const siblings = (folderId) => (folderId === 'F1' ? ['A'] : ['B', 'C', 'D']);

describe('where a project lands', () => {
  test.each([
    ['a folder row takes it at its end', ['f1'], 110, 'C', { folderId: 'F1', beforeId: null, barKey: 'f-F1' }],
    ['the upper half of a row: before it', ['b-name', 'b'], 105, 'D', { folderId: null, beforeId: 'B', barKey: 'b-B' }],
    ['the lower half: before the next one', ['b'], 125, 'D', { folderId: null, beforeId: 'C', barKey: 'b-C' }],
    ['the lower half of the row just above the dragged one: no move', ['b'], 125, 'C', null],
    ['the lower half of a list\'s last row: after it', ['a'], 125, 'C', { folderId: 'F1', beforeId: null, barKey: 'a-A' }],
    ['its own row: none', ['c'], 105, 'C', null],
    ['empty space of the tree: the end of the top level', ['tree'], 300, 'B', { folderId: null, beforeId: null, barKey: 'a-D' }],
    ['an archived row counts as the tree', ['e', 'tree'], 105, 'D', { folderId: null, beforeId: null, barKey: 'a-C' }],
    ['the view switcher too', ['view'], 20, 'B', { folderId: null, beforeId: null, barKey: 'a-D' }],
    ['outside the navigation: none', ['outside'], 500, 'B', null]
  ])('%s', (_, ids, y, dragged, target) => {
    expect(projectDropTarget(at(...ids), y, dragged, siblings)).toEqual(target);
  });
});

test('a task lands on another editable project only', () => {
  const task = { project_id: 'B' };
  const editable = (id) => id !== 'D';
  expect(taskDropTarget(at('c'), task, editable)).toBe('C');
  expect(taskDropTarget(at('b-name', 'b', 'tree'), task, editable)).toBe(null);
  expect(taskDropTarget(at('d'), task, editable)).toBe(null);
  expect(taskDropTarget(at('tree'), task, editable)).toBe(null);
});

test('a drag starts at 6 px from the press', () => {
  const start = { x: 100, y: 100 };
  expect(pastThreshold(start, 103, 104)).toBe(false);
  expect(pastThreshold(start, 103, 105.3)).toBe(true);
});

test('a reload that moves the row under a project drag moves its target with the mark', async () => {
  const calls = [];
  const invoke = async (name, args) => calls.push([name, args]);
  const project = (id, folder_id = null) => ({ id, name: id, folder_id, archived: false, can_edit: true });
  const desk = { projects: ['A', 'B', 'C', 'D'].map((id) => project(id, id === 'A' ? 'F1' : null)), folders: [{ id: 'F1', name: 'Clients' }], maker: 'all', tasks: [] };
  const actions = { moveProjectWithShareCheck: (folderId, projectId, name, move) => move() };
  const drag = new DragControl(desk, {}, actions, invoke);
  const [b, c] = at('b', 'c');
  // The pointer rests over the upper half of B's row.
  document.elementsFromPoint = () => [b];
  drag.press({ button: 0, target: c, currentTarget: c, clientX: 10, clientY: 160, pointerId: 1 }, 'project', 'C', 'C');
  const pointer = (type, y) => {
    const event = new MouseEvent(type, { clientX: 10, clientY: y });
    Object.defineProperty(event, 'pointerId', { value: 1 });
    window.dispatchEvent(event);
  };
  pointer('pointermove', 105);
  expect(drag.projectTarget).toEqual({ folderId: null, beforeId: 'B', barKey: 'b-B' });
  // Another program files B into the folder; the reload draws its row there, under the pointer still.
  desk.projects = desk.projects.map((p) => (p.id === 'B' ? project('B', 'F1') : p));
  b.setAttribute('data-fid', 'F1');
  drag.retarget();
  expect(drag.projectTarget).toEqual({ folderId: 'F1', beforeId: 'B', barKey: 'b-B' });
  pointer('pointerup', 105);
  await new Promise((resolve) => setTimeout(resolve, 0));
  expect(calls).toEqual([['place_project', { projectId: 'C', folderId: 'F1', before: 'B' }]]);
  delete document.elementsFromPoint;
});
