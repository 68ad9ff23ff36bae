// The rules panel's state: one account's rules, the change being saved and
// the messages, over a thin wrapper of the back end's rule commands. Every
// answer is checked against the account the panel follows and against newer
// requests, so a sign-in or sign-out mid-way never shows the wrong rules.

import { invokeCommand, listenEvent } from '../bridge.js';
import { applyRuleOperation, checkRuleDecisionSaved, cleanRuleInstruction, newOpId, ruleCompareKey } from '../rules.js';
import { errorText as message } from './words.js';
import { checkAccountWith, runGuardedChange } from './accountGuard.js';
import { createListeners } from './listeners.js';

/** The back end's rule commands, as the store calls them. */
export const rulesApi = {
  snapshot: () => invokeCommand('rules_snapshot'),
  mutate: (owner, mutation) => invokeCommand('rules_mutate', { owner, mutation }),
  sync: (owner) => invokeCommand('rules_sync', { owner }),
  discard: (owner, opId) => invokeCommand('rules_discard_conflict', { owner, opId }),
  newId: () => newOpId()
};

const NOT_SYNCING = Object.freeze({ syncing: false, error: null });

/**
 * The page's one cache of rules sync statuses by owner key. An owner never
 * heard of reads as not syncing and without error.
 */
export function createRulesSyncStatusCache() {
  const statuses = new Map();
  const listeners = new Set();
  return {
    get: (owner) => statuses.get(owner) ?? NOT_SYNCING,
    put(status) {
      if (!status || typeof status.owner !== 'string') return;
      statuses.set(status.owner, { syncing: Boolean(status.syncing), error: status.error ?? null });
      for (const listener of [...listeners]) listener(status.owner);
    },
    // Calls `listener(owner)` whenever an owner's status changes; returns the unsubscribe.
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    }
  };
}

export const rulesSyncStatuses = createRulesSyncStatusCache();

/**
 * Listens to "rules-changed" (calls `onChanged` with the payload's owner) and
 * "rules-sync-status" (into `cache`); resolves to the one function that stops both.
 */
export const RULE_EDIT_LOST = 'This rule was deleted. Your edit was not saved.';

export async function listenRuleEvents(onChanged, cache = rulesSyncStatuses, listen = listenEvent) {
  const stops = [];
  const stopAll = async () => {
    await Promise.all(stops.splice(0).map((stop) => stop().catch(() => {})));
  };
  try {
    stops.push(await listen('rules-changed', (record) => onChanged(record?.payload?.owner)));
    stops.push(await listen('rules-sync-status', (record) => cache.put(record?.payload)));
  } catch (error) {
    await stopAll();
    throw error;
  }
  return stopAll;
}

const STATE_ORDER = { pending: 0, active: 1, inactive: 2 };

/** The rules to list: not deleted, pending then active then inactive, latest first, then by id. */
export function orderRules(rules) {
  return (rules ?? [])
    .filter((r) => r.state !== 'deleted')
    .sort(
      (a, b) =>
        STATE_ORDER[a.state] - STATE_ORDER[b.state] ||
        (a.updated_at < b.updated_at ? 1 : a.updated_at > b.updated_at ? -1 : 0) ||
        (a.id < b.id ? -1 : a.id > b.id ? 1 : 0)
    );
}

const touches = (op, rule) => Array.isArray(op.affected_ids) && op.affected_ids.includes(rule.id);

/** The queued operations the sync service refused. */
export function refusedOperations(snapshot) {
  return (snapshot?.operations ?? []).filter((op) => op.error);
}

/** Whether a refused operation touches `rule`. */
export function ruleIsRefused(snapshot, rule) {
  return refusedOperations(snapshot).some((op) => touches(op, rule));
}

/** The line under a rule: whether it applies to captures yet. */
export function ruleStatusLine(snapshot, rule) {
  const operations = snapshot?.operations ?? [];
  if (operations.some((op) => op.error && touches(op, rule))) return 'Needs review before it can apply.';
  const queued = operations.some((op) => touches(op, rule));
  const unapplied =
    snapshot?.owner !== 'local' &&
    rule.state === 'active' &&
    !(snapshot?.effective ?? []).some((e) => e.id === rule.id && e.revision === rule.revision);
  if (queued || unapplied) {
    return rule.state === 'active' ? 'Waiting for sync before this rule applies.' : 'Waiting for sync.';
  }
  if (rule.state === 'active') return 'On for future captures.';
  if (rule.state === 'inactive') return 'Off. Kept for later.';
  return 'Awaiting your approval.';
}

