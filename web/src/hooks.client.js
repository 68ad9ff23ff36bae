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
  startMonitoring({
    address,
    // A script of its own, fetched only once reports are allowed.
    loadClient: () => import('$lib/crashClient.js'),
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
