// How the settings cards read the state of a connection (calendar, Slack,
// the OpenRouter key) and the words their status pills show.

/**
 * "unreadable" when the status could not be read, "checking" before it is,
 * else "connected", "disconnected" (configured) or "unconfigured".
 * @param {any} status the last status record, or null/undefined before one
 * @param {string} error the last read's error text ("" when none)
 * @param {(status: any) => boolean} connected
 * @param {(status: any) => boolean} [configured]
 */
export function connectionState(status, error, connected, configured = () => true) {
  if (error) return 'unreadable';
  if (status === null || status === undefined) return 'checking';
  if (connected(status)) return 'connected';
  if (configured(status)) return 'disconnected';
  return 'unconfigured';
}

/** The pill's text for `state`: `onText` only while connected. */
export function connectionStatusText(state, onText, offText) {
  if (state === 'checking') return 'Checking...';
  if (state === 'unreadable') return 'Unknown';
  if (state === 'connected') return onText;
  return offText;
}

/**
 * Whether `address` names a scheme and a host ("https://sync.example/mcp"),
 * so that an assistant can reach it; a bare path ("/mcp", a build without a
 * sync service) or nothing is no address to hand out.
 */
export function isFullAddress(address) {
  return /^[a-z][a-z0-9+.-]*:\/\/[^/?#\s]+/i.test(address ?? '');
}
