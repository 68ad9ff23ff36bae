/*
 * Connects the live capture commands to the functions that carry them out and turns each result
 * into a call's answer. Functions whose outcome can be a refusal go through to_outcome; the others
 * are followed by a plain null. The bodies dereference ctx.app unchecked, so their routes must be
 * marked as needing the app: the dispatcher then answers a call without a handle before the body
 * runs.
 */
#include "app/ipc/capture_bodies.h"

#include "app/capture/commands/live_answers.h"
#include "app/capture/commands/live_control.h"
#include "app/capture/commands/live_plan.h"
#include "app/capture/commands/live_spoken.h"
#include "app/capture/commands/live_typed.h"
#include "app/capture/run/control.h"
#include "app/capture/run/keep_failed.h"
#include "app/ipc/outcome.h"

namespace vantu::ipc {
namespace {

// Counts as success, so a body ending in it reports a failure only by throwing.
json::Value null() { return json::Value(nullptr); }

}  // namespace

Outcome confirm_capture(const CallContext& ctx) {
  lib::confirm_capture(*ctx.app);
  return null();
}

Outcome speak_now(const CallContext& ctx) {
  lib::speak_now(*ctx.app);
  return null();
}

Outcome start_capture_now(const CallContext& ctx) {
  lib::start_capture_now(*ctx.app);
  return null();
}

Outcome follow_up_now(const CallContext& ctx) { return to_outcome(lib::follow_up_now(*ctx.app)); }

Outcome take_voice_notice(const CallContext& ctx) { return json::Value(lib::take_voice_notice(*ctx.app)); }

// Neither step's result is looked at, so the answer is null whether or not a draft was there to
// forget.
Outcome cancel_capture(const CallContext& ctx) {
  capture_recovery::forget_cancelled_capture(*ctx.app);
  lib::dismiss_widget(*ctx.app);
  return null();
}

Outcome resend_widget_state(const CallContext& ctx) {
  lib::resend_widget_state(*ctx.app);
  return null();
}

Outcome capture_text(const CallContext& ctx, std::string text) {
  return to_outcome(lib::capture_text(*ctx.app, text));
}

Outcome answer_clarifications(const CallContext& ctx, std::vector<store::AnswerPair> answers) {
  return to_outcome(lib::answer_clarifications(*ctx.app, answers));
}

Outcome start_answer_recording(const CallContext& ctx) { return to_outcome(lib::start_answer_recording(*ctx.app)); }

Outcome finish_answer_recording(const CallContext& ctx) { return to_outcome(lib::finish_spoken_answer(*ctx.app)); }

Outcome cancel_answer_recording(const CallContext& ctx) {
  return to_outcome(lib::cancel_answer_recording(*ctx.app));
}

Outcome confirm_plan(const CallContext& ctx) { return to_outcome(lib::confirm_plan(*ctx.app)); }

Outcome cancel_plan(const CallContext& ctx) {
  lib::cancel_plan(*ctx.app);
  return null();
}

}  // namespace vantu::ipc
