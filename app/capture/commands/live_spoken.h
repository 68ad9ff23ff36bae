// Answering a capture's open questions by voice: a short recording in
// answering mode, transcribed into one answer for all open questions, saved
// with the payload and carried through the clarification round. The waiting
// capture stays in its slot while the answer is recorded and transcribed,
// so the buttons still work; a spoken answer that finds the capture changed
// is not used.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace vantu::lib {

class AppHandle;

inline constexpr std::string_view kNoQuestionWaiting = "There is no question waiting for an answer";
inline constexpr std::string_view kDidNotCatch = "I did not catch that - try again, or answer with the buttons";
inline constexpr std::string_view kPendingChanged = "The pending capture changed while transcribing the answer.";

// A spoken answer that could not start: the open questions are shown again
// ("clarify" with the "notice"), still answerable with the buttons, and
// the capture keeps waiting. With no question left, the notice is shown as
// a plain "error" (with "can_open_settings").
void keep_question_with_notice(const AppHandle& app, const std::string& notice, bool can_open_settings);

// Starts the answer's recording ("recording" {"answering": true}) when a
// capture waits; an unusable microphone keeps the question on screen with
// its message (keep_question_with_notice) and is no failure. A recorder
// running or starting already: nothing more happens.
std::expected<void, std::string> start_answer_recording(const AppHandle& app);

// From the running answer recording to the end of the clarification round:
// the account is checked before the recorder is touched, the recorder is
// stopped on the blocking pool, and the trimmed transcript becomes one
// (questions, answer) pair. The round runs only while the slot still holds
// the same capture, generation and number of answers it started from.
std::expected<void, std::string> process_spoken_answer(const AppHandle& app);

// The page's way to end an answer recording: process_spoken_answer, except
// that a failure before the answer was taken, while the capture still waits
// (nothing heard, speech-to-text down, a round answered meanwhile), is no
// failure: the questions stay on screen, answerable with the buttons, with
// the failure as their notice (keep_question_with_notice). A failure once
// the answer was taken (its save, or the round it ran, which parked the
// capture for a retry and showed so) is returned and nothing more is shown,
// as is a failure with no capture left waiting.
std::expected<void, std::string> finish_spoken_answer(const AppHandle& app);

// The shortcut's way to end an answer recording: finish_spoken_answer on
// the blocking pool, a failure it returns shown in the widget as "error"
// {"message"}.
void spawn_spoken_answer(const AppHandle& app);

// Abandons the answer recording (stopped on a detached thread, samples
// dropped) and shows the open questions again; fails when none waits.
std::expected<void, std::string> cancel_answer_recording(const AppHandle& app);

}  // namespace vantu::lib