/**
 * Plans one new rule from `instruction` against the shown and a fresh
 * snapshot: {pending, existing, mutations} (at most one mutation). Throws
 * the sentence when the account changed or the rule would be refused.
 */
export function planRuleProposals(shown, fresh, instruction, makeId, now) {
  if (shown?.owner !== fresh?.owner) throw new Error('The account changed. Please try again.');
  const text = cleanRuleInstruction(instruction);
  const key = ruleCompareKey(text);
  const rules = fresh.rules ?? [];
  const match = rules.find((r) => r.state !== 'deleted' && ruleCompareKey(r.instruction) === key);
  if (match?.state === 'pending') return { pending: [match], existing: [], mutations: [] };
  if (match?.state === 'active') return { pending: [], existing: [match], mutations: [] };
  const reactivate = match?.state === 'inactive';
  const mutation = {
    op_id: makeId(),
    rule_id: makeId(),
    expected_revision: 0,
    kind: 'propose',
    instruction: reactivate ? match.instruction : text,
    proposal_kind: reactivate ? 'reactivate' : 'create',
    target_rule_id: reactivate ? match.id : null,
    target_revision: reactivate ? match.revision : null
  };
  applyRuleOperation(rules, mutation, now);
  return { pending: [], existing: [], mutations: [mutation] };
}

const INITIAL = Object.freeze({
  snapshot: null,
  loading: false,
  busy: null,
  error: '',
  note: '',
  draft: '',
  editing: null,
  deleting: null
});

/**
 * The rules store over `api` (see `rulesApi`). `now` gives the time as an
 * ISO text for the local checks. Every action returns a promise that
 * rejects on failure after putting the message into the state.
 */
export function createRulesStore(api = rulesApi, now = () => new Date().toISOString()) {
  let state = { ...INITIAL };
  let owner = null;
  let generation = 0;
  let request = 0;
  let opIds = new Map();
  const listeners = createListeners();

  const set = (patch) => {
    state = { ...state, ...patch };
    listeners.tell(state);
  };
  const unchanged = (gen, who) => gen === generation && who === owner;
  const checkAccount = (gen, who) => checkAccountWith(unchanged, gen, who);
  const remembered = (key) => {
    if (!opIds.has(key)) opIds.set(key, api.newId());
    return opIds.get(key);
  };

  async function refresh() {
    if (!owner) return;
    const gen = generation;
    const who = owner;
    const mine = ++request;
    const current = () => unchanged(gen, who) && mine === request;
    try {
      const answer = await api.snapshot();
      if (!current()) return;
      if (!answer || answer.owner !== who || !Array.isArray(answer.rules) || !Array.isArray(answer.operations)) {
        set({ snapshot: null, loading: false, error: 'Your account changed. Reopen Settings to load its rules.' });
        return;
      }
      const editing = state.editing;
      const keep = editing && answer.rules.some((r) => r.id === editing.rule.id && r.state !== 'deleted');
      // An edit whose rule went ends; typed words lost with it are said.
      const lost = editing && !keep && editing.text.trim() !== editing.rule.instruction.trim();
      set({ snapshot: answer, loading: false, editing: keep ? editing : null, ...(lost ? { note: RULE_EDIT_LOST } : {}) });
    } catch (error) {
      if (current()) set({ loading: false, error: message(error) });
    }
  }

  async function run(busyKey, work) {
    const snapshot = state.snapshot;
    if (!snapshot || snapshot.owner !== owner) {
      const error = new Error('Wait for your rules to load.');
      set({ error: error.message });
      throw error;
    }
    if (state.busy) throw new Error('Another rule change is still saving.');
    const gen = generation;
    const who = owner;
    set({ busy: busyKey, error: '', note: '' });
    return runGuardedChange({ unchanged, set, refresh }, gen, who, () => work(snapshot, gen, who));
  }

  return {
    getState: () => state,
    subscribe: (listener) => listeners.subscribe(listener, state),
    activate(next) {
      owner = next ?? null;
      generation++;
      request++;
      opIds = new Map();
      set({ ...INITIAL, loading: Boolean(owner) });
      return owner ? refresh() : Promise.resolve();
    },
    dispose() {
      generation++;
      request++;
      owner = null;
      opIds = new Map();
      listeners.clear();
    },
    refresh,
    setDraft: (draft) => set({ draft }),
    beginEdit: (rule) =>
      set({ editing: { rule, text: rule.instruction, op_id: api.newId() }, deleting: null, error: '', note: '' }),
    setEdit: (text) => state.editing && set({ editing: { ...state.editing, text } }),
    cancelEdit: () => set({ editing: null }),
    askDelete: (rule) => set({ deleting: rule, editing: null, error: '', note: '' }),
    keepRule: () => set({ deleting: null }),
    ...ruleChangeActions({ api, now, getState: () => state, set, run, checkAccount, remembered })
  };
}

