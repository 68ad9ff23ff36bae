// Quitting: the program ends only through an exit request, and one that
// arrives while a recording runs, a capture waits for the user or a capture
// is still processing is held back with a question. When the loop ends,
// queued crash reports get at most 2 seconds and the background loops stop.
#pragma once

#include <optional>
#include <string_view>

#include "app/base/program_requests.h"
#include "app/shell/desktop_shell.h"

namespace vantu::lib {

class AppHandle;

inline constexpr std::string_view kQuitTitle = "Quit Vantu?";
inline constexpr std::string_view kQuitAnyway = "Quit anyway";
inline constexpr std::string_view kKeepGoing = "Keep going";

// Why quitting now would lose work, the first that applies: a recording, a
// capture waiting for an answer, a capture processing. None when nothing is
// under way or the user already confirmed, or an update is installing.
// Takes the recorder lock, then the awaiting lock.
std::optional<std::string_view> quit_reason(const AppHandle& app);

// The run-event handler: an exit request with a reason is prevented and the
// "Quit Vantu?" dialog shown (its answer goes to on_quit_answer); the end of
// the loop flushes crash reports and stops the background work.
void on_run_event(const AppHandle& app, shell::RunEvent& event);

// The quit dialog's answer: "Quit anyway" (true) confirms and asks to exit
// again; "Keep going" or a closed dialog changes nothing.
void on_quit_answer(const AppHandle& app, bool quit_anyway);

}  // namespace vantu::lib
