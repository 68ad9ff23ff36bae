// A module fetched once, on the first call, and the same promise after:
// a page awaiting it and the block rendering it see one load.
export function later(load) {
  let loaded;
  return () => (loaded ??= load());
}
