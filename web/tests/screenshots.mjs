// Pictures of the screens for a person to look at: the dashboard in light
// and dark at 1280x800, the widget, the task detail, calendar and timeline,
// sections of the settings sheet and the Transcripts, Lists and Plan views,
// written into the build tree (the folder VANTU_SCREENSHOT_DIR names) and
// their paths printed. Also checks that the interface's own typeface is the
// one in use.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { useHostAndBrowser } from './devhost.mjs';
import { bandsPng } from './images.mjs';

const outDir = process.env.VANTU_SCREENSHOT_DIR;
if (!outDir) throw new Error('VANTU_SCREENSHOT_DIR names no folder');
mkdirSync(outDir, { recursive: true });
// The program's day is the pages' day.
const env = useHostAndBrowser({ now: new Date('2026-03-02T09:30:00+01:00') });

async function shoot(route, name, { width, height, colorScheme, settings = null, prepare = null, omitBackground = false }) {
  const page = await env.browser.context.newPage();
  await page.clock.setFixedTime(new Date('2026-03-02T09:30:00+01:00'));
  await page.setViewportSize({ width, height });
  await page.emulateMedia({ colorScheme, reducedMotion: 'reduce' });
  const ready = env.host.waitForLine((line) => line.endsWith(`[webview][info] page ready: ${route}`), env.host.lineCount());
  await page.goto(`${env.host.url}${route}`);
  await ready;
  // The face must exist and be loaded: check() alone is also true when no face matches.
  assert.ok((await page.evaluate(() => document.fonts.load('16px "Instrument Sans"').then((faces) => faces.length))) > 0);
  await page.evaluate(() => document.fonts.ready);
  assert.equal(await page.evaluate(() => document.fonts.check('16px "Instrument Sans"')), true);
  assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), colorScheme);
  if (settings) {
    const loaded = page.waitForResponse((r) => r.url().endsWith('/__ipc/slack_status'));
    await page.keyboard.press('Control+Comma');
    await loaded;
    const dialog = page.getByRole('dialog', { name: 'Settings' });
    await dialog.getByRole('navigation').getByRole('button', { name: settings, exact: true }).click();
    await dialog.getByRole('heading', { name: settings, exact: true, level: 1 }).waitFor();
  }
  if (prepare) await prepare(page);
  // Headless chromium can show a frame painted before the theme's colours settled.
  await page.waitForTimeout(500);
  const file = path.join(outDir, `${name}.png`);
  await page.screenshot({ path: file, omitBackground });
  console.log(`screenshot: ${file}`);
  await page.close();
}

test('dashboard and widget', { timeout: 60000 }, async () => {
  await shoot('/', 'dashboard-light', { width: 1280, height: 800, colorScheme: 'light' });
  await shoot('/', 'dashboard-dark', { width: 1280, height: 800, colorScheme: 'dark' });
});

