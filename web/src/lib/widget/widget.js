// The widget's behaviour over a view object the page renders: the handling
// of "widget-state", "auth-changed" and "audio-level", the controls of every
// view, the keyboard, reading aloud and leaving. The back end decides every
// state; the few local changes of view last until its next event. Order is
// kept by counters (device requests, speech generations), never by locks.

import { doneDismissDelayMs, widgetHeardText } from '$lib/shared.js';
import { createDismissCountdown } from '$lib/countdown.js';
import { checkRuleDecisionSaved, newOpId, readSavedRule } from '$lib/rules.js';
import { LEVEL_COUNT, planStepText as planStepTextOf, widgetSizeClass } from './views.js';
import { cropArguments } from './crop.js';
import { QUIET_NO_VOICE, readAloudChoice, reportLinesOf, spokenText } from './report.js';

export const AUTH_CHANGED_MESSAGE = "Account changed. Check unfinished captures in Vantu's main window.";
export const RULE_UNREADABLE = 'The proposed rule could not be read. Review Rules in Settings.';
export const RULE_GONE = 'This rule is no longer waiting here. Review it in Settings.';
export const RULE_SYNC_NOTE = 'The rule was saved, but could not sync. Review Rules in Settings.';
export const VOICE_NOTICE =
  "Vantu's replies are read aloud by ElevenLabs, which receives the words of each reply.";

const ANSWER_DELAY_MS = 2500;
const FOLLOW_UP_CAP_MS = 6000;
const CEILING_MS = 30000;
const FIRST_SOUND_MS = 4000;
const HOLD_CHECK_MS = 250;

/** The view state of a freshly loaded page. */
export function initialWidgetView() {
  return {
    state: 'processing',
    stage: '',
    stepText: null,
    heardText: '',
    elapsedSeconds: 0,
    replyNow: true,
    canFollowUp: false,
    clarifications: [],
    answers: {},
    answering: false,
    resumeRecording: false,
    deletions: [],
    otherChanges: 0,
    errorMessage: '',
    // Why a spoken answer or follow-up could not start, shown beside the
    // question or card that stays.
    micNote: '',
    recoveryId: null,
    canOpenSettings: false,
    plainError: false,
    devices: [],
    selectedDevice: null,
    switchingDevice: false,
    deviceError: '',
    levels: Array(LEVEL_COUNT).fill(0),
    chipColumns: 4,
    summary: '',
    isQuestion: false,
    reportLines: [],
    applied: null,
    agentsLeftOut: 0,
    withheldPlan: null,
    agentReplan: null,
    quietReason: '',
    speaking: false,
    voiceNoticeShown: false,
    countdown: { armed: false, running: false, total: 0, deadline: null },
    preview: '',
    selection: null,
    dragging: false,
    dragStart: null,
    imageBox: null,
    rulesOwner: '',
    pendingRules: []
  };
}

const messageOf = (e) => (typeof e === 'string' ? e : (e?.message ?? String(e)));
const planLines = (applied) => (Array.isArray(applied?.plan_lines) ? applied.plan_lines : []);

function withheldOf(value) {
  if (!value || typeof value !== 'object') return null;
  if (!Array.isArray(value.lines) || !Array.isArray(value.agent_lines)) return null;
  return { lines: value.lines, agentLines: value.agent_lines, summary: typeof value.summary === 'string' ? value.summary : '' };
}

/**
 * `deps`:
 * - view: the object the page renders (a $state proxy there, plain in tests)
 * - invoke(name, args) → promise: the back end
 * - clock: {now(), later(ms, fn) → handle, cancelLater(handle)}
 * - fitter: {fit(sizeClass), cancel(), dispose()}
 * - createAudio(src) → an audio element (play, pause, currentTime, events)
 * - redrawLevels(), focusReview(): the page's drawing and focus, after render
 * - holdsNow() → {hover, focus}: whether the pointer is over the widget and
 *   an element inside shows keyboard focus, read from the page itself (the
 *   enter and focus events alone go stale: a focused control that leaves the
 *   page takes its focusout with it)
 */
export function createWidget(deps) {
  const w = widgetContext(deps);
  Object.assign(
    w,
    timerSteps(w),
    localViewSteps(w),
    speechSteps(w),
    playbackSteps(w),
    leavingSteps(w),
    doneReportSteps(w),
    ruleReviewSteps(w),
    eventSteps(w),
    recordingControls(w),
    answerControls(w)
  );
  w.onKey = keyHandler(w);
  return widgetApi(w);
}

