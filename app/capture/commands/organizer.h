// The organizer run: one capture payload becomes committed changes, a
// question to the user, or a failure sentence. `organize` is the run itself,
// a fixed table of steps (start checks, context, answer, the check chain,
// the commit, the finish); `run_organizer` wraps it with the recovery saves,
// so a capture's words survive whatever the run ends with.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "app/capture/records/log_target.h"
#include "app/capture/records/pending.h"

namespace vantu::lib {
class AppHandle;
}

namespace vantu::pipeline {

// Runs the payload through the whole run. Success also when the capture was
// superseded (nothing shown) or stopped with a question (the payload waits in
// AppState::awaiting); a failure is one sentence for the user. Blocks on the
// model call: run it on the worker pool, never holding a lock.
std::expected<void, std::string> organize(capture_recovery::Pending payload, const lib::AppHandle& app);

// Re-checks the capture, re-saves its payload, marks it in flight and awaits
// `organize`; afterwards, while the capture is current and its account
// unchanged, a failure is recorded on the recovery row and a question's
// waiting payload is saved there again. A superseded capture is success.
std::expected<void, std::string> run_organizer(capture_recovery::Pending payload, const lib::AppHandle& app);

}  // namespace vantu::pipeline
