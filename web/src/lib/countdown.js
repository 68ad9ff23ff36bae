// The countdown after which a panel hides itself, held while the user points
// at it or types. The clock is injected so tests run it on fake time.

/**
 * A controller over `clock` ({now(), later(ms, fn) → handle, cancelLater(handle)}):
 * `start(ms)`, `hold(name)`, `release(name)`, `cancel()` and `view()`.
 * `onFire` runs when the time is up; `onChange` gets the view after every change.
 */
export function createDismissCountdown(clock, onFire, onChange = () => {}) {
  let armed = false;
  let total = 0;
  let deadline = null;
  let timer = null;
  const holds = new Set();

  const view = () => ({ armed, running: deadline !== null, total, deadline });
  const changed = () => onChange(view());
  const stopTimer = () => {
    if (timer !== null) clock.cancelLater(timer);
    timer = null;
    deadline = null;
  };
  const run = () => {
    deadline = clock.now() + total;
    timer = clock.later(total, () => {
      timer = null;
      deadline = null;
      armed = false;
      changed();
      onFire();
    });
  };

  return {
    start(ms) {
      stopTimer();
      armed = true;
      total = Math.max(0, ms);
      if (holds.size === 0) run();
      changed();
    },
    hold(name) {
      holds.add(name);
      if (armed) stopTimer();
      changed();
    },
    release(name) {
      holds.delete(name);
      if (armed && holds.size === 0 && deadline === null) run();
      changed();
    },
    cancel() {
      stopTimer();
      armed = false;
      changed();
    },
    view
  };
}

/** The web view's own clock for the controller. */
export const windowClock = {
  now: () => Date.now(),
  later: (ms, fn) => setTimeout(fn, ms),
  cancelLater: (handle) => clearTimeout(handle)
};
