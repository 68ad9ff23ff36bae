// @vitest-environment jsdom
import { flushSync, mount, unmount } from 'svelte';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';

const bridge = vi.hoisted(() => ({ answers: {}, calls: [], stops: [] }));
vi.mock('../bridge.js', async () => ({
  invokeCommand: (await import('../test_bridge.js')).fakeInvokeCommand(bridge),
  listenEvent: vi.fn(async () => {
    const stop = vi.fn(async () => {});
    bridge.stops.push(stop);
    return stop;
  })
}));

const { default: SettingsModal } = await import('./SettingsModal.svelte');
const { default: RulesPanel } = await import('./RulesPanel.svelte');
const { focusTrap } = await import('../focusTrap.js');
const { createRulesSyncStatusCache } = await import('./rulesStore.js');

const SETTINGS = {
  hotkey: 'Ctrl+Alt+Space',
  theme: 'system',
  timezone: null,
  crash_reports: true,
  daily_plan_time: null,
  plan_days: { mon: true, tue: true, wed: true, thu: true, fri: true, sat: false, sun: false },
  triage: { enabled: false, screenshots: false, clipboard: false, codebase: false, github: false, projects_root: null }
};

let mounted = [];
function show(props, component = SettingsModal) {
  const target = document.createElement('div');
  document.body.append(target);
  const view = mount(component, { target, props });
  mounted.push([view, target]);
  flushSync();
  return { target, view };
}
const settle = async () => {
  for (let i = 0; i < 30; i++) await new Promise((resolve) => setTimeout(resolve, 0));
  flushSync();
};
const heading = (target) => target.querySelector('h1').textContent;

beforeEach(() => {
  bridge.answers = { get_settings: () => structuredClone(SETTINGS), list_input_devices: { devices: [], selected: null } };
  bridge.calls = [];
  bridge.stops = [];
});
afterEach(() => {
  for (const [view, target] of mounted) {
    unmount(view);
    target.remove();
  }
  mounted = [];
  vi.restoreAllMocks();
});