// The widget in each of its states, at the size it asks its window for.
test('widget states', { timeout: 120000 }, async () => {
  const screen =
    'data:image/svg+xml,' +
    encodeURIComponent(
      '<svg xmlns="http://www.w3.org/2000/svg" width="1600" height="900"><rect width="1600" height="900" fill="#26323f"/>' +
      '<rect x="80" y="80" width="700" height="420" rx="12" fill="#e9ecef"/><rect x="840" y="80" width="680" height="740" rx="12" fill="#1f2933"/>' +
      '<rect x="120" y="130" width="420" height="24" rx="4" fill="#8795a1"/><rect x="120" y="180" width="560" height="16" rx="4" fill="#b8c2cc"/></svg>'
    );
  const rule = {
    id: 'r1', instruction: 'Put groceries in Home', state: 'pending', revision: 1,
    created_at: '2026-03-02T08:00:00Z', updated_at: '2026-03-02T08:00:00Z',
    proposal_kind: 'create', target_rule_id: null, target_revision: null
  };
  const states = {
    recording: { state: 'recording', payload: {} },
    processing: { state: 'processing', payload: { stage: 'organizing', transcript: 'Buy milk and eggs on the way home, and call the dentist tomorrow morning' } },
    clarify: {
      state: 'clarify',
      reply_now: false,
      payload: {
        clarifications: [
          { id: 'a', question: 'Which project should "Buy milk" go in?', options: ['Home', 'Errands', 'Work'] },
          { id: 'b', question: 'When should I remind you?', options: ['Today', 'Tomorrow'] }
        ]
      }
    },
    confirm: {
      state: 'confirm',
      payload: { deletions: [{ kind: 'folder', title: 'Old' }, { kind: 'task', title: 'Buy milk' }], others: 1 }
    },
    consent: { state: 'consent', payload: { resume_recording: true } },
    done: {
      state: 'done',
      can_follow_up: true,
      payload: {
        summary: 'Added two tasks and planned your morning',
        speak: false,
        applied: {
          tasks_created_where: [
            { title: 'Buy milk', project: 'Home', due_date: null },
            { title: 'Call the dentist', project: 'Health', due_date: '2026-03-03' }
          ],
          tasks_completed: 1,
          calendar_notes: ['Blocked 10:00 - 11:00 for Write report']
        }
      }
    },
    error: { state: 'error', payload: { message: 'The microphone could not be opened.', can_open_settings: true } },
    crop: { state: 'crop', payload: { preview: screen } },
    'rule-review': { state: 'rule-review', payload: { owner: 'local', summary: 'I can remember that for next time', rules: [rule] } }
  };
  const resends = async () => (await env.host.calls()).filter((c) => c.command === 'resend_widget_state').length;
  for (const [name, event] of Object.entries(states)) {
    const opened = await resends();
    const prepare = async (page) => {
      // The page asks for its state once it listens: only then is an event seen.
      while ((await resends()) === opened) await page.waitForTimeout(50);
      const sized = async () =>
        (await (await fetch(`${env.host.url}/__fake/desktop`)).json()).windows.filter((c) => c.startsWith('set_size widget ')).length;
      const before = await sized();
      // The state the resend announces can still be on its way and land
      // after ours: send ours again until the page shows it.
      const shown = page.locator(`main[data-state="${event.state}"]`);
      for (let tries = 1; ; tries++) {
        await env.host.emit('widget-state', event);
        try {
          await shown.waitFor({ timeout: 3000 });
          break;
        } catch (error) {
          if (tries === 5) throw error;
        }
      }
      if (name === 'recording') for (let i = 0; i < 42; i++) await env.host.emit('audio-level', Math.abs(Math.sin(i / 3)) * 0.06);
      if (name === 'crop') {
        await page.setViewportSize({ width: 560, height: 400 });
        await page.getByRole('application').focus();
        await page.keyboard.press('ArrowRight');
        return;
      }
      for (let i = 0; i < 40 && (await sized()) === before; i++) await page.waitForTimeout(50);
      const windows = (await (await fetch(`${env.host.url}/__fake/desktop`)).json()).windows;
      const last = windows.filter((c) => c.startsWith('set_size widget ')).at(-1);
      const [width, height] = last.slice('set_size widget '.length).split('x').map(Number);
      await page.setViewportSize({ width, height });
    };
    await shoot('/widget', `widget-${name}`, { width: 360, height: 64, colorScheme: 'dark', prepare, omitBackground: true });
  }
});

