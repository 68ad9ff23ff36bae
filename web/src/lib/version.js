// The interface's own version, which the build takes from the program's one
// version constant, and how it reads beside the version the update feed serves.

// eslint-disable-next-line no-undef
export const APP_VERSION = typeof __APP_VERSION__ === 'string' ? __APP_VERSION__ : '0.0.0';

function parts(text) {
  const p = typeof text === 'string' ? text.split('.') : [];
  if (p.length !== 3 || !p.every((s) => /^\d+$/.test(s))) return null;
  const n = p.map(Number);
  return n.every(Number.isSafeInteger) ? n : null;
}

/** `current`, marked "(pre-release)" when it is newer than `served`. */
export function versionLabel(current, served) {
  const a = parts(current);
  const b = parts(served);
  if (!a || !b) return current;
  const i = a.findIndex((n, k) => n !== b[k]);
  return i >= 0 && a[i] > b[i] ? `${current} (pre-release)` : current;
}
