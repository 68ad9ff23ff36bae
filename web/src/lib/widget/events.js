// The widget's event subscriptions, made one after another so that the state
// asked for afterwards cannot arrive before its listener.

import { listenEvent } from '$lib/bridge.js';

/**
 * Subscribes each [name, handler] of `list` in order, then runs `then`.
 * Answers the function that ends them all; a subscription still resolving
 * then is undone as soon as it arrives, and `then` does not run.
 */
export function subscribeInOrder(list, then = () => {}, listen = listenEvent) {
  let closed = false;
  const stops = [];
  (async () => {
    for (const [name, handler] of list) {
      try {
        const stop = await listen(name, handler);
        if (closed) stop().catch(() => {});
        else stops.push(stop);
      } catch {
        // A subscription that cannot be made leaves the others working.
      }
      if (closed) return;
    }
    then();
  })();
  return () => {
    closed = true;
    for (const stop of stops.splice(0)) stop().catch(() => {});
  };
}
