// The page's one registry of hint targets: controls put themselves under a
// name while they are drawn, and a hint destination waits for its name.
// An element carrying `data-hint-target="<name>"` counts as registered too,
// so markup alone can name a target.

export const TARGET_WAIT_MS = 4000;

/** @type {Map<string, Element>} */
const registry = new Map();
/** @type {Map<string, Set<(el: Element) => void>>} */
const waiters = new Map();

function hand(name, element) {
  const waiting = waiters.get(name);
  if (!waiting) return;
  waiters.delete(name);
  for (const resolve of waiting) resolve(element);
}

/** Registers `element` as `name`; the answer's `release` removes it only while it still holds this element. */
export function registerHintTarget(element, name) {
  registry.set(name, element);
  hand(name, element);
  return {
    release() {
      if (registry.get(name) === element) registry.delete(name);
    }
  };
}

function findNow(name) {
  const held = registry.get(name);
  if (held?.isConnected) return held;
  const doc = globalThis.document;
  if (!doc) return null;
  const escaped = globalThis.CSS?.escape ? CSS.escape(name) : name.replace(/"/g, '\\"');
  return doc.querySelector(`[data-hint-target="${escaped}"]`);
}

/** The element registered as `name`, waiting up to `timeoutMs` for one; null when none came. */
export function waitForHintTarget(name, timeoutMs = TARGET_WAIT_MS) {
  const now = findNow(name);
  if (now) return Promise.resolve(now);
  return new Promise((resolve) => {
    let done = false;
    let observer = null;
    const finish = (element) => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      observer?.disconnect();
      waiters.get(name)?.delete(finish);
      resolve(element);
    };
    const timer = setTimeout(() => finish(null), timeoutMs);
    if (!waiters.has(name)) waiters.set(name, new Set());
    waiters.get(name).add(finish);
    const doc = globalThis.document;
    if (doc && typeof MutationObserver === 'function') {
      observer = new MutationObserver(() => {
        const found = findNow(name);
        if (found) finish(found);
      });
      observer.observe(doc.body ?? doc.documentElement, { subtree: true, childList: true, attributes: true, attributeFilter: ['data-hint-target'] });
    }
  });
}

/** Svelte action: `use:hintTarget={'name'}` registers the node while it is drawn. */
export function hintTarget(node, name) {
  let registration = registerHintTarget(node, name);
  return {
    update(next) {
      registration.release();
      name = next;
      registration = registerHintTarget(node, name);
    },
    destroy() {
      registration.release();
    }
  };
}