// The one object every step below reads and writes: the dependencies, the
// counters that keep order, the timers and the dismissal countdown. Each
// step adds its functions to it, and calls the others' through it.
function widgetContext(deps) {
  const { view, invoke, clock } = deps;
  const w = {
    deps,
    view,
    invoke,
    clock,
    closed: false,
    deviceRequest: 0,
    switchRequest: 0,
    speechGeneration: 0,
    currentAudio: null,
    streamingOff: false,
    autoTimer: null,
    ceilingTimer: null,
    elapsedTimer: null,
    holdTimer: null,
    opIds: new Map(),
    holds: { hover: false, focus: false },
    // Whether the page's own reading of a hold is current. A window hidden
    // under the pointer, or with focus inside, keeps matching :hover and
    // :focus-visible and never sends the leave: once it has hid, only an
    // event of the page since says the pointer or the focus is there.
    holdsCurrent: { hover: true, focus: true },
    redraw: () => deps.redrawLevels?.(),
    log: (msg) => invoke('log_frontend', { msg }).catch(() => {}),
    fit: () => deps.fitter.fit(widgetSizeClass(view))
  };
  w.countdown = createDismissCountdown(
    clock,
    () => {
      if (w.closed) return;
      w.log('widget countdown: fired');
      w.leaveWidget('the countdown');
    },
    (v) => (view.countdown = v)
  );
  return w;
}

function timerSteps(w) {
  const { clock } = w;
  function stopWidgetTimers() {
    if (w.autoTimer !== null) clock.cancelLater(w.autoTimer);
    if (w.ceilingTimer !== null) clock.cancelLater(w.ceilingTimer);
    if (w.holdTimer !== null) clock.cancelLater(w.holdTimer);
    w.autoTimer = null;
    w.ceilingTimer = null;
    w.holdTimer = null;
    w.countdown.cancel();
  }
  function startAutoTimer(ms, fn) {
    w.autoTimer = clock.later(ms, () => {
      w.autoTimer = null;
      if (!w.closed) fn();
    });
  }
  function stopElapsed() {
    if (w.elapsedTimer !== null) clock.cancelLater(w.elapsedTimer);
    w.elapsedTimer = null;
  }
  function restartElapsed() {
    stopElapsed();
    w.view.elapsedSeconds = 0;
    const tick = () => {
      w.elapsedTimer = clock.later(1000, () => {
        if (w.closed) return;
        w.view.elapsedSeconds += 1;
        tick();
      });
    };
    tick();
  }
  return { stopWidgetTimers, startAutoTimer, stopElapsed, restartElapsed };
}

// The views the widget shows on its own, until the back end's next event.
function localViewSteps(w) {
  const { view } = w;
  function showLocalError(text) {
    w.stopElapsed();
    w.stopWidgetTimers();
    view.state = 'error';
    view.errorMessage = text;
    view.recoveryId = null;
    view.plainError = false;
    view.canOpenSettings = false;
    w.fit();
  }
  function showOrganizing() {
    view.state = 'processing';
    view.stage = 'organizing';
    view.stepText = null;
    w.restartElapsed();
    w.fit();
  }
  // A run that failed after its answer was taken parks the capture and
  // shows its card with Retry; the command's failure that follows says the
  // same and must not take the Retry away.
  const parkedCardShown = () => view.state === 'error' && view.recoveryId !== null;
  function showCommandError(text) {
    if (!w.closed && !parkedCardShown()) showLocalError(text);
  }
  const failWith = (prefix) => (e) => showCommandError(prefix + messageOf(e));
  return { showLocalError, showCommandError, showOrganizing, failWith };
}

