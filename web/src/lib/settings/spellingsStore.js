// The learned-spellings panel's state: one account's learned name
// corrections, guarded like the rules store against account changes and
// newer requests.

import { invokeCommand, listenEvent } from '../bridge.js';
import { errorText as message } from './words.js';
import { checkAccountWith, runGuardedChange } from './accountGuard.js';
import { createListeners } from './listeners.js';

/** The back end's learned-spelling commands, as the store calls them. */
export const spellingsApi = {
  list: (ownerUid) => invokeCommand('list_learned_spellings', { ownerUid }),
  forget: (ownerUid, id) => invokeCommand('forget_learned_spelling', { ownerUid, id }),
  sync: (ownerUid) => invokeCommand('retry_learned_spelling_sync', { ownerUid })
};

/** Listens to "learned-spellings-changed"; resolves to the function that stops. */
export function listenSpellingEvents(onChanged, listen = listenEvent) {
  return listen('learned-spellings-changed', (record) => onChanged(record?.payload?.owner ?? null));
}

const EMPTY = Object.freeze({ snapshot: null, loading: false, busy: null, error: '', loadError: '', note: '' });

/**
 * The spellings store over `api` (see `spellingsApi`). The owner is the
 * account id, null for this device, or undefined while the account is not
 * known yet (nothing is read then).
 */
export function createSpellingsStore(api = spellingsApi) {
  let state = { owner: undefined, ...EMPTY };
  let generation = 0;
  let request = 0;
  let justSynced = false;
  const listeners = createListeners();

  const set = (patch) => {
    state = { ...state, ...patch };
    listeners.tell(state);
  };
  const unchanged = (gen, who) => gen === generation && who === state.owner;
  const checkAccount = (gen, who) => checkAccountWith(unchanged, gen, who);

  async function refresh() {
    if (state.owner === undefined) return;
    const gen = generation;
    const who = state.owner;
    const mine = ++request;
    const current = () => unchanged(gen, who) && mine === request;
    set({ loading: true });
    try {
      const answer = await api.list(who);
      if (!current()) return;
      if (!answer || answer.owner !== who || !Array.isArray(answer.spellings)) {
        throw new Error('The account changed. Reopen Settings to load its spellings.');
      }
      const patch = { snapshot: answer, loading: false, loadError: '' };
      if (justSynced && (answer.pending > 0 || answer.error)) {
        justSynced = false;
        patch.note = '';
      }
      set(patch);
    } catch (error) {
      if (current()) set({ loading: false, loadError: message(error) });
    }
  }

  async function run(busyKey, work) {
    if (state.owner === undefined || !state.snapshot) {
      const error = new Error('Wait for learned spellings to load.');
      set({ error: error.message });
      throw error;
    }
    if (state.busy) return;
    const gen = generation;
    const who = state.owner;
    justSynced = false;
    set({ busy: busyKey, error: '', note: '' });
    await runGuardedChange({ unchanged, set, refresh }, gen, who, () => work(gen, who));
  }

  return {
    getState: () => state,
    subscribe: (listener) => listeners.subscribe(listener, state),
    activate(ownerUid) {
      if (ownerUid === state.owner) return Promise.resolve();
      generation++;
      request++;
      justSynced = false;
      set({ owner: ownerUid, ...EMPTY, loading: ownerUid !== undefined });
      return refresh();
    },
    refresh,
    forget: (id) =>
      run(`forget:${id}`, async (gen, who) => {
        await api.forget(who, id);
        checkAccount(gen, who);
        const shown = state.snapshot;
        set({
          snapshot: shown ? { ...shown, spellings: shown.spellings.filter((s) => s.id !== id) } : shown,
          note: 'Spelling forgotten.'
        });
      }),
    sync: () =>
      run('sync', async (gen, who) => {
        const answer = await api.sync(who);
        checkAccount(gen, who);
        if (!answer || answer.owner !== who) throw new Error('The account changed.');
        justSynced = !(answer.pending > 0) && !answer.error;
        const note = justSynced
          ? 'Learned spellings synced.'
          : answer.pending > 0
            ? 'Some changes are still waiting for sync.'
            : '';
        set({ snapshot: answer, note });
      }),
    dispose() {
      generation++;
      request++;
      justSynced = false;
      listeners.clear();
      state = { owner: undefined, ...EMPTY };
    }
  };
}
