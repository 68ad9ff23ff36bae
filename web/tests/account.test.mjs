// The settings sheet of a signed-in account, against the dev host with its
// fake identity and sync services: the sign-in runs the program's real code
// end to end, and so do the account's rules and its MCP access keys.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { settles, useHostAndBrowser } from './devhost.mjs';
import { settingsHelpers } from './settings_helpers.mjs';

const env = useHostAndBrowser({ fakeServices: true });
const { answer, served, openSettings, see, section } = settingsHelpers(env);

test('a signed-in account: its own rules, and access keys minted and cancelled at the service', { timeout: 90000 }, async () => {
  // OpenRouter is a closed port here; the model lists are not what is tested.
  await answer('list_models', { stt: ['openai/whisper-1'], llm: ['openai/gpt-5-mini'] });
  const signIn = await env.host.invoke('firebase_sign_in');
  assert.equal(signIn.ok, true, JSON.stringify(signIn.value));
  const status = await env.host.invoke('firebase_status');
  assert.equal(status.value.signed_in, true);
  assert.equal(status.value.uid, 'u1');

  const { page, dialog } = await openSettings();
  await section(dialog, 'Rules');
  await see(dialog, 'Private to this account and synced across your devices.').waitFor();

  await section(dialog, 'Connections');
  await settles(() => dialog.locator('code').first().textContent(), /^http:\/\/127\.0\.0\.1:\d+\/mcp$/);
  let from = (await env.host.calls()).length;
  await dialog.getByRole('button', { name: 'Create a key' }).click();
  await see(dialog, 'Copy this now. Vantu cannot show it again').waitFor();
  await settles(() => dialog.locator('#mcp').inputValue(), 'mcp-u1-1');
  const [minted] = await served(from, 'mcp_mint_key');
  assert.equal(minted.ok, true);

  from = (await env.host.calls()).length;
  await dialog.getByRole('button', { name: 'Cancel all keys' }).click();
  await see(dialog, 'Every key on this account has been cancelled.').waitFor();
  await dialog.locator('#mcp').waitFor({ state: 'detached' });
  assert.equal((await served(from, 'mcp_revoke_keys'))[0].ok, true);
  await page.close();
});
