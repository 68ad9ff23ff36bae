import { describe, expect, test, vi } from 'vitest';
import {
  createRulesStore,
  createRulesSyncStatusCache,
  listenRuleEvents,
  orderRules,
  planRuleProposals,
  ruleStatusLine
} from './rulesStore.js';
import { createSpellingsStore } from './spellingsStore.js';

const NOW = '2026-03-02T09:00:00.000Z';

function rule(id, state, extra = {}) {
  return {
    id,
    instruction: `Rule ${id}`,
    state,
    revision: 1,
    created_at: '2026-03-01T00:00:00Z',
    updated_at: '2026-03-01T00:00:00Z',
    proposal_kind: state === 'pending' ? 'create' : null,
    target_rule_id: null,
    target_revision: null,
    ...extra
  };
}

const snapshotOf = (owner, rules, extra = {}) => ({ owner, rules, operations: [], effective: [], ready: true, ...extra });

function deferred() {
  let resolve;
  let reject;
  const promise = new Promise((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

// A rules back end over one list of rules per owner; `mutate` applies
// confirms and toggles so the store sees real answers.
function fakeRulesApi(rules = [], owner = 'local') {
  let ids = 0;
  const api = {
    rules,
    owner,
    snapshot: vi.fn(async () => snapshotOf(api.owner, structuredClone(api.rules))),
    mutate: vi.fn(async (_owner, mutation) => {
      if (mutation.kind === 'propose') {
        const created = rule(mutation.rule_id, 'pending', { instruction: mutation.instruction, proposal_kind: mutation.proposal_kind, target_rule_id: mutation.target_rule_id, target_revision: mutation.target_revision });
        api.rules.push(created);
        return [created];
      }
      const target = api.rules.find((r) => r.id === mutation.rule_id);
      if (mutation.kind === 'confirm') Object.assign(target, { state: 'active', revision: target.revision + 1 });
      if (mutation.kind === 'set_active') Object.assign(target, { state: mutation.active ? 'active' : 'inactive', revision: target.revision + 1 });
      return [structuredClone(target)];
    }),
    sync: vi.fn(async () => null),
    discard: vi.fn(async () => null),
    newId: vi.fn(() => `id${++ids}`)
  };
  return api;
}

describe('rules planning and wording', () => {
  test('a proposal is planned against the fresh rules, ignoring case and runs of blanks', () => {
    const active = rule('a', 'active', { instruction: 'Tag calls as phone' });
    const inactive = rule('b', 'inactive', { instruction: 'Put errands in Home', revision: 4 });
    const pending = rule('c', 'pending', { instruction: 'File bills under Money' });
    const fresh = snapshotOf('local', [active, inactive, pending]);
    const ids = ((n) => () => `n${++n}`)(0);
    expect(planRuleProposals(fresh, fresh, '  tag CALLS   as phone ', ids, NOW)).toMatchObject({ existing: [active], mutations: [] });
    expect(planRuleProposals(fresh, fresh, 'file bills under money', ids, NOW)).toMatchObject({ pending: [pending], mutations: [] });
    expect(planRuleProposals(fresh, fresh, 'PUT errands in home', ids, NOW).mutations).toEqual([
      {
        op_id: 'n1',
        rule_id: 'n2',
        expected_revision: 0,
        kind: 'propose',
        instruction: 'Put errands in Home',
        proposal_kind: 'reactivate',
        target_rule_id: 'b',
        target_revision: 4
      }
    ]);
    expect(() => planRuleProposals(fresh, snapshotOf('user:u1', []), 'x', ids, NOW)).toThrow('The account changed. Please try again.');
  });

  test('the rules list: pending, active, inactive; latest first; then by id', () => {
    const rules = [
      rule('z', 'inactive'),
      rule('b', 'active', { updated_at: '2026-03-01T00:00:00Z' }),
      rule('a', 'active', { updated_at: '2026-03-01T00:00:00Z' }),
      rule('c', 'active', { updated_at: '2026-03-02T00:00:00Z' }),
      rule('d', 'deleted'),
      rule('p', 'pending')
    ];
    expect(orderRules(rules).map((r) => r.id)).toEqual(['p', 'c', 'a', 'b', 'z']);
  });

  test('the status line of a rule', () => {
    const on = rule('a', 'active');
    const local = snapshotOf('local', [on]);
    expect(ruleStatusLine(local, on)).toBe('On for future captures.');
    expect(ruleStatusLine(local, rule('b', 'inactive'))).toBe('Off. Kept for later.');
    expect(ruleStatusLine(local, rule('c', 'pending'))).toBe('Awaiting your approval.');
    const account = snapshotOf('user:u1', [on]);
    expect(ruleStatusLine(account, on)).toBe('Waiting for sync before this rule applies.');
    expect(ruleStatusLine({ ...account, effective: [{ id: 'a', revision: 1 }] }, on)).toBe('On for future captures.');
    const queued = { ...local, operations: [{ op_id: 'o', affected_ids: ['b'], error: null }] };
    expect(ruleStatusLine(queued, rule('b', 'inactive'))).toBe('Waiting for sync.');
    const refused = { ...local, operations: [{ op_id: 'o', affected_ids: ['a'], error: { message: 'no' } }] };
    expect(ruleStatusLine(refused, on)).toBe('Needs review before it can apply.');
  });
});

describe('rules store', () => {
  test('adding: a new text is proposed, the same text again is already on and sends nothing', async () => {
    const api = fakeRulesApi([rule('a', 'active', { instruction: 'Tag calls as phone' })]);
    const store = createRulesStore(api, () => NOW);
    await store.activate('local');
    store.setDraft('Put errands in Home');
    await store.add();
    expect(store.getState()).toMatchObject({ note: 'Review and confirm the proposed rule below.', draft: '', busy: null });
    expect(api.mutate).toHaveBeenCalledTimes(1);
    expect(api.mutate.mock.calls[0][1]).toMatchObject({ kind: 'propose', proposal_kind: 'create', instruction: 'Put errands in Home' });

    store.setDraft('TAG calls  as   phone');
    await store.add();
    expect(store.getState().note).toBe('That rule is already on.');
    expect(api.mutate).toHaveBeenCalledTimes(1);
  });

  test('a retried confirm of the same revision sends the same op_id; a new owner forgets it', async () => {
    const api = fakeRulesApi([rule('p', 'pending')]);
    api.mutate.mockRejectedValueOnce('The sync service did not answer.');
    const store = createRulesStore(api, () => NOW);
    await store.activate('local');
    const pending = store.getState().snapshot.rules[0];
    await expect(store.decide(pending, 'confirm')).rejects.toBe('The sync service did not answer.');
    expect(store.getState()).toMatchObject({ error: 'The sync service did not answer.', busy: null });
    await store.decide(pending, 'confirm');
    expect(store.getState().note).toBe('Rule confirmed.');
    const [first, second] = api.mutate.mock.calls.map((c) => c[1].op_id);
    expect(second).toBe(first);

    api.rules = [rule('p', 'pending')];
    await store.activate('local');
    api.mutate.mockClear();
    await store.decide(store.getState().snapshot.rules[0], 'confirm');
    expect(api.mutate.mock.calls[0][1].op_id).not.toBe(first);
  });

  test('an edit whose rule another device deleted ends, saying so only when it held typed words', async () => {
    for (const [typed, note] of [
      ['Rule a, but only on weekdays', 'This rule was deleted. Your edit was not saved.'],
      ['Rule a', '']
    ]) {
      const api = fakeRulesApi([rule('a', 'active'), rule('b', 'active')]);
      const store = createRulesStore(api, () => NOW);
      await store.activate('local');
      store.beginEdit(store.getState().snapshot.rules[0]);
      store.setEdit(typed);
      api.rules = [rule('a', 'deleted'), rule('b', 'active')];
      await store.refresh();
      expect(store.getState()).toMatchObject({ editing: null, note });
    }
  });

  test('an answer that arrives after the account changed is dropped', async () => {
    const api = fakeRulesApi([rule('a', 'active')], 'user:old');
    const late = deferred();
    api.snapshot.mockImplementationOnce(() => late.promise);
    const store = createRulesStore(api, () => NOW);
    const first = store.activate('user:old');
    api.owner = 'user:new';
    await store.activate('user:new');
    late.resolve(snapshotOf('user:old', [rule('x', 'active')]));
    await first;
    expect(store.getState().snapshot.owner).toBe('user:new');
    expect(store.getState().snapshot.rules.map((r) => r.id)).toEqual(['a']);
  });

  test('an older refresh answering last does not overwrite a newer one', async () => {
    const api = fakeRulesApi([]);
    const store = createRulesStore(api, () => NOW);
    await store.activate('local');
    const older = deferred();
    api.snapshot.mockImplementationOnce(() => older.promise);
    const first = store.refresh();
    api.rules = [rule('new', 'active')];
    await store.refresh();
    older.resolve(snapshotOf('local', []));
    await first;
    expect(store.getState().snapshot.rules.map((r) => r.id)).toEqual(['new']);
  });

  test('a refresh for another owner clears the rules and asks to reopen', async () => {
    const api = fakeRulesApi([rule('a', 'active')]);
    const store = createRulesStore(api, () => NOW);
    await store.activate('local');
    api.owner = 'user:u2';
    await store.refresh();
    expect(store.getState()).toMatchObject({ snapshot: null, error: 'Your account changed. Reopen Settings to load its rules.' });
  });

  test('actions wait for a snapshot and for each other', async () => {
    const api = fakeRulesApi([rule('a', 'active')]);
    const store = createRulesStore(api, () => NOW);
    await expect(store.sync()).rejects.toThrow('Wait for your rules to load.');
    await store.activate('local');
    const slow = deferred();
    api.mutate.mockImplementationOnce(() => slow.promise);
    const toggling = store.toggle(store.getState().snapshot.rules[0], false);
    await expect(store.sync()).rejects.toThrow('Another rule change is still saving.');
    slow.resolve([]);
    await toggling;
    expect(store.getState().busy).toBe(null);
  });

  test('the sync status cache: unknown owners are idle, listeners hear each change', async () => {
    const cache = createRulesSyncStatusCache();
    expect(cache.get('user:u1')).toEqual({ syncing: false, error: null });
    const heard = [];
    cache.subscribe((owner) => heard.push(owner));
    const handlers = {};
    const stops = [];
    const listen = async (name, handler) => {
      handlers[name] = handler;
      const stop = vi.fn(async () => {});
      stops.push(stop);
      return stop;
    };
    const changed = vi.fn();
    const stop = await listenRuleEvents(changed, cache, listen);
    handlers['rules-sync-status']({ payload: { owner: 'user:u1', syncing: true, error: null } });
    handlers['rules-changed']({ payload: { owner: 'local' } });
    expect(cache.get('user:u1').syncing).toBe(true);
    expect(heard).toEqual(['user:u1']);
    expect(changed).toHaveBeenCalledWith('local');
    await stop();
    expect(stops.every((s) => s.mock.calls.length === 1)).toBe(true);
  });
});

describe('spellings store', () => {
  const list = (owner, spellings, extra = {}) => ({ owner, spellings, pending: 0, error: null, ...extra });
  const spelling = (id) => ({ id, heard: 'grow wave', written: 'Growave', context: '' });

  function fakeSpellingsApi(answer) {
    return {
      list: vi.fn(async () => answer()),
      forget: vi.fn(async () => null),
      sync: vi.fn(async () => answer())
    };
  }

  test('nothing is read while the account is unknown; forgetting removes the row at once', async () => {
    let rows = [spelling('s1'), spelling('s2')];
    const api = fakeSpellingsApi(() => list(null, rows));
    const store = createSpellingsStore(api);
    await store.activate(undefined);
    expect(api.list).not.toHaveBeenCalled();
    await store.activate(null);
    expect(store.getState().snapshot.spellings).toHaveLength(2);
    const forgotten = deferred();
    api.forget.mockImplementationOnce(() => forgotten.promise);
    const forgetting = store.forget('s1');
    expect(store.getState().busy).toBe('forget:s1');
    rows = [spelling('s2')];
    forgotten.resolve(null);
    await forgetting;
    expect(store.getState()).toMatchObject({ note: 'Spelling forgotten.', busy: null });
    expect(store.getState().snapshot.spellings.map((s) => s.id)).toEqual(['s2']);
  });

  test('a clean sync notes it; a later refresh with pending changes clears the note', async () => {
    let answer = list('u1', [], { pending: 0 });
    const api = fakeSpellingsApi(() => answer);
    const store = createSpellingsStore(api);
    await store.activate('u1');
    await store.sync();
    expect(store.getState().note).toBe('Learned spellings synced.');
    answer = list('u1', [], { pending: 2 });
    await store.refresh();
    expect(store.getState().note).toBe('');
    await store.sync();
    expect(store.getState().note).toBe('Some changes are still waiting for sync.');
  });

  test('answers for another owner never show', async () => {
    const api = fakeSpellingsApi(() => list('someone-else', [spelling('s1')]));
    const store = createSpellingsStore(api);
    await store.activate('u1');
    expect(store.getState()).toMatchObject({
      snapshot: null,
      loadError: 'The account changed. Reopen Settings to load its spellings.'
    });
  });

  test('a stale list answer after switching accounts is dropped', async () => {
    const late = deferred();
    const api = fakeSpellingsApi(() => list('u2', []));
    api.list.mockImplementationOnce(() => late.promise);
    const store = createSpellingsStore(api);
    const first = store.activate('u1');
    await store.activate('u2');
    late.resolve(list('u1', [spelling('old')]));
    await first;
    expect(store.getState().snapshot).toMatchObject({ owner: 'u2', spellings: [] });
  });
});
