// Event subscriptions a page holds while it is open.

import { listenEvent } from './bridge.js';

/**
 * Subscribes `handler` to `name` and returns the function that ends it, to
 * call when the page closes: a subscription still resolving then is undone
 * as soon as it arrives. `onError(error)` hears of a subscription that could
 * not be made, unless it was ended first.
 */
export function subscribe(name, handler, onError = () => {}) {
  let closed = false;
  let unlisten = null;
  listenEvent(name, handler)
    .then((stop) => {
      if (closed) stop().catch(() => {});
      else unlisten = stop;
    })
    .catch((error) => {
      if (!closed) onError(error);
    });
  return () => {
    closed = true;
    unlisten?.().catch(() => {});
    unlisten = null;
  };
}