describe('SettingsModal', () => {
  test.each([
    ['settings-plan-agents', 'Daily plan'],
    ['settings-rules', 'Rules'],
    ['default-maker-filter', 'General'],
    ['something-else', 'General'],
    [null, 'General']
  ])('reveal %j opens at %s', async (reveal, label) => {
    const { target } = show({ reveal, onClose: () => {} });
    await settle();
    expect(heading(target)).toBe(label);
  });

  test('a backdrop click closes only when it began on the backdrop, 250 ms after opening', async () => {
    let now = 1000;
    vi.spyOn(performance, 'now').mockImplementation(() => now);
    const onClose = vi.fn();
    const { target } = show({ onClose });
    await settle();
    const backdrop = target.querySelector('.backdrop');
    const sheet = target.querySelector('[role="dialog"]');
    const press = (down, up) => {
      down.dispatchEvent(new Event('pointerdown', { bubbles: true }));
      up.dispatchEvent(new MouseEvent('click', { bubbles: true }));
    };
    now = 1200;
    press(backdrop, backdrop);
    expect(onClose).not.toHaveBeenCalled();
    now = 1300;
    press(sheet, backdrop);
    expect(onClose).not.toHaveBeenCalled();
    press(backdrop, backdrop);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  test('without settings: the error, Save disabled, and no later step runs', async () => {
    bridge.answers.get_settings = new Error('settings.json is locked.');
    const { target } = show({ onClose: () => {} });
    await settle();
    expect(target.textContent).toContain("Couldn't load settings: settings.json is locked.");
    const save = [...target.querySelectorAll('footer button')].find((b) => b.textContent.trim() === 'Save');
    expect(save.disabled).toBe(true);
    expect(bridge.calls.map(([name]) => name)).not.toContain('mcp_endpoint');
  });

  test('a save that settings.json could not take says so after Save, in the footer too', async () => {
    const unsaved = 'Changes to your settings cannot be saved (disk full), so they last only until Vantu quits.';
    const loaded = 'settings.json could not be read, so the defaults are used.';
    let written = true;
    bridge.answers.settings_warning = () => (written ? loaded : `${loaded}\n\n${unsaved}`);
    bridge.answers.update_settings = () => {
      written = !written;
      return null;
    };
    const { target } = show({ onClose: () => {} });
    await settle();
    const footerNote = () => target.querySelector('footer span');
    const save = [...target.querySelectorAll('footer button')].find((b) => b.textContent.trim() === 'Save');
    save.click();
    await settle();
    expect(target.querySelector('[role="alert"]').textContent).toBe(`${loaded}\n\n${unsaved}`);
    expect(footerNote().textContent).toBe(unsaved);
    expect(footerNote().className).toContain('err-note');
    expect(target.querySelector('[aria-live]').textContent.split(unsaved)).toHaveLength(2);

    save.click();
    await settle();
    expect(target.querySelector('[role="alert"]').textContent).toBe(loaded);
    expect(footerNote().textContent).toBe('Saved - changes apply immediately.');
    expect(footerNote().className).toContain('ok-note');
  });

  test('each note says what became of its own change: the consent not taken, the Save that landed after it', async () => {
    const unsaved = 'Changes to your settings cannot be saved (disk full), so they last only until Vantu quits.';
    let written = true;
    bridge.answers.get_settings = () => ({ ...structuredClone(SETTINGS), ai_consent_at: '2026-03-01T00:00:00Z' });
    bridge.answers.settings_warning = () => (written ? null : unsaved);
    bridge.answers.set_ai_consent = () => {
      written = false;
      return null;
    };
    bridge.answers.update_settings = () => {
      written = true;
      return null;
    };
    const { target } = show({ onClose: () => {} });
    await settle();
    [...target.querySelectorAll('nav button')].find((b) => b.textContent.trim() === 'AI').click();
    await settle();
    target.querySelector('[role="switch"]').click();
    await settle();
    const note = () => target.querySelector('.card [role="status"]');
    expect(note().textContent).toBe(unsaved);
    expect(note().className).toContain('err-note');
    expect(target.querySelector('[role="alert"]').textContent).toBe(unsaved);

    const footerNote = () => target.querySelector('footer span');
    [...target.querySelectorAll('footer button')].find((b) => b.textContent.trim() === 'Save').click();
    await settle();
    expect(note().textContent).toBe('AI turned off for this device.');
    expect(footerNote().textContent).toBe('Saved - changes apply immediately.');
    expect(target.querySelector('[role="alert"]')).toBeNull();

    // The file keeps what that Save wrote; only the consent is lost at quitting.
    target.querySelector('[role="switch"]').click();
    await settle();
    expect(note().textContent).toBe(unsaved);
    expect(footerNote().textContent).toBe('Saved - changes apply immediately.');
  });

  // Addresses that are build configuration: none in this build. Read when
  // the modules load, so each case loads them afresh with their runtime.
  test.each([
    ['', '', [], []],
    ['https://vantu.example/privacy', 'https://vantu.example', ['https://vantu.example/privacy'], ['https://vantu.example/help/sync']]
  ])('privacy address %j, web address %j: links only where there is an address', async (privacy, web, privacyLinks, guideLinks) => {
    vi.stubEnv('VITE_PRIVACY_URL', privacy);
    vi.stubEnv('VITE_WEB_URL', web);
    vi.resetModules();
    const svelte = await import('svelte');
    const { default: Modal } = await import('./SettingsModal.svelte');
    bridge.answers.firebase_status = { signed_in: true, uid: 'u1' };
    bridge.answers.list_projects = [{ id: 'p1', name: 'Team', shared: true }];
    bridge.answers.sync_log_stats = new Error('offline');
    const target = document.createElement('div');
    document.body.append(target);
    const view = svelte.mount(Modal, { target, props: { onClose: () => {} } });
    const open = async (label) => {
      [...target.querySelectorAll('nav button')].find((b) => b.textContent.trim() === label).click();
      for (let i = 0; i < 30; i++) await new Promise((resolve) => setTimeout(resolve, 0));
      svelte.flushSync();
    };
    const hrefs = (text) => [...target.querySelectorAll('a')].filter((a) => a.textContent.includes(text)).map((a) => a.getAttribute('href'));
    try {
      await open('AI');
      expect(target.textContent).toContain('Off means Vantu asks again before the next one.');
      expect(hrefs('Privacy policy')).toEqual(privacyLinks);
      await open('Sync');
      expect(target.textContent).toContain('If edits repeat or look wrong, follow the recovery guide.');
      expect(hrefs('recovery guide')).toEqual(guideLinks);
      expect(target.querySelector('a:not([href])')).toBeNull();
    } finally {
      svelte.unmount(view);
      target.remove();
      vi.unstubAllEnvs();
      vi.resetModules();
    }
  });

  test('closing ends both event subscriptions', async () => {
    const { view, target } = show({ onClose: () => {} });
    await settle();
    unmount(view);
    target.remove();
    mounted = [];
    await settle();
    expect(bridge.stops.length).toBeGreaterThanOrEqual(2);
    expect(bridge.stops.every((stop) => stop.mock.calls.length === 1)).toBe(true);
  });
});

describe('RulesPanel', () => {
  const active = {
    id: 'r1',
    instruction: 'Tag calls as phone',
    state: 'active',
    revision: 3,
    created_at: '2026-03-01T00:00:00Z',
    updated_at: '2026-03-01T00:00:00Z',
    proposal_kind: null,
    target_rule_id: null,
    target_revision: null
  };
  const snapshot = () => ({ owner: 'local', rules: [structuredClone(active)], operations: [], effective: [], ready: true });
  const listen = async () => async () => {};

  test('a refused switch flips back when the action ends, and the message shows', async () => {
    const api = {
      snapshot: vi.fn(async () => snapshot()),
      mutate: vi.fn(async () => {
        throw 'This rule changed on another device.';
      }),
      sync: vi.fn(async () => null),
      discard: vi.fn(async () => null),
      newId: () => 'op'
    };
    const { target } = show({ accountKey: null, api, cache: createRulesSyncStatusCache(), listen }, RulesPanel);
    await settle();
    const toggle = target.querySelector('[role="switch"]');
    expect(toggle.getAttribute('aria-checked')).toBe('true');
    toggle.click();
    await settle();
    expect(api.mutate).toHaveBeenCalledWith('local', expect.objectContaining({ kind: 'set_active', active: false }));
    expect(target.querySelector('[role="switch"]').getAttribute('aria-checked')).toBe('true');
    expect(target.querySelector('[role="alert"]').textContent).toBe('This rule changed on another device.');
  });

  test('while the account is unknown it waits, and a signed-in owner is synced once in the background', async () => {
    const api = {
      snapshot: vi.fn(async () => ({ ...snapshot(), owner: 'user:u1' })),
      mutate: vi.fn(),
      sync: vi.fn(async () => null),
      discard: vi.fn(),
      newId: () => 'op'
    };
    const props = $state({ accountKey: undefined, api, cache: createRulesSyncStatusCache(), listen });
    const { target } = show(props, RulesPanel);
    await settle();
    expect(target.textContent).toContain('Loading rules…');
    expect(api.snapshot).not.toHaveBeenCalled();
    props.accountKey = 'u1';
    await settle();
    expect(target.textContent).toContain('Private to this account and synced across your devices.');
    expect(api.sync).toHaveBeenCalledTimes(1);
    expect(api.sync).toHaveBeenCalledWith('user:u1');
  });
});

describe('focusTrap', () => {
  test('Tab wraps at both ends, and the focus goes back when the trap ends', () => {
    const outside = document.createElement('button');
    const box = document.createElement('div');
    box.innerHTML = '<button id="a">a</button><button disabled>x</button><input id="b"><button id="c" tabindex="-1">c</button>';
    document.body.append(outside, box);
    outside.focus();
    const end = focusTrap(box);
    const a = box.querySelector('#a');
    const b = box.querySelector('#b');
    expect(document.activeElement).toBe(a);
    const tab = (shiftKey) => {
      const event = new KeyboardEvent('keydown', { key: 'Tab', shiftKey, bubbles: true, cancelable: true });
      document.activeElement.dispatchEvent(event);
      return event.defaultPrevented;
    };
    expect(tab(true)).toBe(true);
    expect(document.activeElement).toBe(b);
    expect(tab(false)).toBe(true);
    expect(document.activeElement).toBe(a);
    end();
    expect(document.activeElement).toBe(outside);
    outside.remove();
    box.remove();
  });
});
