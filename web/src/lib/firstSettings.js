// The settings the first screen is drawn in, asked for as soon as the
// application starts: the answer comes back while the pages' modules still
// load, not only after the layout has mounted.

import { invokeCommand } from '$lib/bridge.js';

/** @type {Promise<unknown> | null} */
let early = null;

/** Asks for the settings now; the next `takeSettings` answers with them. */
export function askSettingsEarly(invoke = invokeCommand) {
  early = invoke('get_settings');
  // Handled here, so an early failure is not reported as unhandled before
  // anyone takes it; whoever takes the answer still sees the failure.
  early.catch(() => {});
}

/** The early answer once, and a fresh one after that. */
export function takeSettings(invoke = invokeCommand) {
  const answer = early ?? invoke('get_settings');
  early = null;
  return answer;
}
