// Fits the widget window's height to what it shows. Every request makes the
// earlier ones stale (a generation number); the resize calls themselves go
// out one after another, and a stale one is skipped when its turn comes.

const RETRY_MS = 40;
const MEASUREMENTS = 13;
const FALLBACK_HEIGHT = 320;

/**
 * `deps`: frame(fn) → handle and cancelFrame(handle) (animation frames),
 * later(ms, fn) → handle and cancelLater(handle), measure(wide) → the root's
 * content height at that width, resize({height, wide}) → promise,
 * log(msg) → promise. Answers {fit(sizeClass), cancel(), dispose()}.
 */
export function createWidgetFitter(deps) {
  let generation = 0;
  let frame = null;
  let timer = null;
  let queue = Promise.resolve();
  let disposed = false;

  const cancelPending = () => {
    generation += 1;
    if (frame !== null) deps.cancelFrame(frame);
    if (timer !== null) deps.cancelLater(timer);
    frame = null;
    timer = null;
  };

  const request = (gen, height, wide) => {
    queue = queue.then(async () => {
      if (gen !== generation || disposed) return;
      try {
        await deps.resize({ height, wide });
      } catch (error) {
        try {
          await deps.log(`Widget resize failed: ${typeof error === 'string' ? error : (error?.message ?? String(error))}`);
        } catch {
          // A log that cannot be written is dropped.
        }
      }
    });
    return queue;
  };

  const measureLater = (gen, wide, attempt) => {
    const height = deps.measure(wide);
    if (typeof height !== 'number' || !Number.isFinite(height) || height < 40) {
      if (attempt + 1 >= MEASUREMENTS) {
        request(gen, FALLBACK_HEIGHT, wide);
        return;
      }
      timer = deps.later(RETRY_MS, () => {
        timer = null;
        if (gen === generation) measureLater(gen, wide, attempt + 1);
      });
      return;
    }
    request(gen, Math.max(64, Math.ceil(height) + 2), wide);
  };

  return {
    fit(sizeClass) {
      cancelPending();
      if (disposed || !sizeClass) return;
      const gen = generation;
      if (sizeClass === 'compact') {
        request(gen, 64, false);
        return;
      }
      const wide = sizeClass === 'wide';
      frame = deps.frame(() => {
        frame = deps.frame(() => {
          frame = null;
          if (gen === generation) measureLater(gen, wide, 0);
        });
      });
    },
    cancel: cancelPending,
    dispose() {
      cancelPending();
      disposed = true;
    },
    // For tests: resolves when every queued resize has been sent.
    settled: () => queue
  };
}

/**
 * The root's full content height at the width of its size class, styles
 * restored after. The root is laid out as a block while measured: as a
 * column flex box of automatic height, WebKit sizes its growing child (the
 * pill) below its content, so a tall error card read as half its height.
 */
export function measureContentHeight(root, wide) {
  if (!root) return undefined;
  const { height, width, display } = root.style;
  root.style.height = 'auto';
  root.style.width = wide ? '440px' : '360px';
  root.style.display = 'block';
  const measured = root.scrollHeight;
  root.style.height = height;
  root.style.width = width;
  root.style.display = display;
  return measured;
}