// What a reply's speech starts and ends: the ceiling over reading aloud, the
// step after it, and the one-time notice about the voice service.
function speechSteps(w) {
  const { view, clock } = w;
  function cancelSpeech() {
    w.speechGeneration += 1;
    if (w.currentAudio) w.currentAudio.pause();
    w.currentAudio = null;
    view.speaking = false;
  }
  const currentDelay = () => doneDismissDelayMs(view.summary, view.reportLines.length);
  const hasPlan = () => planLines(view.applied).length > 0;

  function startReadbackCeiling() {
    if (view.state === 'rule-review') return;
    w.stopWidgetTimers();
    w.ceilingTimer = clock.later(CEILING_MS, () => {
      w.ceilingTimer = null;
      if (w.closed) return;
      if (hasPlan()) cancelSpeech();
      else w.leaveWidget('the readback ceiling');
    });
  }

  function afterSpeech() {
    w.stopWidgetTimers();
    if (view.state === 'rule-review') return;
    if (view.isQuestion && view.replyNow) w.followUp();
    else if (!view.isQuestion && !hasPlan() && !view.voiceNoticeShown) w.startDismissCountdown(currentDelay());
  }

  function attachEnd(audio, g) {
    startReadbackCeiling();
    const end = () => {
      if (g !== w.speechGeneration) return;
      view.speaking = false;
      afterSpeech();
    };
    audio.addEventListener('ended', end);
    audio.addEventListener('error', end);
  }

  async function askVoiceNotice(g) {
    let show;
    try {
      show = await w.invoke('take_voice_notice');
    } catch (e) {
      w.log(`tts: voice notice unavailable - ${messageOf(e)}`);
      return;
    }
    if (show === true && g === w.speechGeneration && !w.closed) {
      view.voiceNoticeShown = true;
      w.stopWidgetTimers();
      w.fit();
    }
  }

  function afterVoiceNotice() {
    if (!view.speaking && view.state === 'done' && !view.isQuestion && !hasPlan()) {
      w.startDismissCountdown(currentDelay());
    }
  }
  return { cancelSpeech, currentDelay, hasPlan, startReadbackCeiling, attachEnd, askVoiceNotice, afterVoiceNotice };
}

// Resolves once playback passes 0.05 s; rejects with the reason otherwise.
function firstSound(clock, audio) {
  return new Promise((resolve, reject) => {
    let done = false;
    const finish = (fn, arg) => {
      if (done) return;
      done = true;
      clock.cancelLater(timer);
      audio.removeEventListener('timeupdate', onTime);
      audio.removeEventListener('error', onError);
      fn(arg);
    };
    const onTime = () => {
      if (audio.currentTime > 0.05) finish(resolve);
    };
    const onError = () => finish(reject, 'the player could not read the stream');
    const timer = clock.later(FIRST_SOUND_MS, () => finish(reject, `no sound within ${FIRST_SOUND_MS} ms`));
    audio.addEventListener('timeupdate', onTime);
    audio.addEventListener('error', onError);
    Promise.resolve()
      .then(() => audio.play())
      .catch((e) => finish(reject, `the player refused it: ${messageOf(e)}`));
  });
}

// Reading a reply aloud: the stream first, the whole clip when the stream
// is not offered or fails. A newer speech generation makes an older one quiet.
function playbackSteps(w) {
  const { view, invoke, clock, deps, log } = w;
  async function tryStream(text, g) {
    if (w.streamingOff) return false;
    const started = clock.now();
    let source;
    try {
      source = await invoke('speak_stream', { text });
    } catch (e) {
      const message = messageOf(e);
      if (!message.startsWith('this reply: ') && !message.startsWith('not offered: ')) w.streamingOff = true;
      log(`tts: stream fell back - ${message}`);
      return false;
    }
    if (source === null || source === undefined || g !== w.speechGeneration || w.closed) return true;
    const audio = deps.createAudio(source);
    w.currentAudio = audio;
    w.startReadbackCeiling();
    try {
      await firstSound(clock, audio);
    } catch (reason) {
      audio.pause();
      if (g !== w.speechGeneration) return true;
      if (w.currentAudio === audio) w.currentAudio = null;
      w.streamingOff = true;
      log(`tts: stream fell back - ${reason}`);
      return false;
    }
    if (g !== w.speechGeneration || w.closed) {
      audio.pause();
      return true;
    }
    view.speaking = true;
    w.attachEnd(audio, g);
    log(`tts: first audio ${clock.now() - started} ms (stream, ${text.length} chars)`);
    w.askVoiceNotice(g);
    return true;
  }

  async function readAloud(text) {
    const spoken = spokenText(text);
    w.cancelSpeech();
    const g = w.speechGeneration;
    if ((await tryStream(spoken, g)) || g !== w.speechGeneration || w.closed) return;
    const started = clock.now();
    try {
      const source = await invoke('speak_summary', { text: spoken });
      if (source === null || source === undefined || g !== w.speechGeneration || w.closed) return;
      const audio = deps.createAudio(source);
      w.currentAudio = audio;
      let first = true;
      audio.addEventListener('timeupdate', () => {
        if (first && audio.currentTime > 0.05) {
          first = false;
          log(`tts: first audio ${clock.now() - started} ms (gpt-audio, ${spoken.length} chars)`);
        }
      });
      w.attachEnd(audio, g);
      audio.addEventListener('ended', () => log('tts: finished'));
      await audio.play();
      if (g !== w.speechGeneration) {
        audio.pause();
        return;
      }
      log(`tts: playing (${spoken.length} chars)`);
      view.speaking = true;
    } catch (e) {
      if (g !== w.speechGeneration || w.closed) return;
      log(`tts: not read aloud - ${messageOf(e)}`);
      w.currentAudio = null;
      view.speaking = false;
      view.quietReason = QUIET_NO_VOICE;
      w.stopWidgetTimers();
      if (view.state === 'rule-review') return;
      if (view.isQuestion && view.replyNow) w.followUp();
      else if (!view.isQuestion && !w.hasPlan()) w.startDismissCountdown(w.currentDelay());
    }
  }
  return { readAloud };
}

