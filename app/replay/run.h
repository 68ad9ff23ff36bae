// The replay run proper: every item through the organizer prompt, the model
// and the desktop program's checks, in one or two rounds, reported as text or
// as JSON with its evaluation record. Nothing is written anywhere.
#pragma once

#include <string>

#include "app/replay/cli.h"

namespace vantu::replay {

inline constexpr std::string_view kRunFailed = "One or more model calls or proposal previews failed.";

// Runs every item of `setup` with the gateway key `key`; the model is
// VANTU_REPLAY_MODEL when set (even empty), else the settings' default.
// Prints to standard output and standard error; the error is kRunFailed
// when a model call or a rule-proposal preview failed.
std::expected<void, std::string> run(StartUp& setup, const std::string& key);

}  // namespace vantu::replay
