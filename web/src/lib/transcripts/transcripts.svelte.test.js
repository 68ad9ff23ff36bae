// @vitest-environment jsdom
import { flushSync, mount, unmount } from 'svelte';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';

const bridge = vi.hoisted(() => ({ answers: {}, calls: [] }));
vi.mock('../bridge.js', async () => ({
  invokeCommand: (await import('../test_bridge.js')).fakeInvokeCommand(bridge),
  listenEvent: vi.fn(async () => async () => {})
}));

const { default: TranscriptsView } = await import('./TranscriptsView.svelte');
const { TranscriptHistory } = await import('./history.svelte.js');

const entry = (i, extra = {}) => ({
  id: `c${i}`,
  created_at: `2025-03-04 09:${String(i % 60).padStart(2, '0')}:00`,
  transcript: `words ${i}`,
  is_local: true,
  has_audio: true,
  sync_state: 'local_only',
  actions_json: '[{"type":"create_project","name":"Home"}]',
  result_lines: [],
  can_undo: true,
  can_edit: true,
  can_rerun: false,
  can_retry_audio: true,
  ...extra
});

const settle = async () => {
  for (let i = 0; i < 20; i++) await new Promise((resolve) => setTimeout(resolve, 0));
  flushSync();
};

// A command whose answer the test gives later.
function deferred() {
  let resolve, reject;
  const promise = new Promise((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
}

function historyWith(answers) {
  const calls = [];
  const invoke = async (name, args) => {
    calls.push([name, args]);
    const answer = answers[name];
    const value = typeof answer === 'function' ? answer(args) : answer;
    if (value instanceof Error) throw value.message;
    return value ?? null;
  };
  const players = [];
  const audio = (url) => {
    const player = { url, paused: true, play: vi.fn(async () => void (player.paused = false)), pause: vi.fn(() => (player.paused = true)) };
    players.push(player);
    return player;
  };
  const history = new TranscriptHistory({ invoke, audio, clipboard: async () => {} });
  return { history, calls, players };
}

describe('the history state', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  test('only the newest load counts; an account change drops what was under way and starts afresh', async () => {
    const first = deferred();
    const undo = deferred();
    let n = 0;
    const { history } = historyWith({
      list_captures: () => (++n === 1 ? first.promise : [entry(2)]),
      undo_capture: () => undo.promise
    });
    history.followAccount('u1');
    const older = history.load();
    await history.load();
    first.resolve([entry(1)]);
    await older;
    expect(history.entries.map((e) => e.id)).toEqual(['c2']);

    const target = history.entries[0];
    history.undo(target);
    const undoing = history.undo(target);
    expect(history.busyId).toBe('c2');
    history.followAccount('u2');
    expect(history.entries).toEqual([]);
    expect(history.loading).toBe(true);
    undo.resolve({ tasks_deleted: ['x'] });
    await undoing;
    expect(history.rowNotes).toEqual({});
    expect(history.busyId).toBeNull();
  });

  test('an entry whose transcript changed since the list was drawn is left alone', async () => {
    const { history, calls } = historyWith({ list_captures: [entry(1)] });
    history.followAccount(null);
    await history.load();
    await history.rerun({ ...history.entries[0], can_rerun: true, transcript: 'older words' });
    history.startEdit({ ...history.entries[0], transcript: 'older words' });
    expect(calls.filter(([n]) => n === 'rerun_capture_ai')).toEqual([]);
    expect(history.editingId).toBeNull();
  });

  test('one player at a time; a late audio answer for a superseded play is dropped; notes go after 6000 ms', async () => {
    const slow = deferred();
    const { history, players } = historyWith({
      list_captures: [entry(1), entry(2)],
      get_capture_audio: ({ captureId }) => (captureId === 'c1' ? slow.promise : 'data:audio/wav;base64,BB')
    });
    history.followAccount(null);
    await history.load();
    const [a, b] = history.entries;
    const late = history.togglePlay(a);
    await history.togglePlay(b);
    slow.resolve('data:audio/wav;base64,AA');
    await late;
    expect(players.map((p) => p.url)).toEqual(['data:audio/wav;base64,BB']);
    expect(history.playingId).toBe('c2');
    await history.togglePlay(b);
    expect(players[0].pause).toHaveBeenCalled();
    expect(history.playingId).toBeNull();

    history.showRowNote('c1', 'ok', 'Copied');
    vi.advanceTimersByTime(5999);
    expect(history.rowNotes.c1?.text).toBe('Copied');
    vi.advanceTimersByTime(1);
    expect(history.rowNotes.c1).toBeUndefined();
  });

  test('edits: blanks only close the editor; a failed save keeps it open with the error', async () => {
    const { history, calls } = historyWith({ list_captures: [entry(1)], edit_capture_transcript: new Error('Transcript cannot be empty') });
    history.followAccount(null);
    await history.load();
    const e = history.entries[0];
    history.startEdit(e);
    history.editText = '  words 1 ';
    await history.saveEdit(e);
    expect(history.editingId).toBeNull();
    history.startEdit(e);
    history.editText = 'words one ';
    await history.saveEdit(e);
    expect(calls.filter(([n]) => n === 'edit_capture_transcript').map(([, a]) => a)).toEqual([
      { captureId: 'c1', text: 'words one ' }
    ]);
    expect(history.editingId).toBe('c1');
    expect(history.rowNotes.c1).toEqual({ kind: 'err', text: 'Transcript cannot be empty' });
  });

  test('an edit left as it opened sends nothing when the transcript changed elsewhere meanwhile', async () => {
    let stored = entry(1);
    const { history, calls } = historyWith({ list_captures: () => [stored] });
    history.followAccount(null);
    await history.load();
    history.startEdit(history.entries[0]);
    stored = entry(1, { transcript: 'words from the other device' });
    await history.load();
    await history.saveEdit(history.entries[0]);
    expect(calls.filter(([n]) => n === 'edit_capture_transcript')).toEqual([]);
    expect(history.editingId).toBeNull();
  });

  test('importing shows the import count, not "History refreshed."', async () => {
    const { history } = historyWith({
      list_captures: [],
      import_local_captures: 3,
      retry_capture_history_sync: { pending: 0, errors: [], local_only: 0 }
    });
    history.followAccount('u1');
    await history.syncHistory(true);
    expect(history.notice).toBe("3 local captures added to this account's sync queue.");
    await history.syncHistory(false);
    expect(history.notice).toBe('History refreshed.');
  });
});

describe('the view', () => {
  let mounted = [];
  beforeEach(() => {
    bridge.calls = [];
    bridge.answers = { list_tasks: [], capture_history_status: { pending: 2, errors: [{ message: 'bad' }], local_only: 1 } };
  });
  afterEach(() => {
    for (const [view, target] of mounted) {
      unmount(view);
      target.remove();
    }
    mounted = [];
  });
  function show(props) {
    const target = document.createElement('div');
    document.body.append(target);
    const view = mount(TranscriptsView, { target, props });
    mounted.push([view, target]);
    flushSync();
    return target;
  }
  // Entries from another device: the lightest cards.
  const received = (i) => entry(i, { is_local: false, has_audio: false, sync_state: 'received' });
  const more = (target) => [...target.querySelectorAll('button')].find((b) => b.textContent === 'Load earlier history');

  test.each([
    ['', []],
    ['https://vantu.example/privacy', ['https://vantu.example/privacy']]
  ])('privacy address %j: "Privacy policy" links to %j, never to nowhere', async (address, hrefs) => {
    vi.stubEnv('VITE_PRIVACY_URL', address);
    vi.resetModules();
    // The address is read once, when the module loads: load it afresh,
    // with the component runtime it was compiled against.
    const svelte = await import('svelte');
    const { default: View } = await import('./TranscriptsView.svelte');
    bridge.answers.list_captures = [];
    const target = document.createElement('div');
    document.body.append(target);
    const view = svelte.mount(View, { target, props: { accountUid: null } });
    try {
      for (let i = 0; i < 20; i++) await new Promise((resolve) => setTimeout(resolve, 0));
      svelte.flushSync();
      expect(target.textContent).toContain('Vantu can read it to operate the service.');
      expect(target.querySelector('a:not([href])')).toBeNull();
      const links = [...target.querySelectorAll('a')].filter((a) => a.textContent.includes('Privacy policy'));
      expect(links.map((a) => a.getAttribute('href'))).toEqual(hrefs);
    } finally {
      svelte.unmount(view);
      target.remove();
      vi.unstubAllEnvs();
      vi.resetModules();
    }
  });

  // Each child of a card's actions: a button by its label, the held place of
  // a gone Undo as "slot" when it is inert (no title, hidden, not focusable).
  const actionsOf = (card) =>
    [...card.querySelector('.actions').children].map((el) =>
      el.tagName === 'BUTTON'
        ? el.getAttribute('aria-label')
        : el.getAttribute('aria-hidden') === 'true' && !el.hasAttribute('title') && !el.hasAttribute('tabindex') && !el.textContent
          ? 'slot'
          : el.outerHTML
    );

  test('after Undo no other button slides under the pointer until it leaves the actions; then the row closes up', async () => {
    const undone = { undone_at: '2025-03-04 10:00:00' };
    const fresh = entry(1, { can_rerun: true });
    bridge.answers.list_captures = [fresh, entry(2, { ...undone, can_rerun: true })];
    bridge.answers.undo_capture = { tasks_deleted: ['t1'] };
    const props = $state({ accountUid: null, stamp: 1 });
    const target = show(props);
    await settle();
    const [card, older] = target.querySelectorAll('article.card');
    const actions = card.querySelector('.actions');
    const undo = card.querySelector('button[aria-label="Undo AI actions"]');
    const full = actionsOf(card);
    const closed = full.filter((label) => label !== 'Undo AI actions');
    const held = full.map((label) => (label === 'Undo AI actions' ? 'slot' : label));

    actions.dispatchEvent(new Event('pointerenter'));
    undo.click();
    flushSync();
    // Armed, "sure?" is wider than the icon; the second click keeps that width.
    Object.defineProperty(undo, 'offsetWidth', { value: 44 });
    undo.click();
    flushSync();
    expect(undo.style.minWidth).toBe('44px');
    bridge.answers.list_captures = [{ ...fresh, ...undone }, entry(2, { ...undone, can_rerun: true })];
    props.stamp = 2;
    await settle();
    expect(bridge.calls.filter(([n]) => n === 'undo_capture')).toEqual([['undo_capture', { captureId: 'c1' }]]);
    expect(card.textContent).toContain('Undone: deleted 1 created task');
    expect(actionsOf(card)).toEqual(held);
    expect(card.querySelector('.actions [aria-hidden="true"]:not(svg)').style.minWidth).toBe('44px');
    expect(card.querySelector('[title="Click again to undo what the AI did"]')).toBeNull();

    actions.dispatchEvent(new Event('pointerleave'));
    flushSync();
    expect(actionsOf(card)).toEqual(closed);
    // An entry shown already undone keeps no place for an Undo it never had.
    older.querySelector('.actions').dispatchEvent(new Event('pointerenter'));
    flushSync();
    expect(actionsOf(older)).toEqual(closed);
  });

  test.each([
    [200, true],
    [199, false]
  ])('%i entries: "Load earlier history" %s', { timeout: 30000 }, async (count, shown) => {
    bridge.answers.list_captures = Array.from({ length: count }, (_, i) => received(i));
    const target = show({ accountUid: null });
    await settle();
    expect(target.querySelectorAll('article.card')).toHaveLength(count);
    expect(!!more(target)).toBe(shown);
  });

  test('"Load earlier history" asks for 200 more; the status lines follow the sync status', { timeout: 30000 }, async () => {
    bridge.answers.list_captures = ({ limit }) => Array.from({ length: Math.min(limit, 250) }, (_, i) => received(i));
    const target = show({ accountUid: 'u1', accountEmail: 'me@example.com' });
    await settle();
    more(target).click();
    await settle();
    expect(bridge.calls.filter(([n]) => n === 'list_captures').map(([, a]) => a.limit)).toEqual([200, 400]);
    expect(target.querySelectorAll('article.card')).toHaveLength(250);
    const text = target.textContent;
    expect(text).toContain('2 changes waiting to sync.');
    expect(text).toContain('1 entry needs attention');
    expect(text).toContain("1 capture on this device isn't linked to an account. Import it into me@example.com");
    expect(text).not.toContain('Sign in from Account');
  });
});
