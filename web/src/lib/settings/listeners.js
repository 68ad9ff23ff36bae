// The listeners of a settings store: told of every new state, and a new one
// at once of the state it joins.

export function createListeners() {
  const listeners = new Set();
  return {
    tell(state) {
      for (const listener of [...listeners]) listener(state);
    },
    // Returns the unsubscribe.
    subscribe(listener, state) {
      listeners.add(listener);
      listener(state);
      return () => listeners.delete(listener);
    },
    clear: () => listeners.clear()
  };
}
