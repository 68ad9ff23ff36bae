// What the rules and spellings stores share: a change runs against the
// account (`gen`, `who`) it started under, and only an unchanged account sees
// its error, its reload and the end of its busy mark.

import { errorText as message } from './words.js';

export const ACCOUNT_CHANGED = 'The account changed. Please try again.';

/** Throws the account-changed sentence unless `unchanged(gen, who)`. */
export function checkAccountWith(unchanged, gen, who) {
  if (!unchanged(gen, who)) throw new Error(ACCOUNT_CHANGED);
}

/**
 * Runs `work()` for a store `{unchanged, set, refresh}`: a failure goes into
 * the state and is thrown again; after either outcome the store reloads and
 * clears `busy`, each only while the account is still the same.
 */
export async function runGuardedChange(store, gen, who, work) {
  try {
    return await work();
  } catch (error) {
    if (store.unchanged(gen, who)) store.set({ error: message(error) });
    throw error;
  } finally {
    if (store.unchanged(gen, who)) {
      await store.refresh();
      if (store.unchanged(gen, who)) store.set({ busy: null });
    }
  }
}