test('daily desk with folders, projects and tasks', { timeout: 90000 }, async () => {
  await env.host.invoke('create_folder', { name: 'Clients' });
  const [clients] = (await env.host.invoke('list_folders')).value;
  await env.host.fake('seed', {
    origin: 'manual',
    actions: [
      { type: 'create_task', project: 'Cardstock', title: 'Fix login', due_date: '2026-03-02', due_time: '11:00', priority: 'high' },
      { type: 'create_task', project: 'Cardstock', title: 'Write the release notes', due_date: '2026-03-04' },
      { type: 'create_task', project: 'Home', title: 'Water the plants', due_date: '2026-03-02', repeat: 'weekly:mon,thu' },
      { type: 'create_task', project: 'Home', title: 'Call the plumber', due_date: '2026-03-02', due_time: '08:00' },
      { type: 'create_task', project: 'Acme redesign', title: 'Send the invoice', due_date: '2026-03-06', priority: 'critical' },
      { type: 'create_task', project: 'Acme redesign', title: 'Review the mockups', due_date: '2026-03-09' }
    ]
  });
  await env.host.fake('seed', {
    origin: 'mcp',
    actions: [{ type: 'create_task', project: 'Cardstock', title: 'Refactor sync', due_date: '2026-03-02' }]
  });
  const acme = (await env.host.invoke('list_projects')).value.find((p) => p.name === 'Acme redesign');
  await env.host.invoke('set_project_folder', { projectId: acme.id, folderId: clients.id });
  const size = { width: 1280, height: 800 };
  const waitForRows = (page) => page.locator('.task-row').first().waitFor();
  await shoot('/', 'desk-light', { ...size, colorScheme: 'light', prepare: waitForRows });
  await shoot('/', 'desk-dark', { ...size, colorScheme: 'dark', prepare: waitForRows });
  await shoot('/', 'desk-grouped-menu-light', {
    ...size,
    colorScheme: 'light',
    prepare: async (page) => {
      await waitForRows(page);
      await page.getByRole('button', { name: 'All tasks', exact: true }).click();
      await page.getByRole('button', { name: 'Anyone', exact: true }).click();
      await page.getByRole('button', { name: 'Filters', exact: true }).click();
      await page.getByLabel('Group').selectOption('due');
      await page.locator('aside [data-pid]', { hasText: 'Cardstock' }).click({ button: 'right' });
      await page.getByRole('menu').waitFor();
    }
  });
  await shoot('/', 'desk-narrow-drawer-light', {
    width: 700,
    height: 800,
    colorScheme: 'light',
    prepare: async (page) => {
      await waitForRows(page);
      await page.getByRole('button', { name: 'Open project navigation' }).click();
      await page.waitForTimeout(300);
    }
  });
});

test('task rows: the menu, select mode, dragging and the palette', { timeout: 90000 }, async () => {
  await env.host.fake('seed', {
    origin: 'mcp',
    actions: [
      { type: 'create_task', project: 'Cardstock', title: 'Ship the beta', details: 'After **Fix login** lands; tag the build.', due_date: '2026-03-02', due_time: '16:00' },
      { type: 'link_tasks', from_title: 'Fix login', to_title: 'Ship the beta', kind: 'blocks' },
      { type: 'set_reminder', task_title: 'Ship the beta', offset: '15m' }
    ]
  });
  const size = { width: 1280, height: 800 };
  const ready = async (page) => {
    await page.locator('.task-row').first().waitFor();
    await page.getByRole('button', { name: 'Anyone', exact: true }).click();
  };
  const row = (page, title) => page.locator('.task-row', { has: page.locator('.title', { hasText: title }) });
  await shoot('/', 'rows-menu-light', {
    ...size,
    colorScheme: 'light',
    prepare: async (page) => {
      await ready(page);
      await row(page, 'Fix login').click({ button: 'right', position: { x: 320, y: 12 } });
      await page.getByRole('menuitem', { name: /^Priority/ }).hover();
      await page.getByRole('menu', { name: 'Priority' }).waitFor();
    }
  });
  await shoot('/', 'rows-select-dark', {
    ...size,
    colorScheme: 'dark',
    prepare: async (page) => {
      await ready(page);
      await page.getByRole('button', { name: 'Select', exact: true }).click();
      await page.getByLabel('Select Fix login').click();
      await page.getByLabel('Select Ship the beta').click();
    }
  });
  await shoot('/', 'rows-edit-light', {
    ...size,
    colorScheme: 'light',
    prepare: async (page) => {
      await ready(page);
      await row(page, 'Call the plumber').click({ button: 'right', position: { x: 320, y: 12 } });
      await page.getByRole('menuitem', { name: 'Change the due date...' }).click();
    }
  });
  await shoot('/', 'rows-drag-light', {
    ...size,
    colorScheme: 'light',
    prepare: async (page) => {
      await ready(page);
      const from = await row(page, 'Fix login').boundingBox();
      const to = await page.locator('aside [data-pid]', { hasText: 'Home' }).boundingBox();
      await page.mouse.move(from.x + 200, from.y + 15);
      await page.mouse.down();
      await page.mouse.move(to.x + 60, to.y + to.height / 2, { steps: 8 });
      await page.locator('.drag-ghost').waitFor();
    }
  });
  await shoot('/', 'palette-dark', {
    ...size,
    colorScheme: 'dark',
    prepare: async (page) => {
      await ready(page);
      await page.mouse.move(1200, 700);
      await page.keyboard.press('Control+k');
      await page.getByLabel('Search tasks, or type a new one').fill('the');
    }
  });
});