// The dismissal countdown, its hover and focus holds, and leaving the widget.
function leavingSteps(w) {
  const { view, countdown, holds, holdsCurrent, log } = w;
  function applyHolds() {
    for (const name of ['hover', 'focus']) {
      if (holds[name]) countdown.hold(name);
      else countdown.release(name);
    }
  }
  function startDismissCountdown(ms) {
    if (view.state === 'rule-review') return;
    w.stopWidgetTimers();
    const now = w.deps.holdsNow?.();
    if (now) {
      holds.hover = !!now.hover && holdsCurrent.hover;
      holds.focus = !!now.focus && holdsCurrent.focus;
    }
    // Holds first, so a held countdown never starts running for an instant.
    for (const name of ['hover', 'focus']) if (holds[name]) countdown.hold(name);
    countdown.start(ms);
    applyHolds();
    log(`widget countdown: start ${ms}ms${countdown.view().running ? '' : ' (held)'}`);
    watchHolds();
  }
  // A hold is kept only while the page still reads it. WebKit sends no
  // leave when the element under the pointer was removed (a chip that
  // answered the question), and a focused control can leave with its view:
  // the page's own :hover and :focus-visible then say the hold is over.
  function watchHolds() {
    if (w.holdTimer !== null || !w.deps.holdsNow || !(holds.hover || holds.focus)) return;
    w.holdTimer = w.clock.later(HOLD_CHECK_MS, () => {
      w.holdTimer = null;
      if (w.closed || !countdown.view().armed) return;
      const now = w.deps.holdsNow();
      for (const name of ['hover', 'focus']) if (holds[name] && !now?.[name]) setHold(name, false);
      watchHolds();
    });
  }
  function setHold(name, on) {
    holdsCurrent[name] = true;
    holds[name] = on;
    const before = countdown.view();
    if (on) {
      countdown.hold(name);
      if (before.running) log(`widget countdown: held (${name})`);
      if (before.armed) watchHolds();
    } else {
      countdown.release(name);
      const after = countdown.view();
      if (!before.running && after.running) log(`widget countdown: released (${name}), ${after.total}ms from full`);
    }
  }
  // The pointer moving over the widget: it is there, whatever the page
  // last said.
  function pointerMoved() {
    if (!holds.hover || !holdsCurrent.hover) setHold('hover', true);
  }
  function releaseHolds() {
    holds.hover = false;
    holds.focus = false;
    holdsCurrent.hover = false;
    holdsCurrent.focus = false;
    countdown.release('hover');
    countdown.release('focus');
  }
  function leaveWidget(reason) {
    if (reason === 'dismissed') w.deps.fitter.cancel();
    log(`widget: left - ${reason}`);
    w.stopWidgetTimers();
    releaseHolds();
    w.cancelSpeech();
    view.voiceNoticeShown = false;
    w.invoke('dismiss_widget').catch(() => {});
  }
  function followUp() {
    w.stopWidgetTimers();
    w.cancelSpeech();
    w.invoke('follow_up_now').catch((e) => {
      if (w.closed) return;
      if (view.state !== 'done') return w.showLocalError("Couldn't open the mic: " + messageOf(e));
      // The card stays answerable: the reason goes beside it, and no
      // automatic follow-up asks the microphone again.
      view.micNote = messageOf(e);
      w.fit();
    });
  }
  return { startDismissCountdown, setHold, pointerMoved, releaseHolds, leaveWidget, followUp };
}

