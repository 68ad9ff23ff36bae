// The unfinished captures of the signed-in account, and what the user does
// with them. Every answer is tied to the account and the moment it was asked
// for: an account epoch, a load counter and an action counter make late
// answers harmless, and at most one action runs at a time.

import { AI_CONSENT_NEEDED, transcriptWithAnswers } from '$lib/shared.js';

export const RECOVERY_UNREADABLE = 'The unfinished capture could not be read.';
export const RECOVERY_CHANGED = 'The unfinished capture has changed. Check it again before continuing.';
export const RECOVERY_BUSY = 'Finish or cancel the current capture before retrying.';
export const RECOVERY_COPIED = 'Words copied.';
export const RECOVERY_NO_CLIPBOARD = 'Vantu could not reach the clipboard. Click the Vantu window and try again.';
export const ACCOUNT_UNVERIFIED = 'The current account could not be verified.';

const isText = (v) => typeof v === 'string';

function readRecord(value) {
  const ok =
    value &&
    typeof value === 'object' &&
    isText(value.id) &&
    value.id !== '' &&
    isText(value.transcript) &&
    Array.isArray(value.answers) &&
    value.answers.every((p) => Array.isArray(p) && p.length === 2 && p.every(isText)) &&
    (value.error === null || value.error === undefined || isText(value.error)) &&
    typeof value.can_retry === 'boolean' &&
    (value.created_at === undefined || value.created_at === null || isText(value.created_at)) &&
    (value.input_kind === undefined || value.input_kind === null || isText(value.input_kind));
  if (!ok) throw new Error(RECOVERY_UNREADABLE);
  return {
    id: value.id,
    transcript: value.transcript,
    answers: value.answers.map((p) => [p[0], p[1]]),
    error: value.error ?? null,
    can_retry: value.can_retry,
    durable: value.durable === true,
    created_at: value.created_at ?? undefined,
    input_kind: value.input_kind ?? undefined
  };
}

/** The captures of an answer that may be a list, one record or null. */
export function readRecoveries(value) {
  if (value === null || value === undefined) return [];
  return (Array.isArray(value) ? value : [value]).map(readRecord);
}

/** The words of a capture with its answers, as copied. */
export function recoveryWords(draft) {
  return transcriptWithAnswers(draft.transcript, JSON.stringify(draft.answers));
}

const messageOf = (e) => (typeof e === 'string' ? e : (e?.message ?? String(e)));

const initial = () => ({
  drafts: [],
  loading: false,
  busy: null,
  error: '',
  note: '',
  consentId: null,
  armedId: null
});

/**
 * `deps`: owner() → uid or null, read() → the raw answer, retry(id),
 * discard(id), consent(), copy(text). `onChange(snapshot)` after every change.
 */