test('task detail, lightbox, calendar and timeline', { timeout: 120000 }, async () => {
  const folder = mkdtempSync(path.join(tmpdir(), 'vantu-shots-'));
  const png = path.join(folder, 'whiteboard.png');
  writeFileSync(png, bandsPng());
  await env.host.fake('seed', {
    origin: 'manual',
    actions: [
      { type: 'create_task', project: 'Cardstock', title: 'Plan the sprint', due_date: '2026-03-03', due_time: '09:30', estimate_minutes: 90 },
      { type: 'create_task', project: 'Cardstock', title: 'Pair on sync', due_date: '2026-03-03', due_time: '10:00', estimate_minutes: 60 },
      { type: 'create_task', project: 'Home', title: 'Book the car service', due_date: '2026-03-12' },
      { type: 'create_task', project: 'Home', title: 'Late call', due_date: '2026-03-03', due_time: '23:50', estimate_minutes: 60 }
    ]
  });
  const ship = (await env.host.invoke('list_tasks', { projectId: null })).value.find((t) => t.title === 'Ship the beta');
  await env.host.invoke('add_comment', { taskId: ship.id, body: 'Tagged the release candidate.\nWaiting on QA.' });
  const size = { width: 1280, height: 800 };
  const openShip = async (page) => {
    await page.locator('.task-row').first().waitFor();
    await page.getByRole('button', { name: 'Anyone', exact: true }).first().click();
    await page.locator('.task-row .title', { hasText: 'Ship the beta' }).click();
    await page.getByRole('complementary', { name: 'Task details' }).getByRole('region', { name: 'Comments' }).locator('article').waitFor();
  };
  await shoot('/', 'detail-embedded-light', {
    ...size,
    colorScheme: 'light',
    prepare: async (page) => {
      await openShip(page);
      await env.host.fake('dialog', { paths: [png] });
      await page.getByRole('button', { name: 'Add images...' }).click();
      await page.getByRole('img', { name: 'whiteboard.png' }).waitFor();
    }
  });
  await shoot('/', 'detail-drawer-dark', {
    width: 900,
    height: 800,
    colorScheme: 'dark',
    prepare: async (page) => {
      await openShip(page);
      await page.getByRole('img', { name: 'whiteboard.png' }).waitFor();
    }
  });
  await shoot('/', 'detail-edit-light', {
    ...size,
    colorScheme: 'light',
    prepare: async (page) => {
      await openShip(page);
      await page.getByRole('button', { name: 'Edit Ship the beta' }).click();
      await page.getByLabel('Estimate in minutes').fill('1.5');
      await page.getByRole('button', { name: 'Save' }).click();
      await page.getByRole('alert').waitFor();
    }
  });
  await shoot('/', 'detail-lightbox-dark', {
    ...size,
    colorScheme: 'dark',
    prepare: async (page) => {
      await openShip(page);
      await page.getByRole('button', { name: 'View whiteboard.png' }).click();
      await page.getByRole('dialog', { name: 'whiteboard.png' }).getByRole('img').waitFor();
    }
  });
  const showView = (name, mode = null) => async (page) => {
    await page.locator('.task-row').first().waitFor();
    await page.getByRole('navigation', { name: 'Workspace views' }).getByRole('button', { name, exact: true }).click();
    await page.getByRole('button', { name: 'Anyone', exact: true }).first().click();
    if (mode) await page.getByRole('button', { name: mode, exact: true }).click();
  };
  await shoot('/', 'calendar-month-light', { ...size, colorScheme: 'light', prepare: showView('Calendar') });
  await shoot('/', 'calendar-week-light', { ...size, colorScheme: 'light', prepare: showView('Calendar', 'Week') });
  await shoot('/', 'calendar-day-dark', {
    ...size,
    colorScheme: 'dark',
    prepare: async (page) => {
      await showView('Calendar', 'Day')(page);
      await page.getByRole('button', { name: 'Next day' }).click();
    }
  });
  await shoot('/', 'timeline-light', {
    ...size,
    colorScheme: 'light',
    prepare: async (page) => {
      await showView('Timeline')(page);
      await page.getByRole('button', { name: 'Send the invoice' }).click();
      await page.getByRole('complementary', { name: 'Task details' }).waitFor();
    }
  });
  rmSync(folder, { recursive: true, force: true });
});