function doneReportSteps(w) {
  const { view } = w;
  function showDoneReport(payload) {
    view.summary = typeof payload?.summary === 'string' && payload.summary !== '' ? payload.summary : 'Done';
    view.isQuestion = /\?\s*$/.test(view.summary.trim());
    view.applied = payload?.applied && typeof payload.applied === 'object' ? payload.applied : null;
    view.reportLines = reportLinesOf(view.applied, payload?.agent_plan_lines);
    view.agentsLeftOut = typeof payload?.agents_left_out === 'number' ? payload.agents_left_out : 0;
    view.withheldPlan = withheldOf(payload?.agent_plan_withheld);
    view.agentReplan = payload?.agent_replan ?? null;
    view.voiceNoticeShown = false;
    w.fit();
    const delay = doneDismissDelayMs(view.summary, view.reportLines.length);
    const choice = readAloudChoice(payload?.speak, view.summary, planLines(view.applied));
    view.quietReason = choice.quietReason;
    if (choice.say) {
      w.startReadbackCeiling();
      w.readAloud(choice.say);
    } else if (view.isQuestion) {
      if (view.replyNow) w.startAutoTimer(Math.min(FOLLOW_UP_CAP_MS, delay), w.followUp);
    } else if (!w.hasPlan()) {
      w.startDismissCountdown(delay);
    }
  }

  function showAgentTasks() {
    w.stopWidgetTimers();
    w.cancelSpeech();
    const withheld = view.withheldPlan;
    if (withheld) {
      if (withheld.summary) view.summary = withheld.summary;
      view.applied = { ...(view.applied ?? {}), plan_lines: withheld.lines };
      view.reportLines = reportLinesOf(view.applied, withheld.agentLines);
      view.agentsLeftOut = 0;
      view.withheldPlan = null;
      w.fit();
      if (withheld.lines.length === 0) w.startDismissCountdown(w.currentDelay());
      return;
    }
    view.agentsLeftOut = 0;
    const spoken = view.agentReplan;
    view.agentReplan = null;
    w.invoke('replan_with_agents', { spoken }).catch(w.failWith("Couldn't plan again: "));
  }
  return { showDoneReport, showAgentTasks };
}

function ruleReviewSteps(w) {
  const { view, invoke, deps } = w;
  function showRuleReview(payload) {
    view.rulesOwner = typeof payload?.owner === 'string' ? payload.owner : '';
    view.summary = typeof payload?.summary === 'string' ? payload.summary : 'Rule awaiting approval';
    const byId = new Map();
    let unreadable = false;
    for (const raw of Array.isArray(payload?.rules) ? payload.rules : []) {
      try {
        const rule = readSavedRule(raw);
        byId.set(rule.id, rule);
      } catch {
        unreadable = true;
      }
    }
    if (unreadable) {
      view.pendingRules = [];
      view.summary = RULE_UNREADABLE;
    } else {
      view.pendingRules = [...byId.values()].filter((r) => r.state === 'pending');
    }
    view.reportLines = reportLinesOf(payload?.applied);
    w.cancelSpeech();
    if (payload?.speak === true) {
      w.readAloud(`${view.summary}. Confirm or decline the rule, or review it later in Settings.`);
    }
    w.fit();
    deps.focusReview?.();
  }

  async function decideRule(rule, kind) {
    const waiting = () =>
      view.state === 'rule-review' && view.pendingRules.some((r) => r.id === rule.id && r.revision === rule.revision);
    if (!waiting()) throw new Error(RULE_GONE);
    const owner = view.rulesOwner;
    const key = [owner, rule.id, rule.revision, kind].join(':');
    if (!w.opIds.has(key)) w.opIds.set(key, newOpId());
    const mutation = { op_id: w.opIds.get(key), rule_id: rule.id, expected_revision: rule.revision, kind };
    const answer = await invoke('rules_mutate', { owner, mutation });
    checkRuleDecisionSaved(rule, kind, answer);
    if (w.closed || view.state !== 'rule-review' || view.rulesOwner !== owner) return;
    view.pendingRules = view.pendingRules.filter((r) => r.id !== rule.id);
    view.summary = kind === 'confirm' ? 'Rule confirmed' : 'Rule declined';
    const review = w.opIds;
    invoke('rules_sync', { owner }).catch(() => {
      if (!w.closed && view.state === 'rule-review' && w.opIds === review) {
        view.reportLines = [...view.reportLines, { kind: 'note', text: RULE_SYNC_NOTE, agent: false }];
        w.fit();
      }
    });
    deps.focusReview?.();
    w.fit();
  }
  return { showRuleReview, decideRule };
}