export function createRecoveryController(deps, onChange = () => {}) {
  let state = initial();
  let target = null;
  let account = null;
  let epoch = 0;
  let loads = 0;
  let actions = 0;
  let retrying = false;
  let disposed = false;

  const snapshot = () => ({ ...state, draft: state.drafts[0] ?? null, drafts: [...state.drafts] });
  const set = (patch) => {
    state = { ...state, ...patch };
    onChange(snapshot());
  };

  const invalidateAccount = () => {
    epoch += 1;
    loads += 1;
    actions += 1;
    account = null;
    retrying = false;
    state = initial();
    onChange(snapshot());
  };

  // Answers the captures, or undefined when no longer current (already handled).
  async function read(current, requiredId = null) {
    const first = await deps.owner();
    if (!current()) return undefined;
    if (account !== null && first !== account) {
      invalidateAccount();
      return undefined;
    }
    account = first;
    const raw = await deps.read();
    if (!current()) return undefined;
    const again = await deps.owner();
    if (!current()) return undefined;
    if (again !== first) {
      invalidateAccount();
      return undefined;
    }
    const all = readRecoveries(raw);
    if (requiredId !== null && !all.some((d) => d.id === requiredId)) {
      set({ drafts: [], consentId: null, armedId: null });
      throw new Error(RECOVERY_CHANGED);
    }
    return target === 'all' ? all : all.filter((d) => d.id === target);
  }

  async function load() {
    if (disposed || target === null) return;
    const myEpoch = epoch;
    const myLoad = ++loads;
    const current = () => !disposed && epoch === myEpoch && loads === myLoad;
    set({ loading: true });
    try {
      const drafts = await read(current);
      if (drafts === undefined) return;
      const same =
        drafts.length === state.drafts.length && drafts.every((d, i) => d.id === state.drafts[i].id);
      if (!same) {
        actions += 1;
        retrying = false;
        set({ drafts, error: '', busy: null, note: '', consentId: null, armedId: null });
      } else {
        set({ drafts, error: '' });
      }
    } catch (e) {
      if (current()) set({ drafts: [], error: messageOf(e), consentId: null, armedId: null });
    } finally {
      if (current()) set({ loading: false });
    }
  }

  async function run(kind, id, body) {
    if (disposed || target === null || state.busy !== null) return;
    if (!state.drafts.some((d) => d.id === id)) return;
    const myEpoch = epoch;
    const myAction = ++actions;
    loads += 1;
    const current = () => !disposed && epoch === myEpoch && actions === myAction;
    set({ busy: kind, loading: false, error: '', note: '', armedId: null });
    try {
      const drafts = await read(current, id);
      if (drafts === undefined || !current()) return;
      set({ drafts });
      const record = drafts.find((d) => d.id === id);
      if (!record) throw new Error(RECOVERY_CHANGED);
      await body(record, current);
    } catch (e) {
      if (current()) {
        const message = messageOf(e);
        if ((kind === 'retry' || kind === 'consent') && message.includes(AI_CONSENT_NEEDED)) {
          set({ consentId: id, error: '' });
        } else {
          set({ error: message });
        }
      }
    } finally {
      if (current()) {
        retrying = false;
        set({ busy: null });
      }
    }
  }

  const retryBody = async (record, current) => {
    if (!record.can_retry) throw new Error(RECOVERY_BUSY);
    set({ consentId: null });
    retrying = true;
    await deps.retry(record.id);
    if (current()) load();
  };

  return {
    load,
    retry: (id) => run('retry', id, retryBody),
    copy: (id) =>
      run('copy', id, async (record) => {
        try {
          await deps.copy(recoveryWords(record));
          set({ note: RECOVERY_COPIED });
        } catch {
          set({ note: RECOVERY_NO_CLIPBOARD });
        }
      }),
    async discard(id) {
      if (state.armedId !== id) {
        if (disposed || state.busy !== null || !state.drafts.some((d) => d.id === id)) return;
        set({ armedId: id, consentId: null, note: '' });
        return;
      }
      await run('discard', id, async (record, current) => {
        await deps.discard(record.id);
        if (current()) load();
      });
    },
    async agree(id) {
      if (state.consentId !== id) return;
      await run('consent', id, async (record, current) => {
        if (!record.can_retry) throw new Error(RECOVERY_BUSY);
        await deps.consent();
        if (!current()) return;
        const drafts = await read(current, id);
        if (drafts === undefined || !current()) return;
        const fresh = drafts.find((d) => d.id === id);
        if (!fresh?.can_retry) throw new Error(fresh ? RECOVERY_BUSY : RECOVERY_CHANGED);
        set({ consentId: null, busy: 'retry', drafts });
        retrying = true;
        await deps.retry(id);
        if (current()) load();
      });
    },
    decline: () => set({ consentId: null }),
    keep: () => set({ armedId: null }),
    settleRetry() {
      if (!retrying) return;
      actions += 1;
      retrying = false;
      set({ busy: null });
    },
    setTarget(next) {
      if (next === target) return false;
      target = next;
      invalidateAccount();
      return true;
    },
    invalidateAccount,
    dispose() {
      invalidateAccount();
      disposed = true;
    },
    snapshot
  };
}

/** The owner dependency over `firebase_status`: the uid, null when signed out. */
export async function recoveryOwner(invoke) {
  const status = await invoke('firebase_status');
  if (!status?.signed_in) return null;
  if (typeof status.uid !== 'string' || status.uid === '') throw new Error(ACCOUNT_UNVERIFIED);
  return status.uid;
}
