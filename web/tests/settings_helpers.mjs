// What the settings sheet's browser tests share, over one test file's host
// and browser (`env` of useHostAndBrowser).
export function settingsHelpers(env) {
  const answer = (command, value) => env.host.answer(command, value);
  const served = (from, command) => env.host.served(from, command);

  // Opens the dashboard and the sheet with Ctrl+","; resolves once the load
  // sequence has run to its end (or stopped: `lastStep` names where).
  // `beforeOpening` runs once the dashboard is up, before the key press.
  async function openSettings({ lastStep = 'slack_status', beforeOpening = async () => {} } = {}) {
    const page = await env.browser.context.newPage();
    const ready = env.host.waitForLine((line) => line.endsWith('[webview][info] page ready: /'), env.host.lineCount());
    await page.goto(`${env.host.url}/`);
    await ready;
    await beforeOpening();
    const loaded = page.waitForResponse((r) => r.url().endsWith(`/__ipc/${encodeURIComponent(lastStep)}`));
    await page.keyboard.press('Control+Comma');
    await loaded;
    const dialog = page.getByRole('dialog', { name: 'Settings' });
    await dialog.waitFor();
    return { page, dialog };
  }

  // Text shown in the sheet, not its copy in the live region.
  const see = (dialog, text) => dialog.getByText(text).and(dialog.locator(':not([aria-live])'));
  const section = (dialog, name) => dialog.getByRole('navigation').getByRole('button', { name, exact: true }).click();

  return { answer, served, openSettings, see, section };
}