// The back end's events: "widget-state" (what every state shows on arrival),
// "auth-changed" and "audio-level".
function eventSteps(w) {
  const { view } = w;
  function onWidgetState(record) {
    if (w.closed) return;
    const event = record && typeof record === 'object' ? record : {};
    w.deps.fitter.cancel();
    w.stopWidgetTimers();
    const previous = view.state;
    const state = typeof event.state === 'string' ? event.state : 'hidden';
    const payload = event.payload && typeof event.payload === 'object' ? event.payload : {};
    view.state = state;
    view.micNote = '';
    if (state !== 'error') view.recoveryId = null;
    if (previous === 'processing' && state !== 'processing') w.stopElapsed();
    view.replyNow = event.reply_now !== false;
    view.canFollowUp = event.can_follow_up === true;
    view.heardText = widgetHeardText(view.heardText, state, payload, state === 'recording' && payload.answering === true);
    if (state !== 'rule-review') {
      view.pendingRules = [];
      w.opIds = new Map();
    }
    showState(state, payload, previous);
  }

  function showState(state, payload, previous) {
    switch (state) {
      case 'hidden':
        w.cancelSpeech();
        w.releaseHolds();
        return;
      case 'recording':
        view.answering = payload.answering === true;
        w.cancelSpeech();
        view.reportLines = [];
        view.answers = {};
        if (!view.answering) view.clarifications = [];
        view.levels = Array(LEVEL_COUNT).fill(0);
        w.fit();
        w.redraw();
        return;
      case 'processing':
        // The page opens on a processing view without a running counter: the
        // first processing event starts it, or the time would stay at 0:00.
        if (previous !== 'processing' || w.elapsedTimer === null) w.restartElapsed();
        view.stage = typeof payload.stage === 'string' ? payload.stage : '';
        view.stepText = planStepTextOf(payload.step);
        w.fit();
        return;
      case 'clarify':
        view.clarifications = Array.isArray(payload.clarifications) ? payload.clarifications : [];
        view.answers = {};
        // A question whose spoken answer could not start waits for the
        // buttons: asking the microphone again by itself would fail again.
        view.micNote = typeof payload.notice === 'string' ? payload.notice : '';
        w.fit();
        if (view.replyNow && !view.micNote) {
          w.stopWidgetTimers();
          w.startAutoTimer(ANSWER_DELAY_MS, w.startVoiceAnswer);
        }
        return;
      case 'crop':
        view.preview = typeof payload.preview === 'string' ? payload.preview : '';
        view.selection = null;
        view.dragging = false;
        view.imageBox = null;
        return;
      case 'consent':
        view.resumeRecording = payload.resume_recording === true;
        w.fit();
        return;
      case 'confirm':
        view.deletions = Array.isArray(payload.deletions) ? payload.deletions : [];
        view.otherChanges = typeof payload.others === 'number' && Number.isFinite(payload.others) ? payload.others : 0;
        w.fit();
        return;
      case 'rule-review':
        w.showRuleReview(payload);
        return;
      case 'done':
        w.showDoneReport(payload);
        return;
      case 'error':
        view.errorMessage =
          payload.message === undefined || payload.message === null ? 'Something went wrong' : String(payload.message);
        view.recoveryId = typeof payload.recovery_id === 'string' && payload.recovery_id !== '' ? payload.recovery_id : null;
        view.canOpenSettings = payload.can_open_settings === true;
        view.plainError = payload.plain === true;
        w.fit();
        return;
      default:
        return;
    }
  }

  function onAuthChanged() {
    if (w.closed) return;
    view.recoveryId = null;
    view.errorMessage = view.state === 'error' ? AUTH_CHANGED_MESSAGE : '';
    view.canOpenSettings = false;
    view.plainError = true;
    if (view.state === 'error') w.fit();
  }

  function onAudioLevel(level) {
    if (w.closed) return;
    view.levels = [...view.levels.slice(1), Number(level) || 0];
    if (view.state === 'recording') w.redraw();
  }
  return { onWidgetState, onAuthChanged, onAudioLevel };
}

