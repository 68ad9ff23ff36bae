// The bodies of the live capture commands: starting and ending a voice
// capture from the widget, cancelling, the widget page catching up, typed
// captures, answering questions with the buttons or by voice, and a plan
// waiting for confirmation.
#pragma once

#include <string>
#include <vector>

#include "app/ipc/route.h"
#include "core/compose/capture_commit.h"

namespace vantu::ipc {

// Ends a running recording as the shortcut does; null.
Outcome confirm_capture(const CallContext& ctx);
// Starts a voice capture when nothing records; null.
Outcome speak_now(const CallContext& ctx);
// The visible widget's start button; null.
Outcome start_capture_now(const CallContext& ctx);
// Offers the previous exchange to the next capture, then starts it; null.
Outcome follow_up_now(const CallContext& ctx);
// Whether the signed-in account's voice notice was recorded now.
Outcome take_voice_notice(const CallContext& ctx);
// Forgets a cancelled question's saved draft, then dismisses the widget;
// null, never fails.
Outcome cancel_capture(const CallContext& ctx);
// Sends the widget page the state the program is in; null.
Outcome resend_widget_state(const CallContext& ctx);
// Runs typed words as a capture; null or the refusal or failure sentence.
Outcome capture_text(const CallContext& ctx, std::string text);
// The widget's answers to the open questions; null or the sentence.
Outcome answer_clarifications(const CallContext& ctx, std::vector<store::AnswerPair> answers);
// Records a spoken answer; null or the sentence.
Outcome start_answer_recording(const CallContext& ctx);
// Ends the spoken answer and carries the capture on; null or the sentence.
Outcome finish_answer_recording(const CallContext& ctx);
// Drops the spoken answer and shows the questions again; null or the sentence.
Outcome cancel_answer_recording(const CallContext& ctx);
// Applies the waiting plan; null, or the sentence when none waits.
Outcome confirm_plan(const CallContext& ctx);
// Declines the waiting plan; always null.
Outcome cancel_plan(const CallContext& ctx);

}  // namespace vantu::ipc
