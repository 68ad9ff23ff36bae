// A stand-in for IntersectionObserver in the drawn-in-parts views' tests: a
// view's end comes into view only when the test says.
import { flushSync } from 'svelte';
import { afterEach, beforeEach } from 'vitest';

/** Installs the stand-in around each test; answers `reachEnd`, which brings every watched end into view. */
export function fakeNearView() {
  let watched = [];
  class FakeObserver {
    constructor(callback) {
      this.callback = callback;
      this.nodes = new Set();
      watched.push(this);
    }
    observe(node) {
      this.nodes.add(node);
    }
    unobserve(node) {
      this.nodes.delete(node);
    }
    disconnect() {
      this.nodes.clear();
    }
  }
  beforeEach(() => {
    globalThis.IntersectionObserver = FakeObserver;
    watched = [];
  });
  afterEach(() => {
    delete globalThis.IntersectionObserver;
  });
  return () => {
    for (const o of watched) if (o.nodes.size) o.callback([...o.nodes].map((target) => ({ target, isIntersecting: true })));
    flushSync();
  };
}