// The recording view's controls: cancel, send, and the input source list.
function recordingControls(w) {
  const { view, invoke, deps } = w;
  function cancelCapture() {
    deps.fitter.cancel();
    if (view.state === 'recording' && view.answering) {
      view.answering = false;
      invoke('cancel_answer_recording').catch(w.failWith("Couldn't cancel: "));
    } else {
      invoke('cancel_capture').catch(w.failWith("Couldn't cancel: "));
    }
  }
  function sendRecording() {
    if (view.answering) {
      view.answering = false;
      invoke('finish_answer_recording').catch(w.failWith("Couldn't send that answer: "));
    } else {
      invoke('confirm_capture').catch(w.failWith("Couldn't send that: "));
    }
  }
  async function openDeviceList() {
    const mine = ++w.deviceRequest;
    try {
      const result = await invoke('list_input_devices');
      if (w.closed || mine !== w.deviceRequest || view.state !== 'recording') return;
      view.devices = Array.isArray(result?.devices) ? result.devices : [];
      view.selectedDevice = typeof result?.selected === 'string' ? result.selected : null;
      view.deviceError = '';
      view.state = 'devices';
      w.fit();
    } catch (e) {
      if (!w.closed && mine === w.deviceRequest) w.showLocalError(`Couldn't list input sources: ${messageOf(e)}`);
    }
  }
  async function chooseDevice(name) {
    const mine = ++w.deviceRequest;
    const switching = ++w.switchRequest;
    view.switchingDevice = true;
    view.deviceError = '';
    // The newest switch frees the chips when it ends, whatever is shown by
    // then: a list reopened meanwhile must not stay disabled for good.
    const settle = () => {
      if (!w.closed && switching === w.switchRequest) view.switchingDevice = false;
    };
    try {
      await invoke('set_input_device', { name });
      settle();
      if (w.closed || mine !== w.deviceRequest || view.state !== 'devices') return;
      view.selectedDevice = name;
      backToRecording();
    } catch (e) {
      settle();
      if (w.closed || mine !== w.deviceRequest) return;
      view.deviceError = messageOf(e);
    }
  }
  function backToRecording() {
    view.state = 'recording';
    w.fit();
    w.redraw();
  }
  return { cancelCapture, sendRecording, openDeviceList, chooseDevice, backToRecording };
}

// The controls of the views that ask something: questions, consent, the
// deletions to confirm, the sound settings and the screenshot crop.
function answerControls(w) {
  const { view, invoke } = w;
  function startVoiceAnswer() {
    invoke('start_answer_recording').catch(w.failWith("Couldn't open the mic: "));
  }
  function answerByVoice() {
    w.stopWidgetTimers();
    w.cancelSpeech();
    startVoiceAnswer();
  }
  function answerClarification(id, option) {
    w.stopWidgetTimers();
    view.answers = { ...view.answers, [id]: option };
    if (view.clarifications.length === 1) submitAnswers();
    else w.fit();
  }
  function submitAnswers() {
    w.stopWidgetTimers();
    const answers = view.clarifications
      .filter((c) => Object.hasOwn(view.answers, c.id))
      .map((c) => ({ id: c.id, answer: view.answers[c.id] }));
    if (answers.length === 0) return;
    w.showOrganizing();
    view.answers = {};
    invoke('answer_clarifications', { answers }).catch((e) => {
      w.log(`answer_clarifications failed: ${messageOf(e)}`);
      w.showCommandError(messageOf(e));
    });
  }
  const allAnswered = () =>
    view.clarifications.length > 0 && view.clarifications.every((c) => Object.hasOwn(view.answers, c.id));

  async function agreeConsent() {
    try {
      await invoke('accept_ai_consent');
      await invoke(view.resumeRecording ? 'start_capture_now' : 'cancel_capture');
    } catch (e) {
      if (!w.closed) w.showLocalError(messageOf(e));
    }
  }
  function confirmDeletions() {
    w.showOrganizing();
    invoke('confirm_plan').catch(w.failWith(''));
  }
  function keepDeletions() {
    w.deps.fitter.cancel();
    invoke('cancel_plan').catch(w.failWith(''));
  }
  async function openMicrophoneSettings() {
    try {
      await invoke('open_microphone_settings');
    } catch (e) {
      if (w.closed) return;
      view.errorMessage = `Could not open the sound settings. ${messageOf(e)}`;
      view.canOpenSettings = false;
      w.fit();
    }
  }
  function sendCropChoice(mode) {
    const args = cropArguments(mode, view.selection);
    w.showOrganizing();
    invoke('apply_crop', args).catch(w.failWith("Couldn't use that screenshot: "));
  }
  return {
    startVoiceAnswer,
    answerByVoice,
    answerClarification,
    submitAnswers,
    allAnswered,
    agreeConsent,
    confirmDeletions,
    keepDeletions,
    openMicrophoneSettings,
    sendCropChoice
  };
}