test('settings sheet', { timeout: 90000 }, async () => {
  await env.host.fake('answer', { command: 'list_models', value: { stt: ['google/gemini-3.1-flash-lite'], llm: ['openai/gpt-5-mini'] } });
  await env.host.fake('answer', { command: 'audio_retention_stats', value: { bytes: 1572864, captures: 3 } });
  const size = { width: 1280, height: 800 };
  await shoot('/', 'settings-general-light', { ...size, colorScheme: 'light', settings: 'General' });
  await shoot('/', 'settings-general-dark', { ...size, colorScheme: 'dark', settings: 'General' });
  await shoot('/', 'settings-voice-dark', { ...size, colorScheme: 'dark', settings: 'Voice' });
  await shoot('/', 'settings-rules-light', { ...size, colorScheme: 'light', settings: 'Rules' });
  await shoot('/', 'settings-ai-light', { ...size, colorScheme: 'light', settings: 'AI' });
  await shoot('/', 'settings-connections-dark', { ...size, colorScheme: 'dark', settings: 'Connections' });
  await shoot('/', 'settings-narrow-light', { width: 700, height: 800, colorScheme: 'light', settings: 'Daily plan' });
});

test('account dialog, System, sharing and hints', { timeout: 90000 }, async () => {
  const size = { width: 1280, height: 800 };
  await env.host.answer('update_status', { configured: true, current: '1.0.74', served: '1.0.75', available: '1.0.75', notes: 'Faster sync.\n\nFixes the widget staying open.' });
  await env.host.answer('microphone_permission', { inputs: 1, switched_off: null, endpoints: [], gated: false, status: 'ok' });
  await shoot('/', 'account-dialog-light', {
    ...size,
    colorScheme: 'light',
    prepare: async (page) => {
      await page.getByRole('button', { name: 'Sign in or create account' }).click();
      // Signed out, or "Not available" in a build without the sign-in configuration.
      await page.getByRole('dialog', { name: 'Your account' }).getByRole('heading', { name: /account|Not available/ }).first().waitFor();
    }
  });
  await shoot('/', 'settings-system-dark', { ...size, colorScheme: 'dark', settings: 'System' });
  await shoot('/', 'sharing-light', {
    ...size,
    colorScheme: 'light',
    prepare: async (page) => {
      await page.locator('aside [data-pid]', { hasText: 'Cardstock' }).click({ button: 'right' });
      await page.getByRole('menuitem', { name: 'Sharing...' }).click();
      await page.getByRole('dialog', { name: 'Sharing Cardstock' }).getByRole('heading', { name: 'This project' }).waitFor();
    }
  });
  await shoot('/', 'hints-card-light', {
    ...size,
    colorScheme: 'light',
    prepare: (page) => page.getByRole('region', { name: 'Hints' }).getByRole('button', { name: 'Got it' }).waitFor()
  });
  await shoot('/', 'hints-callout-dark', {
    ...size,
    colorScheme: 'dark',
    prepare: async (page) => {
      await page.getByRole('region', { name: 'Hints' }).getByRole('button', { name: 'Show the Anyone, Me and Agents filter' }).click();
      await page.getByRole('dialog', { name: 'Keep your own tasks in view' }).waitFor();
    }
  });
  await env.host.answer('update_status');
  await env.host.answer('microphone_permission');
});

