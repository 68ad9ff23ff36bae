// The application's start and error hooks: crash reporting starts here (it
// runs only in a build with a crash-report address), and every uncaught error
// of a page goes to the console and, when reporting runs, to the report.

import { invokeCommand, listenEvent } from '$lib/bridge.js';
import { askSettingsEarly } from '$lib/firstSettings.js';
import { reportError, startMonitoring } from '$lib/monitoring.js';

/** @type {import('@sveltejs/kit').ClientInit} */
export function init() {
  askSettingsEarly();
  const address = import.meta.env.VITE_CRASH_REPORT_ADDRESS ?? '';
  // No client is bundled: a build that names an address also supplies the loader.
  startMonitoring({
    address,
    loadClient: () => Promise.reject(new Error('no crash-report client in this build')),
    invoke: invokeCommand,
    listen: listenEvent,
    path: location.pathname,
    development: import.meta.env.DEV
  });
}

/** @type {import('@sveltejs/kit').HandleClientError} */
export function handleError({ error }) {
  console.error(error);
  reportError(error);
}
