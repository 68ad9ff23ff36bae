import { describe, expect, test } from 'vitest';
import {
  blockGeometry,
  cellFit,
  cellItems,
  drawnBuckets,
  initialScroll,
  layoutTimedBlocks,
  monthGrid,
  monthTitle,
  moveAnchor,
  tasksOnDay,
  timelineBuckets,
  timelineDay,
  timelineOrder
} from './calendar.js';
import { dueBucket } from '$lib/dashboard/list.js';

const task = (id, due_time, extra = {}) => ({ id, due_date: '2025-03-05', due_time, status: 'open', ...extra });

describe('month arithmetic', () => {
  test.each([
    ['month', '2025-03-31', -1, '2025-02-28'],
    ['month', '2024-03-31', -1, '2024-02-29'],
    ['month', '2025-01-15', -1, '2024-12-15'],
    ['month', '2025-12-31', 1, '2026-01-31'],
    ['month', '2025-01-31', 1, '2025-02-28'],
    ['week', '2025-03-05', 1, '2025-03-12'],
    ['day', '2025-03-01', -1, '2025-02-28']
  ])('%s from %s by %i is %s', (mode, anchor, step, expected) => {
    expect(moveAnchor(mode, anchor, step)).toBe(expected);
  });

  test('the grid has 42 days from the Monday on or before the 1st', () => {
    const march = monthGrid('2025-03-31', '2025-03-05');
    expect(march).toHaveLength(42);
    expect(march[0]).toMatchObject({ date: '2025-02-24', outside: true });
    expect(march.find((c) => c.today).date).toBe('2025-03-05');
    expect(march.filter((c) => c.weekend).length).toBe(12);
    // September 2025 begins on a Monday: the grid starts on the 1st itself.
    const september = monthGrid('2025-09-10', '2025-03-05');
    expect(september[0]).toMatchObject({ date: '2025-09-01', outside: false, day: 1 });
    expect(september[41].date).toBe('2025-10-12');
    expect(monthTitle('2026-03-02')).toBe('March 2026');
  });

  test('a cell fits by its measured height, and shows "+N more" past it', () => {
    expect([cellFit(undefined), cellFit(0), cellFit(30), cellFit(81), cellFit(102)]).toEqual([3, 3, 1, 3, 4]);
    const five = ['a', 'b', 'c', 'd', 'e'];
    expect(cellItems(five, 3)).toEqual({ shown: ['a', 'b'], more: 3 });
    expect(cellItems(five, 5)).toEqual({ shown: five, more: 0 });
    expect(cellItems(five, 1)).toEqual({ shown: [], more: 5 });
  });

  test("a day's tasks sort by time with untimed ones last", () => {
    const list = [task('a', null), task('b', '14:00'), task('c', '09:00'), { id: 'd', due_date: '2025-03-06' }];
    expect(tasksOnDay(list, '2025-03-05').map((t) => t.id)).toEqual(['c', 'b', 'a']);
  });
});

describe('layoutTimedBlocks', () => {
  test('09:00 and 09:15 without estimates take two lanes; 09:30 takes the freed one; 10:00 starts alone', () => {
    const blocks = layoutTimedBlocks([task('d', '10:00'), task('c', '09:30'), task('b', '09:15'), task('a', '09:00')]);
    expect(blocks.map((b) => [b.task.id, b.lane, b.lanes])).toEqual([
      ['a', 0, 2],
      ['b', 1, 2],
      ['c', 0, 2],
      ['d', 0, 1]
    ]);
    expect(layoutTimedBlocks([task('c', '09:30')]).map((b) => [b.lane, b.lanes])).toEqual([[0, 1]]);
  });

  test('a freed lane is taken again inside one cluster', () => {
    const blocks = layoutTimedBlocks([
      task('a', '09:00', { estimate_minutes: 120 }),
      task('b', '09:10'),
      task('c', '09:45'),
      task('d', '10:00', { estimate_minutes: 90 })
    ]);
    expect(blocks.map((b) => [b.task.id, b.lane, b.lanes])).toEqual([
      ['a', 0, 3],
      ['b', 1, 3],
      ['c', 1, 3],
      ['d', 2, 3]
    ]);
  });

  test('23:50 with 60 minutes is cut at midnight and drawn 24 px high at the bottom', () => {
    const [block] = layoutTimedBlocks([task('late', '23:50', { estimate_minutes: 60 })]);
    expect(block.end).toBe(1440);
    expect(blockGeometry(block)).toMatchObject({ top: 24 * 52 - 24, height: 24 });
    const [wide] = layoutTimedBlocks([task('x', '10:00', { estimate_minutes: 90 })]);
    expect(blockGeometry({ ...wide, lane: 1, lanes: 2 })).toEqual({
      top: 520,
      height: 76,
      left: 'calc(50% + 2px)',
      width: 'calc(50% - 4px)'
    });
  });

  test('untimed tasks and bad times are not blocks; the grid scrolls to the hour before the first', () => {
    expect(layoutTimedBlocks([task('a', null), task('b', '25:00'), task('c', '9:00')])).toEqual([]);
    expect(initialScroll([task('a', '14:30'), task('b', '10:15')])).toBe(9 * 52 - 8);
    expect(initialScroll([task('a', null)])).toBe(7 * 52 - 8);
    expect(initialScroll([task('a', '00:30')])).toBe(0);
  });
});

