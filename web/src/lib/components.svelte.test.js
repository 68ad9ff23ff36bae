// @vitest-environment jsdom
import { flushSync, mount, unmount } from 'svelte';
import { afterEach, describe, expect, test, vi } from 'vitest';
import { createDismissCountdown } from './countdown.js';
import { createThemeFollower } from './theme.js';
import RuleConfirmationCard from './components/RuleConfirmationCard.svelte';
import ToggleRow from './components/ToggleRow.svelte';
import Logo from './components/Logo.svelte';
import DismissCountdown from './components/DismissCountdown.svelte';

let mounted = [];
function show(component, props) {
  const target = document.createElement('div');
  document.body.append(target);
  mounted.push([mount(component, { target, props }), target]);
  flushSync();
  return target;
}
afterEach(() => {
  for (const [view, target] of mounted) {
    unmount(view);
    target.remove();
  }
  mounted = [];
});

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('RuleConfirmationCard', () => {
  const rule = { id: 'r', instruction: 'Tag calls', state: 'pending', proposal_kind: 'reactivate' };

  test('one decision at a time, shown busy, a failure under the buttons', async () => {
    let finish;
    const onconfirm = vi.fn(() => new Promise((_, reject) => (finish = reject)));
    const ondecline = vi.fn(() => Promise.resolve());
    const card = show(RuleConfirmationCard, { rule, onconfirm, ondecline });
    expect(card.querySelector('h3').textContent).toBe('Turn this rule back on?');
    const [decline, confirm] = card.querySelectorAll('button');
    confirm.click();
    flushSync();
    expect(confirm.textContent.trim()).toBe('Confirming…');
    expect(card.querySelector('section').getAttribute('aria-busy')).toBe('true');
    expect([decline.disabled, confirm.disabled]).toEqual([true, true]);
    confirm.click();
    decline.click();
    expect(onconfirm).toHaveBeenCalledTimes(1);
    expect(ondecline).not.toHaveBeenCalled();
    finish('This rule changed. Review the latest version before confirming.');
    await settle();
    flushSync();
    expect(card.querySelector('[role="alert"]').textContent).toBe(
      'This rule changed. Review the latest version before confirming.'
    );
    expect(confirm.textContent.trim()).toBe('Confirm rule');
    decline.click();
    flushSync();
    expect(card.querySelector('[role="alert"]')).toBeNull();
  });

  test('a rule that is not pending, or whose owner is saving, cannot be decided', () => {
    const card = show(RuleConfirmationCard, { rule: { ...rule, state: 'active', proposal_kind: null }, tone: 'chassis' });
    expect(card.querySelector('h3').textContent).toBe('Add this rule?');
    expect(card.querySelector('section').dataset.tone).toBe('chassis');
    expect([...card.querySelectorAll('button')].every((b) => b.disabled)).toBe(true);
    const onconfirm = vi.fn();
    const held = show(RuleConfirmationCard, { rule, disabled: true, onconfirm });
    expect([...held.querySelectorAll('button')].every((b) => b.disabled)).toBe(true);
    held.querySelectorAll('button')[1].click();
    expect(onconfirm).not.toHaveBeenCalled();
  });
});

describe('ToggleRow', () => {
  test('a switch that reports its new value, and a menu item that Enter clicks', () => {
    const onchange = vi.fn();
    const row = show(ToggleRow, { label: 'Read replies aloud', checked: false, onchange });
    const button = row.querySelector('button');
    expect([button.getAttribute('role'), button.getAttribute('aria-label'), button.getAttribute('aria-checked')]).toEqual([
      'switch',
      'Read replies aloud',
      'false'
    ]);
    button.click();
    flushSync();
    expect(onchange).toHaveBeenCalledWith(true);
    expect(button.getAttribute('aria-checked')).toBe('true');

    const item = show(ToggleRow, { label: 'Pin', menuItem: true, onchange }).querySelector('button');
    expect(item.getAttribute('role')).toBe('menuitemcheckbox');
    item.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    expect(onchange).toHaveBeenLastCalledWith(true);

    const off = show(ToggleRow, { label: 'Off', disabled: true, onchange }).querySelector('button');
    onchange.mockClear();
    off.click();
    expect(onchange).not.toHaveBeenCalled();
  });
});

