import { describe, expect, test, vi } from 'vitest';
import {
  composerLabel,
  composerState,
  joinDictation,
  linkScheduleLines,
  matchPlanTitle,
  normalizeTitle,
  summaryNote,
  taskIdOfLink,
  taskKeys
} from './plan.js';
import { PlanConversation } from './chat.svelte.js';

const TASKS = [
  { id: 't1', title: 'Fix flaky login test' },
  { id: 't2', title: 'Review the quarterly roadmap' },
  { id: 't3', title: 'Review' },
  { id: 't4', title: 'a]b [draft]' },
  { id: 't5', title: '!!!' }
];

describe('linking schedule lines', () => {
  test('normalizeTitle', () => {
    expect(normalizeTitle('Café déjà-vu 2')).toBe('cafedejavu2');
  });

  test('exact, without the trailing note, by the longest prefix of eight or more, or none', () => {
    const keys = taskKeys(TASKS);
    expect(keys.map((k) => k.task.id)).toEqual(['t1', 't2', 't3', 't4']);
    expect(matchPlanTitle('Fix flaky login test (30 min assumed)', keys)?.id).toBe('t1');
    expect(matchPlanTitle('Review the quarterly roadmap document draft', keys)?.id).toBe('t2');
    // "review" is shorter than eight: no prefix match.
    expect(matchPlanTitle('Review notes', keys)).toBeNull();
    expect(matchPlanTitle('Lunch', keys)).toBeNull();
    expect(matchPlanTitle('---', keys)).toBeNull();
  });

  test('a reply: linked, escaped, unmatched lines trimmed, other lines untouched', () => {
    const body = [
      'Here is a plan:',
      '- 09:00-09:45 · Fix flaky login test (30 min assumed)',
      '* 10:00 – 10:30·Review the quarterly roadmap document draft  ',
      '  - 9:00-9:30 · a]b [draft]',
      '- 12:00-13:00 · Lunch   ',
      '- 12:00 · Not a range',
      'Good luck  '
    ].join('\n');
    expect(linkScheduleLines(body, TASKS).split('\n')).toEqual([
      'Here is a plan:',
      '- 09:00-09:45 · [Fix flaky login test (30 min assumed)](#task-t1)',
      '* 10:00 – 10:30·[Review the quarterly roadmap document draft](#task-t2)',
      '  - 9:00-9:30 · [a\\]b \\[draft\\]](#task-t4)',
      '- 12:00-13:00 · Lunch',
      '- 12:00 · Not a range',
      'Good luck  '
    ]);
    expect(linkScheduleLines('- 09:00-09:45 · Lunch  ', [])).toBe('- 09:00-09:45 · Lunch  ');
  });

  test('task link addresses', () => {
    expect(taskIdOfLink('#task-t1')).toBe('t1');
    expect(taskIdOfLink('#task-')).toBeNull();
    expect(taskIdOfLink('https://example.com')).toBeNull();
  });
});

test('the composer and its notes', () => {
  expect(composerState({ listening: true, transcribing: true, draft: 'x' })).toBe('stop');
  expect(composerState({ listening: false, transcribing: true, draft: 'x' })).toBe('wait');
  expect(composerState({ listening: false, transcribing: false, draft: '  ' })).toBe('start');
  expect(composerLabel(composerState({ draft: 'x' }))).toBe('Send');
  expect(composerLabel('start')).toBe('Speak to plan');
  expect(joinDictation('Plan', 'my morning')).toBe('Plan my morning');
  expect(joinDictation('', 'my morning')).toBe('my morning');
  expect(joinDictation('Plan', '  ')).toBe('Plan');
  expect(summaryNote({ summary: 'Moved 2 tasks', applied: 2 })).toBe('Moved 2 tasks · 2 changes');
  expect(summaryNote({ summary: null, applied: 1 })).toBe('Made changes · 1 change');
  expect(summaryNote({ summary: 'x', applied: 0 })).toBe('');
});

describe('the conversation', () => {
  function chatWith(answers) {
    const calls = [];
    const invoke = vi.fn(async (name, args) => {
      calls.push([name, args]);
      const answer = answers[name];
      const value = typeof answer === 'function' ? answer(args) : answer;
      if (value instanceof Error) throw value.message;
      return value ?? null;
    });
    return { chat: new PlanConversation({ invoke }), calls };
  }

  test('a refused agent-task request is sent again after agreeing; the draft stays untouched', async () => {
    let consented = false;
    const { chat, calls } = chatWith({
      plan_send: () => (consented ? { summary: null, applied: 0, agents_left_out: 0 } : new Error('AI_CONSENT_NEEDED: agree first')),
      accept_ai_consent: () => void (consented = true),
      plan_messages: []
    });
    chat.agentsLeftOut = 2;
    chat.draft = 'half typed';
    await chat.includeAgentTasks();
    expect(chat.consent).toEqual({ reason: 'send', text: 'Include the agent tasks you left out.' });
    expect(chat.error).toBe('');
    expect(chat.draft).toBe('half typed');
    await chat.agree();
    const sends = calls.filter(([n]) => n === 'plan_send').map(([, a]) => a);
    expect(sends).toEqual([
      { text: 'Include the agent tasks you left out.', includeAgents: true },
      { text: 'Include the agent tasks you left out.', includeAgents: true }
    ]);
    expect(chat.draft).toBe('half typed');
  });

  test('a failed send puts the draft back and shows the error; the pending message goes', async () => {
    const { chat } = chatWith({ plan_send: new Error('The AI returned no answer.') });
    chat.draft = 'Plan my day';
    await chat.send();
    expect(chat.draft).toBe('Plan my day');
    expect(chat.error).toBe('The AI returned no answer.');
    expect(chat.pending).toBeNull();
    expect(chat.sending).toBe(false);
  });

  test('dictation: a refused start offers consent for listening, agreeing starts it; finishing fills the draft', async () => {
    let consented = false;
    const { chat, calls } = chatWith({
      start_plan_dictation: () => (consented ? null : new Error('AI_CONSENT_NEEDED')),
      accept_ai_consent: () => void (consented = true),
      finish_plan_dictation: 'my morning'
    });
    await chat.press();
    expect(chat.consent?.reason).toBe('listen');
    await chat.agree();
    expect(chat.listening).toBe(true);
    expect(chat.state).toBe('stop');
    chat.draft = 'Plan';
    await chat.press();
    expect(chat.draft).toBe('Plan my morning');
    expect(chat.transcribing).toBe(false);
    await chat.press();
    chat.draft = '';
    await chat.press();
    expect(chat.listening).toBe(true);
    chat.dispose();
    expect(calls.map(([n]) => n).filter((n) => n.includes('dictation'))).toEqual([
      'start_plan_dictation',
      'start_plan_dictation',
      'finish_plan_dictation',
      'start_plan_dictation',
      'cancel_plan_dictation'
    ]);
  });
});
