// A subscription a panel holds while it is shown.

/**
 * Takes a subscription still being set up (a promise of its stop function)
 * and returns the function that ends it: one that completes after that is
 * undone at once. `onFail` runs when it cannot be set up.
 * @param {Promise<() => Promise<void>>} started
 * @param {(error: unknown) => void} [onFail]
 */
export function holdSubscription(started, onFail = () => {}) {
  let ended = false;
  let stop = null;
  started.then(
    (s) => {
      if (ended) s().catch(() => {});
      else stop = s;
    },
    (error) => {
      if (!ended) onFail(error);
    }
  );
  return () => {
    ended = true;
    stop?.().catch(() => {});
    stop = null;
  };
}
