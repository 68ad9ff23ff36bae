// What the widget shows for a view state: labels, announcements, the size
// class its window is fitted to, and the layout flags of the pill. Pure, so
// the page and the tests read the same answers.

import { showHeardWords } from '$lib/shared.js';

export const LEVEL_COUNT = 42;

const STAGES = {
  transcribing: ['Transcribing', 'Transcribing what you said.'],
  organizing: ['Organizing', 'Organizing what you said.'],
  researching: ['Researching', 'Looking that up.'],
  planning: ['Planning', 'Planning your day.'],
  preparing: ['Preparing your day, hold on…', 'Preparing your day, hold on…'],
  planning_here: ['Planning', "Vantu's service has not finished your plan, so Vantu is making it here."]
};

const STEPS = {
  service: "Vantu's service is making your plan",
  fetching: 'Bringing your plan over',
  reading: 'Reading your tasks',
  fitting: 'Fitting them into your day'
};

/** The processing label of `stage`, with "..." unless it ends in "…". */
export function stageLabel(stage) {
  const label = stage ? (STAGES[stage]?.[0] ?? 'Working') : '';
  return label.endsWith('…') ? label : `${label}...`;
}

/** The words announced for `stage`. */
export function stageAnnouncement(stage) {
  return (stage && STAGES[stage]?.[1]) || 'Working.';
}

/** The plan step line for a step value, or null. */
export function planStepText(step) {
  return (typeof step === 'string' && Object.hasOwn(STEPS, step) && STEPS[step]) || null;
}

/** Whole seconds as m:ss. */
export function elapsedText(seconds) {
  const s = Math.max(0, Math.floor(seconds));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}

/** Open questions shown above the recording row while the answer is spoken. */
export function answeringWithQuestions(view) {
  return view.state === 'recording' && view.answering && view.clarifications.length > 0;
}

/**
 * A question offers "Answer by voice" when its spoken answer does not start by
 * itself: voice replies are off, or the microphone failed and the automatic
 * start was left out, which leaves this chip the only way to speak again.
 */
export function offersVoiceAnswer(view) {
  return view.state === 'clarify' && (!view.replyNow || !!view.micNote);
}

/** "compact", "narrow", "wide" or null (the page leaves the window alone). */
export function widgetSizeClass(view) {
  switch (view.state) {
    case 'processing':
      return showHeardWords(view.heardText, view.state, view.stage) ? 'narrow' : 'compact';
    case 'recording':
      return answeringWithQuestions(view) ? 'wide' : 'compact';
    case 'done':
      return view.reportLines.length > 0 ? 'wide' : 'narrow';
    case 'error':
      return 'narrow';
    case 'clarify':
    case 'consent':
    case 'confirm':
    case 'rule-review':
    case 'devices':
      return 'wide';
    default:
      return null;
  }
}

const TALL = new Set(['clarify', 'rule-review', 'confirm', 'consent', 'devices', 'crop', 'done']);

/** The pill's classes for the view. */
export function widgetLayoutFlags(view) {
  const stacked = answeringWithQuestions(view);
  return {
    tall: TALL.has(view.state) || stacked,
    reported: view.state === 'done',
    stacked,
    alert: view.state === 'error',
    worded:
      view.state === 'processing' &&
      (showHeardWords(view.heardText, view.state, view.stage) || view.stepText !== null)
  };
}

const CROP_ANNOUNCEMENT =
  'Screenshot ready. Arrow keys move the selection, Alt with arrows resizes it, Enter sends it. Or choose full screen, or no screenshot.';

/** The live status text for the view. */
export function widgetAnnouncement(view) {
  switch (view.state) {
    case 'recording':
      return view.answering ? 'Listening for your answer.' : 'Listening.';
    case 'processing': {
      const words = stageAnnouncement(view.stage);
      return view.stepText ? `${words} ${view.stepText}.` : words;
    }
    case 'devices':
      return view.deviceError ? `Could not switch input. ${view.deviceError}` : 'Choose an input source.';
    case 'crop':
      return CROP_ANNOUNCEMENT;
    case 'clarify':
      return [...view.clarifications.map((c) => c.question), view.micNote].filter(Boolean).join(' ');
    case 'done':
      return view.micNote ? `${view.summary} ${view.micNote}` : view.summary;
    case 'rule-review':
      return `${view.summary || 'Rules awaiting approval'}. Confirm or decline each rule, or review later in Settings.`;
    case 'error':
      return view.plainError ? view.errorMessage : `Something went wrong. ${view.errorMessage}`;
    default:
      return '';
  }
}

/** The confirm view's question. */
export function confirmQuestion(count, others) {
  let text = `This will delete ${count} ${count === 1 ? 'thing' : 'things'}`;
  if (others > 0) text += ` and make ${others} other ${others === 1 ? 'change' : 'changes'}`;
  return `${text}.`;
}

/** One deletion line: "- project: Old", or "- Buy milk" for a task. */
export function deletionLine(deletion) {
  const kind = deletion?.kind === 'task' || !deletion?.kind ? '' : `${deletion.kind}: `;
  return `- ${kind}${deletion?.title ?? ''}`;
}

/** The submit chip of several questions. */
export function submitChipText(answered, total) {
  return answered === total ? `Submit ${total} answers` : `${answered} of ${total} answered`;
}

/**
 * Draws the level meter on `canvas` (42 dotted bars); `colors` is
 * {signal, faint}, read from the theme by the caller.
 */
export function drawLevels(canvas, levels, colors, ratio = 1) {
  const width = canvas.clientWidth;
  const height = canvas.clientHeight;
  const dpr = ratio || 1;
  const backW = Math.round(width * dpr);
  const backH = Math.round(height * dpr);
  if (canvas.width !== backW || canvas.height !== backH) {
    canvas.width = backW;
    canvas.height = backH;
  }
  const g = canvas.getContext('2d');
  if (!g) return;
  g.setTransform(dpr, 0, 0, dpr, 0, 0);
  g.clearRect(0, 0, width, height);
  const slot = width / LEVEL_COUNT;
  levels.forEach((level, i) => {
    const m = Math.min(1, Math.sqrt(Math.max(0, Number(level) || 0)) * 3.6);
    const bar = Math.max(4, m * (height - 6));
    const x = i * slot + (slot - 4) / 2;
    const top = (height - bar) / 2;
    g.fillStyle = m > 0.04 ? colors.signal || '#ef8352' : colors.faint || '#6b6459';
    for (let y = top + bar - 3; y >= top - 0.001; y -= 5) {
      g.beginPath();
      if (g.roundRect) g.roundRect(x, y, 4, 3, 1.5);
      else g.rect(x, y, 4, 3);
      g.fill();
    }
  });
}