function keyHandler(w) {
  const { view } = w;
  return function onKey(event) {
    const tag = event.target?.tagName;
    if (tag === 'INPUT' || tag === 'TEXTAREA' || event.target?.isContentEditable) return false;
    if (event.ctrlKey || event.metaKey || event.altKey) return false;
    const key = event.key;
    if (view.state === 'clarify' && /^[1-9]$/.test(key)) {
      const open = view.clarifications.find((c) => !Object.hasOwn(view.answers, c.id));
      const n = Number(key);
      if (open && Array.isArray(open.options) && open.options.length >= n) {
        w.answerClarification(open.id, open.options[n - 1]);
        return true;
      }
    }
    if (view.state === 'clarify' && key === 'Enter' && w.allAnswered()) {
      w.submitAnswers();
      return true;
    }
    // A held-down Escape repeats: only its first press acts, in confirm too.
    if (key === 'Escape' && event.repeat) return false;
    if (view.state === 'confirm' && key === 'Escape') {
      w.keepDeletions();
      return true;
    }
    if (key === 'Escape') {
      if (view.state === 'devices') w.backToRecording();
      else if (view.state === 'done' || view.state === 'rule-review') w.leaveWidget('dismissed');
      else if (view.state === 'crop') w.sendCropChoice('skip');
      else w.cancelCapture();
      return true;
    }
    return false;
  };
}

// What the page may call.
function widgetApi(w) {
  const { view, invoke, log } = w;
  return {
    view,
    onWidgetState: w.onWidgetState,
    onAuthChanged: w.onAuthChanged,
    onAudioLevel: w.onAudioLevel,
    onKey: w.onKey,
    fit: w.fit,
    showLocalError: w.showLocalError,
    stopWidgetTimers: w.stopWidgetTimers,
    cancelCapture: w.cancelCapture,
    sendRecording: w.sendRecording,
    openDeviceList: w.openDeviceList,
    chooseDevice: w.chooseDevice,
    answerByVoice: w.answerByVoice,
    answerClarification: w.answerClarification,
    submitAnswers: w.submitAnswers,
    allAnswered: w.allAnswered,
    agreeConsent: w.agreeConsent,
    confirmDeletions: w.confirmDeletions,
    keepDeletions: w.keepDeletions,
    openMicrophoneSettings: w.openMicrophoneSettings,
    sendCropChoice: w.sendCropChoice,
    decideRule: w.decideRule,
    leaveWidget: w.leaveWidget,
    followUp: w.followUp,
    showAgentTasks: w.showAgentTasks,
    readAloud: w.readAloud,
    cancelSpeech: w.cancelSpeech,
    startDismissCountdown: w.startDismissCountdown,
    startReadbackCeiling: w.startReadbackCeiling,
    setHold: w.setHold,
    pointerMoved: w.pointerMoved,
    // The window went off screen: no hold from before outlives it.
    windowHidden: w.releaseHolds,
    dismissVoiceNotice(turnOff) {
      view.voiceNoticeShown = false;
      if (turnOff) {
        w.cancelSpeech();
        invoke('turn_off_reply_voice').catch((e) => log(`tts: turning the voice off failed - ${messageOf(e)}`));
      }
      w.afterVoiceNotice();
    },
    // Asks the back end to announce its state again; a failure leaves the view.
    resend() {
      invoke('resend_widget_state').catch(() => {});
    },
    close() {
      w.closed = true;
      w.stopWidgetTimers();
      w.stopElapsed();
      w.cancelSpeech();
      w.deps.fitter.dispose();
    }
  };
}
