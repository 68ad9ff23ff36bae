// The plan conversation's state: today's messages, the draft and the one
// send in flight, dictation into the draft, the AI consent notice, and the
// agent tasks the model was not shown. Memory only; the back end keeps the day.

import { invokeCommand } from '$lib/bridge.js';
import { AI_CONSENT_NEEDED, INCLUDE_AGENT_TASKS } from '$lib/shared.js';
import { NOTHING_TO_SHOW, composerState, hasReply, joinDictation, summaryNote } from './plan.js';

const errorText = (error) => String(error?.message ?? error ?? '');
const needsConsent = (text) => text.includes(AI_CONSENT_NEEDED);

export class PlanConversation {
  messages = $state([]);
  draft = $state('');
  sending = $state(false);
  error = $state('');
  loadError = $state('');
  // null, or {reason: "send" | "listen", text: a given text refused, or null for the draft}
  consent = $state(null);
  listening = $state(false);
  transcribing = $state(false);
  summary = $state('');
  agentsLeftOut = $state(0);
  includeAgents = $state(false);
  pending = $state(null);

  state = $derived(composerState(this));
  thread = $derived(this.pending ? [...this.messages, this.pending] : this.messages);

  // Set by the view: scroll the end marker into view, focus the text area.
  onScroll = () => {};
  onFocus = () => {};

  #invoke;
  #now;

  constructor({ invoke = invokeCommand, now = () => new Date() } = {}) {
    this.#invoke = invoke;
    this.#now = now;
  }

  async load() {
    try {
      this.messages = (await this.#invoke('plan_messages')) ?? [];
      this.loadError = '';
    } catch (error) {
      this.loadError = errorText(error);
    }
  }

  /** An opening question goes into the draft; nothing is sent. */
  useOpener(text) {
    this.draft = text;
    this.onFocus();
  }

  /** Sends `given`, or the draft when no text is given. */
  async send(given = null) {
    const fromDraft = given === null;
    const text = String(fromDraft ? this.draft : given).trim();
    if (!text || this.sending) return;
    this.sending = true;
    this.error = '';
    const draft = this.draft;
    if (fromDraft) this.draft = '';
    this.pending = { role: 'user', body: text, created_at: this.#now().toISOString() };
    this.onScroll();
    try {
      const reply = await this.#invoke('plan_send', { text, includeAgents: this.includeAgents });
      if (!hasReply(reply)) throw NOTHING_TO_SHOW;
      this.agentsLeftOut = Number(reply?.agents_left_out) || 0;
      this.summary = summaryNote(reply);
      await this.load();
      this.pending = null;
      this.onScroll();
    } catch (error) {
      const message = errorText(error);
      if (fromDraft) this.draft = draft;
      this.pending = null;
      if (needsConsent(message)) this.consent = { reason: 'send', text: fromDraft ? null : given };
      else this.error = message;
    } finally {
      this.sending = false;
    }
  }

  /** "Show {n} agent tasks left out": from now on the model sees them too. */
  includeAgentTasks() {
    this.includeAgents = true;
    this.agentsLeftOut = 0;
    return this.send(INCLUDE_AGENT_TASKS);
  }

  /** The round button beside the text area. */
  async press() {
    switch (this.state) {
      case 'wait':
        return;
      case 'send':
        return this.send();
      case 'start':
        this.error = '';
        try {
          await this.#invoke('start_plan_dictation');
          this.listening = true;
        } catch (error) {
          const message = errorText(error);
          if (needsConsent(message)) this.consent = { reason: 'listen', text: null };
          else this.error = message;
        }
        return;
      case 'stop':
        this.listening = false;
        this.transcribing = true;
        try {
          const heard = await this.#invoke('finish_plan_dictation');
          this.draft = joinDictation(this.draft, heard);
          this.onFocus();
        } catch (error) {
          this.error = errorText(error);
        } finally {
          this.transcribing = false;
        }
    }
  }

  /** "Agree and continue": records the consent, then does what was refused. */
  async agree() {
    const refused = this.consent;
    try {
      await this.#invoke('accept_ai_consent');
    } catch (error) {
      this.error = errorText(error);
      return;
    }
    this.consent = null;
    if (refused?.reason === 'listen') return this.press();
    return this.send(refused?.text ?? null);
  }

  decline() {
    this.consent = null;
  }

  async startAgain() {
    try {
      await this.#invoke('plan_clear');
    } catch (error) {
      this.error = errorText(error);
      return;
    }
    this.summary = '';
    this.agentsLeftOut = 0;
    this.includeAgents = false;
    this.pending = null;
    await this.load();
  }

  /** The view goes: a recording in progress is dropped. */
  dispose() {
    if (this.listening) {
      this.listening = false;
      this.#invoke('cancel_plan_dictation').catch(() => {});
    }
  }
}
