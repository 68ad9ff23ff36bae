// The one way a page reaches the back end: commands with `invokeCommand`,
// webview events with `listenEvent`. Two transports, picked once at start:
//
// - In the desktop program the web view has the script message handler
//   "vantu". `postMessage({cmd, args})` resolves with the shell's reply,
//   the JSON text of {ok: value} or {err: value}; WebKit resolves a reply
//   let go without one with undefined, which says nothing of how the call
//   went, so it is a failure. The shell delivers events by calling
//   `window.__vantuEvent(handler, {event, id, payload})` with the handler id
//   that "plugin:event|listen" registered.
// - Anywhere else the page is served by the dev host: a command is
//   POST /__ipc/<name> (JSON arguments, the window label in X-Vantu-Window),
//   answered 200 with the value or 422 with the error value, and every
//   event arrives as {event, payload} on one EventSource at /__events.

const webkitHandler = globalThis.window?.webkit?.messageHandlers?.vantu;

// A call whose reply came without its value: whatever it asked may or may
// not have been done.
export const NO_ANSWER = "Vantu's answer did not reach this window, so check whether it was done before you try again.";

/** @type {Map<number, {event: string, handler: (record: any) => void}>} */
const callbacks = new Map();
let nextCallback = 1;

if (webkitHandler) {
  globalThis.window.__vantuEvent = (id, record) => callbacks.get(id)?.handler(record);
}

// Which window this page is in, for the dev host (the shell knows it itself).
function windowLabel() {
  return globalThis.location?.pathname.startsWith('/widget') ? 'widget' : 'dashboard';
}

/**
 * Calls the IPC command `name` and resolves with its result. A failed command
 * rejects with the command's error value exactly as it was sent (for the
 * program's own commands, one sentence for the user).
 * @param {string} name
 * @param {Record<string, unknown>} [args]
 */
export async function invokeCommand(name, args = {}) {
  if (webkitHandler) {
    let text;
    try {
      text = await webkitHandler.postMessage({ cmd: name, args });
    } catch (error) {
      // WebKit's own failures (a refusal, a failure sent without a value)
      // come as errors whose message is the sentence.
      throw error?.message ?? error;
    }
    const reply = typeof text === 'string' ? JSON.parse(text) : text;
    if (reply && Object.hasOwn(reply, 'err')) throw reply.err;
    if (reply && Object.hasOwn(reply, 'ok')) return reply.ok;
    throw NO_ANSWER;
  }
  const response = await fetch(`/__ipc/${encodeURIComponent(name)}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-Vantu-Window': windowLabel() },
    body: JSON.stringify(args)
  });
  const text = await response.text();
  let value = text;
  try {
    value = text === '' ? null : JSON.parse(text);
  } catch {
    // Not JSON (a refusal of the dev host itself): the text is the error.
  }
  if (!response.ok) throw value;
  return value;
}

/** @type {Promise<void> | null} */
let eventStream = null;

// Opens the dev host's event stream once and resolves when it is connected,
// so that no event emitted after a subscription resolved can be missed.
function openEventStream() {
  eventStream ??= new Promise((resolve) => {
    const source = new EventSource('/__events');
    source.onopen = () => resolve();
    source.onmessage = (message) => {
      let record;
      try {
        record = JSON.parse(message.data);
      } catch {
        return;
      }
      for (const callback of callbacks.values()) {
        if (callback.event === record.event) callback.handler(record);
      }
    };
  });
  return eventStream;
}

/**
 * Subscribes `handler` to the webview event `name` from any source; the
 * handler receives the event record, whose `payload` holds the event's JSON.
 * Resolves to the operation that ends the subscription.
 * @param {string} name
 * @param {(record: {event: string, payload: any}) => void} handler
 * @returns {Promise<() => Promise<void>>}
 */
export async function listenEvent(name, handler) {
  const id = nextCallback++;
  callbacks.set(id, { event: name, handler });
  try {
    if (!webkitHandler) await openEventStream();
    const eventId = await invokeCommand('plugin:event|listen', { event: name, target: { kind: 'Any' }, handler: id });
    return async () => {
      callbacks.delete(id);
      await invokeCommand('plugin:event|unlisten', { event: name, eventId });
    };
  } catch (error) {
    callbacks.delete(id);
    throw error;
  }
}