// The Transcripts, Lists and Plan views; the history and the conversation are
// scripted answers, the lists are real.
test('transcripts, lists and plan', { timeout: 90000 }, async () => {
  const entry = (extra) => ({
    id: 'c1', created_at: '2026-03-02 08:12:40', transcript: 'Buy milk and eggs on the way home', original_transcript: null,
    platform: 'linux', input_kind: 'voice', origin: null, sync_state: 'synced', sync_error: null, error_message: null,
    summary: 'Added two errands to Home', answers_json: null, rule_usage_json: null, result_lines: [], clip_text: '',
    had_image: false, had_screenshot: false, total_ms: 3480, undone_at: null, is_local: true, has_audio: true,
    audio_bytes: 96000, can_edit: true, can_rerun: false, can_undo: true, can_retry_audio: true, can_import: false,
    actions_json: JSON.stringify([
      { type: 'create_task', title: 'Buy milk', project: 'Home' },
      { type: 'create_task', title: 'Buy eggs', project: 'Home', priority: 'high', due_date: '2026-03-02' }
    ]),
    ...extra
  });
  await env.host.answer('list_captures', [
    entry({
      rule_usage_json: JSON.stringify({ version: 1, source: 'organizer', rules: [{ id: 'r1', revision: 2, instruction: 'Put groceries in Home' }] })
    }),
    entry({
      id: 'c2', created_at: '2026-03-01 17:40:03', transcript: 'Remind me to call the dentist tomorrow', input_kind: 'typed',
      sync_state: 'local_only', has_audio: false, can_retry_audio: false, original_transcript: 'Remind me to call the dentist',
      answers_json: JSON.stringify([['What time tomorrow?', 'Ten in the morning']]), total_ms: 1234, undone_at: '2026-03-01 17:45:00',
      summary: null, actions_json: JSON.stringify([{ type: 'set_reminder', task_id: '01JDENTIST00000000000000', offset: '10:00' }])
    }),
    entry({
      id: 'c3', created_at: '2026-02-27 11:02:00', transcript: 'Move the standup to Thursday', platform: 'ios', is_local: false,
      sync_state: 'received', has_audio: false, actions_json: '[]', summary: null
    })
  ]);
  await env.host.answer('capture_history_status', { pending: 0, errors: [], local_only: 0 });
  const size = { width: 1280, height: 800 };
  const view = (name) => async (page) => {
    await page.getByRole('navigation', { name: 'Workspace views' }).getByRole('button', { name, exact: true }).click();
  };
  await shoot('/', 'transcripts-light', {
    ...size,
    colorScheme: 'light',
    prepare: async (page) => {
      await view('Transcripts')(page);
      await page.locator('article.card').first().waitFor();
      await page.locator('article.card').first().getByRole('button', { name: 'Undo AI actions' }).click();
    }
  });
  await shoot('/', 'transcripts-dark', {
    ...size,
    colorScheme: 'dark',
    prepare: async (page) => {
      await view('Transcripts')(page);
      await page.locator('article.card').first().waitFor();
    }
  });
  for (const command of ['list_captures', 'capture_history_status']) await env.host.answer(command);

  const list = (await env.host.invoke('todo_create_list', { name: 'Shopping' })).value;
  await env.host.invoke('todo_create_list', { name: 'Packing' });
  for (const body of ['Milk', 'Eggs', 'Sourdough bread', 'Coffee beans']) await env.host.invoke('todo_add_entry', { listId: list, body });
  const entries = (await env.host.invoke('todo_entries', { listId: list })).value;
  await env.host.invoke('todo_set_done', { entryId: entries[1].id, done: true });
  await env.host.invoke('todo_promote_entry', { entryId: entries[3].id, project: 'Home' });
  await shoot('/', 'lists-light', {
    ...size,
    colorScheme: 'light',
    prepare: async (page) => {
      await view('Lists')(page);
      await page.getByRole('button', { name: /^Shopping/ }).click();
      await page.getByText('Sourdough bread').waitFor();
      await page.getByRole('button', { name: 'Make a task' }).first().click();
    }
  });

  const tasks = (await env.host.invoke('list_tasks', { projectId: null })).value;
  const fix = tasks.find((t) => t.title === 'Fix login');
  await env.host.answer('plan_messages', [
    { role: 'user', body: 'What should I work on first?', created_at: '2026-03-02T08:20:00Z' },
    {
      role: 'assistant',
      created_at: '2026-03-02T08:20:04Z',
      body: `Start with the login fix while it is quiet, then errands after lunch.\n\n- 09:30-10:30 · ${fix?.title ?? 'Fix login'} (1 h assumed)\n- 10:30-11:00 · Inbox and messages\n- 13:00-13:45 · Call the plumber`
    },
    { role: 'user', body: 'Move the plumber to tomorrow', created_at: '2026-03-02T08:21:00Z' }
  ]);
  await shoot('/', 'plan-dark', {
    ...size,
    colorScheme: 'dark',
    prepare: async (page) => {
      await view('Plan')(page);
      await page.getByRole('heading', { name: 'Plan for the day' }).waitFor();
    }
  });
  await env.host.answer('plan_messages', []);
  await shoot('/', 'plan-opening-light', {
    ...size,
    colorScheme: 'light',
    prepare: async (page) => {
      await view('Plan')(page);
      await page.getByRole('heading', { name: "What's on today?" }).waitFor();
    }
  });
  await env.host.answer('plan_messages');
});