test('the timeline keeps today and tomorrow when empty and sorts by due date', () => {
  const list = [
    { id: 'later', due_date: '2025-04-01', status: 'open' },
    { id: 'none', due_date: null, status: 'open' },
    { id: 'late', due_date: '2025-03-01', status: 'open' },
    { id: 'done', due_date: '2025-03-05', status: 'done' },
    { id: 'late2', due_date: '2025-02-01', status: 'open' }
  ];
  const buckets = timelineBuckets(timelineOrder(list), '2025-03-05', '08:00');
  expect(buckets.map((b) => [b.key, b.tasks.map((t) => t.id)])).toEqual([
    ['overdue', ['late2', 'late']],
    ['today', []],
    ['tomorrow', []],
    ['later', ['later']],
    ['none', ['none']]
  ]);
  expect(buckets[2].day).toBe('2025-03-06');
  expect([timelineDay('2025-03-05'), timelineDay('2025-03-09')]).toEqual(['WED 03-05', 'SUN 03-09']);
});

describe('drawnBuckets', () => {
  // 3 overdue, 2 today, 4 later, 1 without a date: a cut in each bucket and at each edge.
  const dated = [
    ...['2025-03-01', '2025-03-02', '2025-03-03'].map((d, i) => ({ id: `o${i}`, due_date: d, status: 'open' })),
    { id: 'd0', due_date: '2025-03-05', status: 'open' },
    { id: 'd1', due_date: '2025-03-05', status: 'open' },
    ...['2025-05-01', '2025-05-02', '2025-05-03', '2025-05-04'].map((d, i) => ({ id: `l${i}`, due_date: d, status: 'open' })),
    { id: 'n0', due_date: null, status: 'open' }
  ];
  const buckets = timelineBuckets(timelineOrder([...dated.slice(5), ...dated.slice(0, 5)]), '2025-03-05', '08:00');
  const order = buckets.flatMap((b) => b.tasks.map((t) => t.id));

  test.each([
    [1, [['overdue', 3, ['o0']], ['today', 2, []], ['tomorrow', 0, []]]],
    [2, [['overdue', 3, ['o0', 'o1']], ['today', 2, []], ['tomorrow', 0, []]]],
    [3, [['overdue', 3, ['o0', 'o1', 'o2']], ['today', 2, []], ['tomorrow', 0, []]]],
    [4, [['overdue', 3, ['o0', 'o1', 'o2']], ['today', 2, ['d0']], ['tomorrow', 0, []]]],
    [6, [['overdue', 3, ['o0', 'o1', 'o2']], ['today', 2, ['d0', 'd1']], ['tomorrow', 0, []], ['later', 4, ['l0']]]],
    [10, [['overdue', 3, ['o0', 'o1', 'o2']], ['today', 2, ['d0', 'd1']], ['tomorrow', 0, []], ['later', 4, ['l0', 'l1', 'l2', 'l3']], ['none', 1, ['n0']]]]
  ])('the first %i rows keep today and tomorrow and every count whole', (limit, expected) => {
    const drawn = drawnBuckets(buckets, limit);
    expect(drawn.map((b) => [b.key, b.count, b.tasks.map((t) => t.id)])).toEqual(expected);
    // What is drawn is always the head of the whole order: scrolling on reaches every task in turn.
    expect(drawn.flatMap((b) => b.tasks.map((t) => t.id))).toEqual(order.slice(0, limit));
  });

  test('a timeline of 100,000 tasks is bucketed once and drawn from its head', () => {
    const many = Array.from({ length: 100000 }, (_, i) => ({
      id: `t${i}`,
      status: i % 10 === 0 ? 'done' : 'open',
      due_date: i % 9 === 0 ? null : `2025-0${1 + (i % 6)}-${String(1 + (i % 28)).padStart(2, '0')}`
    }));
    const whole = timelineBuckets(timelineOrder(many), '2025-03-05', '08:00');
    const all = whole.flatMap((b) => b.tasks);
    expect(all.length).toBe(90000);
    // Due dates never go back, and each bucket holds exactly the tasks of its kind.
    expect(all.every((t, i) => i === 0 || (all[i - 1].due_date ?? '9999') <= (t.due_date ?? '9999'))).toBe(true);
    expect(whole.map((b) => b.key)).toEqual(['overdue', 'today', 'tomorrow', 'week', 'later', 'none']);
    expect(whole.every((b) => b.tasks.every((t) => dueBucket(t, '2025-03-05', '08:00') === b.key))).toBe(true);
    for (const limit of [60, 180, 89999, 90000]) {
      const drawn = drawnBuckets(whole, limit);
      expect(drawn.map((b) => b.count)).toEqual(whole.map((b) => b.tasks.length).filter((_, i) => i < drawn.length));
      expect(drawn.reduce((n, b) => n + b.tasks.length, 0)).toBe(limit);
    }
  });
});
