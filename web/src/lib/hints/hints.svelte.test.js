// @vitest-environment jsdom
import { flushSync, mount, unmount } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import HintCallout from './HintCallout.svelte';
import { applicableHints, HINT_CATALOGUE, suggestedHint, suggestionCount } from './catalogue.js';
import { registerHintTarget, waitForHintTarget } from './targets.js';
import { HintsState, TARGET_MISSING } from './panel.svelte.js';

const world = (over = {}) => ({
  view: 'list',
  panel: null,
  maker: 'all',
  savedMaker: null,
  agentTasksExist: false,
  rulesReady: false,
  planExcludesAgents: null,
  taskOpen: false,
  shareableProject: false,
  settled: true,
  ...over
});
const ids = (hints) => hints.map((h) => h.id);

describe('which hints apply', () => {
  it('offers maker-filter only with agent tasks, and not in Plan', () => {
    expect(ids(applicableHints(world()))).toEqual(['date-scope', 'type-instead', 'transcripts']);
    expect(ids(applicableHints(world({ agentTasksExist: true, view: 'calendar' })))).toEqual(['maker-filter', 'transcripts']);
    expect(ids(applicableHints(world({ agentTasksExist: true, view: 'plan', planExcludesAgents: false })))).toEqual([
      'plan-agents',
      'transcripts'
    ]);
    expect(applicableHints(world({ settled: false }))).toEqual([]);
  });

  it('suggests the first undismissed hint, none while a panel is open, hidden or quiet', () => {
    const w = world({ agentTasksExist: true });
    const state = { seen: ['maker-filter'], quiet: false, hidden: false };
    expect(suggestedHint(w, state).id).toBe('date-scope');
    expect(suggestedHint({ ...w, panel: 'settings' }, state)).toBeNull();
    expect(suggestedHint(w, { ...state, hidden: true })).toBeNull();
    expect(suggestionCount(w, ['maker-filter', 'date-scope', 'type-instead', 'transcripts'])).toBe(0);
  });

  it('words the maker hint by the filter and the saved default', () => {
    const maker = HINT_CATALOGUE[0];
    expect(maker.body(world({ maker: 'agent' }))).toMatch(/^This view shows agent-created tasks/);
    expect(maker.body(world({ maker: 'me', savedMaker: 'me' }))).toMatch(/^Vantu opens on Me/);
    expect(maker.body(world({ maker: 'me' }))).toMatch(/^This view is set to Me/);
  });
});

describe('hint targets', () => {
  afterEach(() => vi.useRealTimers());

  it('hands a later registration to the waiter, and a release only removes its own element', async () => {
    const waiting = waitForHintTarget('later-control');
    const first = document.createElement('button');
    const second = document.createElement('button');
    document.body.append(first, second);
    const one = registerHintTarget(first, 'later-control');
    expect(await waiting).toBe(first);
    registerHintTarget(second, 'later-control');
    one.release();
    expect(await waitForHintTarget('later-control')).toBe(second);
  });

  it('answers null after 4,000 ms without a target', async () => {
    vi.useFakeTimers();
    const waiting = waitForHintTarget('never-drawn');
    vi.advanceTimersByTime(3999);
    let settled = false;
    waiting.then(() => (settled = true));
    await Promise.resolve();
    expect(settled).toBe(false);
    vi.advanceTimersByTime(1);
    expect(await waiting).toBeNull();
  });
});

describe('HintsState', () => {
  beforeEach(() => localStorage.clear());

  it('keeps dismissals per owner and switches lists on sign-in', () => {
    const hints = new HintsState();
    hints.setOwner(null);
    hints.gotIt({ id: 'maker-filter' });
    expect(localStorage.getItem('vantu.hints.local.seen')).toBe('["maker-filter"]');
    hints.dialogOpen = true;
    hints.setOwner('u1');
    expect(hints.seen).toEqual([]);
    expect(hints.dialogOpen).toBe(false);
    hints.setOwner(null);
    expect(hints.seen).toEqual(['maker-filter']);
  });

  it('ticking "Show suggestions automatically" also clears "Hide for now"; reset empties the list', () => {
    const hints = new HintsState();
    hints.setOwner(null);
    hints.hide();
    hints.setAutomatic(false);
    expect([localStorage.getItem('vantu.hints.local.quiet'), localStorage.getItem('vantu.hints.local.hidden')]).toEqual(['1', '1']);
    hints.setAutomatic(true);
    expect([hints.quiet, hints.hidden]).toEqual([false, false]);
    hints.gotIt({ id: 'rules' });
    hints.resetSeen();
    expect(localStorage.getItem('vantu.hints.local.seen')).toBe('[]');
  });

  it('a missing control reopens the dialog with the problem; only the newest request lands', async () => {
    vi.useFakeTimers();
    const hints = new HintsState();
    hints.setOwner(null);
    const hint = HINT_CATALOGUE.find((h) => h.id === 'transcripts');
    const openView = vi.fn();
    const opened = hints.openDestination(hint, hint.destinations[0], 'dialog', { openView });
    expect(openView).toHaveBeenCalledWith('transcripts');
    expect(hints.opening).toBe('transcripts:transcripts-heading');
    vi.advanceTimersByTime(4000);
    await opened;
    expect([hints.problem, hints.dialogOpen, hints.opening]).toEqual([TARGET_MISSING, true, '']);

    const rules = HINT_CATALOGUE.find((h) => h.id === 'rules');
    const openSettings = vi.fn();
    const stale = hints.openDestination(rules, rules.destinations[0], 'card', { openSettings });
    const newest = hints.openDestination(hint, hint.destinations[0], 'card', { openView });
    expect(openSettings).toHaveBeenCalledWith('settings-rules');
    const heading = document.createElement('h1');
    heading.dataset.hintTarget = 'transcripts-heading';
    document.body.append(heading);
    await vi.advanceTimersByTimeAsync(10);
    await newest;
    expect(hints.callout.element).toBe(heading);
    vi.advanceTimersByTime(4000);
    await stale;
    expect(hints.callout.hint.id).toBe('transcripts');
    vi.useRealTimers();
  });
});

describe('HintCallout', () => {
  it("shows the destination's own words, else the hint's body as the situation words it", () => {
    const w = world({ agentTasksExist: true, maker: 'agent' });
    for (const hint of HINT_CATALOGUE) {
      for (const destination of hint.destinations) {
        const element = document.createElement('button');
        element.scrollIntoView = () => {};
        document.body.append(element);
        const target = document.createElement('div');
        document.body.append(target);
        const view = mount(HintCallout, { target, props: { callout: { element, hint, destination, from: 'card' }, world: w, onEnd: () => {} } });
        flushSync();
        const words = target.querySelector('[role="dialog"] p')?.textContent;
        expect(words, `${hint.id} -> ${destination.target}`).toBe(destination.callout ?? hint.body(w));
        expect(words).not.toMatch(/=>|function/);
        unmount(view);
        target.remove();
        element.remove();
      }
    }
  });
});