// The changes a user makes to the rules, each one `run` over the shown
// snapshot and saved through `mutate`.
function ruleChangeActions({ api, now, getState, set, run, checkAccount, remembered }) {
  async function mutate(snapshot, gen, who, mutation) {
    checkAccount(gen, who);
    const answer = await api.mutate(snapshot.owner, mutation);
    checkAccount(gen, who);
    if (!Array.isArray(answer)) throw new Error('The rule change was not saved. Please try again.');
    const shown = getState().snapshot;
    if (shown) {
      const rules = [...shown.rules];
      for (const rule of answer) {
        const at = rules.findIndex((r) => r.id === rule.id);
        if (at >= 0) rules[at] = rule;
        else rules.push(rule);
      }
      set({ snapshot: { ...shown, rules } });
    }
    return answer;
  }

  return {
    add: () =>
      run('add', async (snapshot, gen, who) => {
        const text = cleanRuleInstruction(getState().draft);
        const fresh = await api.snapshot();
        checkAccount(gen, who);
        const plan = planRuleProposals(snapshot, fresh, text, api.newId, now());
        for (const mutation of plan.mutations) await mutate(snapshot, gen, who, mutation);
        checkAccount(gen, who);
        const note =
          plan.existing.length > 0
            ? 'That rule is already on.'
            : plan.mutations.length > 0
              ? 'Review and confirm the proposed rule below.'
              : 'The existing proposal is waiting for your review.';
        set({ draft: '', note });
      }),
    decide: (rule, kind) =>
      run(rule.id, async (snapshot, gen, who) => {
        const mutation = {
          op_id: remembered(`${rule.id}:${rule.revision}:${kind}`),
          rule_id: rule.id,
          expected_revision: rule.revision,
          kind
        };
        const answer = await mutate(snapshot, gen, who, mutation);
        checkRuleDecisionSaved(rule, kind, answer);
        const note =
          kind === 'decline'
            ? 'Rule declined.'
            : snapshot.owner === 'local'
              ? 'Rule confirmed.'
              : 'Rule confirmed. Account changes apply after syncing.';
        set({ note });
      }),
    toggle: (rule, on) =>
      run(rule.id, async (snapshot, gen, who) => {
        await mutate(snapshot, gen, who, {
          op_id: remembered(`${rule.id}:${rule.revision}:${on}`),
          rule_id: rule.id,
          expected_revision: rule.revision,
          kind: 'set_active',
          active: on
        });
      }),
    async saveEdit() {
      const editing = getState().editing;
      if (!editing) return;
      await run(editing.rule.id, async (snapshot, gen, who) => {
        await mutate(snapshot, gen, who, {
          op_id: editing.op_id,
          rule_id: editing.rule.id,
          expected_revision: editing.rule.revision,
          kind: 'update',
          instruction: cleanRuleInstruction(editing.text)
        });
        set({ editing: null, note: 'Rule saved.' });
      });
    },
    async deleteRule() {
      const rule = getState().deleting;
      if (!rule) return;
      await run(rule.id, async (snapshot, gen, who) => {
        await mutate(snapshot, gen, who, {
          op_id: remembered(`${rule.id}:${rule.revision}:delete`),
          rule_id: rule.id,
          expected_revision: rule.revision,
          kind: 'delete'
        });
        set({ deleting: null, note: 'Rule deleted.' });
      });
    },
    discard: (opId) =>
      run(opId, async (snapshot, gen, who) => {
        await api.discard(snapshot.owner, opId);
        checkAccount(gen, who);
        set({
          editing: null,
          deleting: null,
          note: 'Unsynced changes discarded. The latest account version is restored.'
        });
      }),
    sync: () =>
      run('sync', async (snapshot, gen, who) => {
        await api.sync(snapshot.owner);
        checkAccount(gen, who);
      })
  };
}
