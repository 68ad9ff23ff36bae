// The hint state kept per owner in local storage: "vantu.hints.<uid or
// local>.<name>". Storage errors never reach the page: a failed read is no
// value and a failed write changes nothing.

/** The owner part of the keys: the signed-in uid, else "local". */
export function hintOwner(uid) {
  return uid ? String(uid) : 'local';
}

export function hintKey(owner, name) {
  return `vantu.hints.${owner}.${name}`;
}

function read(key) {
  try {
    return globalThis.localStorage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

function write(key, value) {
  try {
    globalThis.localStorage?.setItem(key, value);
  } catch {
    // A full or refused storage leaves the state as it was.
  }
}

/** The dismissed ids; anything unreadable or not an array is empty, non-strings are dropped. */
export function readSeen(owner) {
  try {
    const value = JSON.parse(read(hintKey(owner, 'seen')) ?? '[]');
    return Array.isArray(value) ? value.filter((id) => typeof id === 'string') : [];
  } catch {
    return [];
  }
}

export function writeSeen(owner, ids) {
  write(hintKey(owner, 'seen'), JSON.stringify(ids));
}

/** Adds one id to the owner's seen list and answers the new list. */
export function addSeen(owner, id) {
  const seen = readSeen(owner);
  if (!seen.includes(id)) seen.push(id);
  writeSeen(owner, seen);
  return seen;
}

/** "quiet" and "hidden": true only for a stored "1". */
export function readFlag(owner, name) {
  return read(hintKey(owner, name)) === '1';
}

export function writeFlag(owner, name, on) {
  write(hintKey(owner, name), on ? '1' : '0');
}
