// Signing in and out from the settings sheet's Account and Feedback sections.

import { invokeCommand } from '../bridge.js';
import { readIdentity } from '../settings/page.js';
import { errorText } from '../settings/words.js';

export const SWITCHED_NOTE =
  'Signed in as a different account. Projects shared with the previous one are no longer yours to sync.';

export async function signIn(pg, invoke = invokeCommand, current = () => true) {
  pg.identityError = '';
  pg.accountNotice = '';
  pg.accountBusy = true;
  let failure = '';
  try {
    const answer = await invoke('firebase_sign_in');
    if (answer?.switched) pg.accountNotice = SWITCHED_NOTE;
  } catch (e) {
    failure = errorText(e);
  }
  pg.accountBusy = false;
  await readIdentity(pg, invoke, current);
  // The identity read must not wipe out why signing in failed.
  if (failure) pg.identityError = failure;
}

export async function signOut(pg, invoke = invokeCommand, current = () => true) {
  pg.identityError = '';
  pg.accountNotice = '';
  pg.accountBusy = true;
  let failure = '';
  try {
    await invoke('firebase_sign_out');
  } catch (e) {
    failure = errorText(e);
  }
  await readIdentity(pg, invoke, current);
  if (failure) pg.identityError = failure;
  pg.accountBusy = false;
}