test('Logo reads as the name and hides its letters from screen readers', () => {
  const logo = show(Logo, { size: 17 });
  expect(logo.querySelector('.sr-only').textContent).toBe('Vantu');
  expect(logo.querySelector('[aria-hidden="true"]').textContent.replace(/\s/g, '')).toBe('Vntu');
  expect(logo.querySelectorAll('.bar')).toHaveLength(3);
});

describe('createDismissCountdown', () => {
  function fakeClock() {
    let now = 1000;
    let timers = [];
    return {
      now: () => now,
      later: (ms, fn) => {
        const t = { at: now + ms, fn };
        timers.push(t);
        return t;
      },
      cancelLater: (t) => (timers = timers.filter((x) => x !== t)),
      advance(ms) {
        now += ms;
        for (const t of timers.filter((x) => x.at <= now)) {
          timers = timers.filter((x) => x !== t);
          t.fn();
        }
      },
      pending: () => timers.length
    };
  }

  test('holds stop it, the last release restarts it at full length, cancel ends it', () => {
    const clock = fakeClock();
    const fired = vi.fn();
    const views = [];
    const c = createDismissCountdown(clock, fired, (v) => views.push(v));
    c.hold('hover');
    c.start(7700);
    expect(c.view()).toEqual({ armed: true, running: false, total: 7700, deadline: null });
    clock.advance(10000);
    expect(fired).not.toHaveBeenCalled();
    c.release('hover');
    expect(c.view()).toEqual({ armed: true, running: true, total: 7700, deadline: 11000 + 7700 });
    clock.advance(5000);
    c.hold('typing');
    c.release('typing');
    clock.advance(7699);
    expect(fired).not.toHaveBeenCalled();
    clock.advance(1);
    expect(fired).toHaveBeenCalledOnce();
    expect(c.view().armed).toBe(false);
    expect(views.length).toBeGreaterThan(4);

    c.start(3000);
    c.cancel();
    c.hold('x');
    c.release('x');
    expect(clock.pending()).toBe(0);
    expect(c.view()).toEqual({ armed: false, running: false, total: 3000, deadline: null });
  });
});

describe('theme follower', () => {
  function fakeScheme(dark) {
    const listeners = new Set();
    const query = {
      get matches() {
        return dark;
      },
      addEventListener: (_, fn) => listeners.add(fn),
      removeEventListener: (_, fn) => listeners.delete(fn)
    };
    return {
      matchMedia: () => query,
      listeners,
      set(value) {
        dark = value;
        for (const fn of listeners) fn();
      }
    };
  }

  test('"system" and unknown values follow the system; a fixed theme stops following', () => {
    const root = document.createElement('html');
    const scheme = fakeScheme(true);
    const theme = createThemeFollower(root, scheme.matchMedia);
    theme.apply('purple');
    expect(root.dataset.theme).toBe('dark');
    scheme.set(false);
    expect(root.dataset.theme).toBe('light');
    theme.apply(undefined);
    expect(scheme.listeners.size).toBe(1);
    theme.apply('dark');
    expect(scheme.listeners.size).toBe(0);
    scheme.set(false);
    expect(root.dataset.theme).toBe('dark');
  });
});

test('DismissCountdown shows the seconds left and keeps its place while unarmed', () => {
  vi.useFakeTimers({ now: 50000 });
  try {
    const props = $state({ view: { armed: false, running: false, total: 0, deadline: null } });
    const timer = show(DismissCountdown, props).querySelector('[role="timer"]');
    expect(timer.style.visibility).toBe('hidden');
    props.view = { armed: true, running: false, total: 7700, deadline: null };
    flushSync();
    expect([timer.textContent.trim(), timer.getAttribute('aria-label')]).toEqual(['Hiding in 8s', 'Hiding in 8s']);
    props.view = { armed: true, running: true, total: 7700, deadline: 50000 + 2500 };
    flushSync();
    expect(timer.textContent.trim()).toBe('Hiding in 3s');
    vi.advanceTimersByTime(1000);
    flushSync();
    expect(timer.textContent.trim()).toBe('Hiding in 2s');
    vi.advanceTimersByTime(5000);
    flushSync();
    expect(timer.textContent.trim()).toBe('Hiding in 1s');
  } finally {
    vi.useRealTimers();
  }
});
