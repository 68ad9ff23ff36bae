import { describe, expect, test, vi } from 'vitest';
import { AI_CONSENT_NEEDED } from '$lib/shared.js';
import { createRecoveryController, readRecoveries } from './recovery.js';

const record = (id, extra = {}) => ({ id, transcript: `words ${id}`, answers: [], error: null, can_retry: true, ...extra });

function rig(initial = [record('c1')]) {
  const world = { uid: 'u1', captures: initial };
  const deps = {
    owner: vi.fn(async () => world.uid),
    read: vi.fn(async () => world.captures),
    retry: vi.fn(async () => {}),
    discard: vi.fn(async (id) => {
      world.captures = world.captures.filter((c) => c.id !== id);
    }),
    consent: vi.fn(async () => {}),
    copy: vi.fn(async () => {})
  };
  let last = null;
  const controller = createRecoveryController(deps, (s) => (last = s));
  return { world, deps, controller, state: () => last ?? controller.snapshot() };
}

describe('reading unfinished captures', () => {
  test.each([
    [null, []],
    [record('c1'), ['c1']],
    [[record('c1'), record('c2', { durable: true, answers: [['Q', 'A']] })], ['c1', 'c2']]
  ])('accepts %j', (value, ids) => {
    expect(readRecoveries(value).map((d) => d.id)).toEqual(ids);
  });

  test.each([
    ['no can_retry', { can_retry: undefined }],
    ['an empty id', { id: '' }],
    ['an answer of three texts', { answers: [['a', 'b', 'c']] }],
    ['a numeric error', { error: 3 }]
  ])('a record with %s fails the read', async (_, broken) => {
    const r = rig([{ ...record('c1'), ...broken }]);
    r.controller.setTarget('all');
    await r.controller.load();
    expect(r.state()).toMatchObject({ drafts: [], error: 'The unfinished capture could not be read.' });
  });
});

describe('recovery controller', () => {
  test('widget mode shows only its capture, and nothing without one', async () => {
    const r = rig([record('c1'), record('c2')]);
    await r.controller.load();
    expect(r.deps.read).not.toHaveBeenCalled();
    r.controller.setTarget('c2');
    await r.controller.load();
    expect(r.state().drafts.map((d) => d.id)).toEqual(['c2']);
  });

  test('discard arms on the first click, keep disarms, the second click discards', async () => {
    const r = rig();
    r.controller.setTarget('c1');
    await r.controller.load();
    await r.controller.discard('c1');
    expect(r.state().armedId).toBe('c1');
    r.controller.keep();
    expect(r.state().armedId).toBeNull();
    await r.controller.discard('c1');
    expect(r.deps.discard).not.toHaveBeenCalled();
    await r.controller.discard('c1');
    await vi.waitFor(() => expect(r.state().drafts).toEqual([]));
    expect(r.deps.discard).toHaveBeenCalledWith('c1');
  });

  test('a retry that needs the consent asks for it, then retries the same capture', async () => {
    const r = rig();
    r.deps.retry.mockRejectedValueOnce(`${AI_CONSENT_NEEDED}: agree first`);
    r.controller.setTarget('all');
    await r.controller.load();
    await r.controller.retry('c1');
    expect(r.state()).toMatchObject({ consentId: 'c1', error: '', busy: null });
    await r.controller.agree('c1');
    expect(r.deps.consent).toHaveBeenCalledOnce();
    expect(r.deps.retry.mock.calls).toEqual([['c1'], ['c1']]);
    expect(r.state().consentId).toBeNull();
  });

  test('a capture that cannot be retried says why; a blocked clipboard leaves a note', async () => {
    const r = rig([record('c1', { can_retry: false })]);
    r.deps.copy.mockRejectedValueOnce(new Error('denied'));
    r.controller.setTarget('all');
    await r.controller.load();
    await r.controller.retry('c1');
    expect(r.state().error).toBe('Finish or cancel the current capture before retrying.');
    await r.controller.copy('c1');
    expect(r.state()).toMatchObject({
      note: 'Vantu could not reach the clipboard. Click the Vantu window and try again.',
      error: ''
    });
    expect(r.state().drafts).toHaveLength(1);
    await r.controller.copy('c1');
    expect(r.deps.copy).toHaveBeenLastCalledWith('words c1');
    expect(r.state().note).toBe('Words copied.');
  });

  test('another account signing in while a retry runs clears the panel and drops its answer', async () => {
    const r = rig();
    let finish;
    r.deps.retry.mockImplementationOnce(() => new Promise((resolve) => (finish = resolve)));
    r.controller.setTarget('all');
    await r.controller.load();
    const retry = r.controller.retry('c1');
    await vi.waitFor(() => expect(r.deps.retry).toHaveBeenCalled());
    r.world.uid = 'u2';
    r.controller.invalidateAccount();
    finish();
    await retry;
    expect(r.state()).toMatchObject({ drafts: [], busy: null, error: '' });
    expect(r.deps.read).toHaveBeenCalledTimes(2);
  });

  test('a capture gone before the action says it changed', async () => {
    const r = rig();
    r.controller.setTarget('all');
    await r.controller.load();
    r.world.captures = [];
    await r.controller.retry('c1');
    expect(r.state()).toMatchObject({
      drafts: [],
      error: 'The unfinished capture has changed. Check it again before continuing.'
    });
  });

  test('an owner that changes during a read invalidates it', async () => {
    const r = rig();
    r.controller.setTarget('all');
    r.deps.read.mockImplementationOnce(async () => {
      r.world.uid = 'u2';
      return [record('c1')];
    });
    await r.controller.load();
    expect(r.state().drafts).toEqual([]);
    await r.controller.load();
    expect(r.state().drafts).toHaveLength(1);
  });
});
