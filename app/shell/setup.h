// Start-up: what the program does once the event loop runs and before the
// user can act. It prepares the data folder, crash reporting, the updater,
// the store, the settings and the shared HTTP client, builds AppState and
// hands it over, then starts the background work (the model key is read
// there, never by start-up itself, so the keyring holds nothing up), listens for
// the recording cap, registers the shortcut, restores the dashboard and
// puts the icon in the tray.
//
// Only the data folder, the store, the store's owner record and the tray
// end start-up; every other problem is logged, reported or kept as a
// start-up warning for the page, and start-up goes on.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "app/shell/setup_failure.h"

namespace vantu::lib {

class AppHandle;

// The warning kept in AppState::warnings when the shortcut cannot be registered.
std::string hotkey_warning(std::string_view hotkey, std::string_view error);

// Runs start-up on `app`, which has no state yet. `request_exit` becomes
// AppState::exit_requester. `app` must outlive every handler installed
// here (the program's one handle lives until the event loop ends). The
// failure ends the program; nothing after the failing step has run. Its
// notice says in one sentence why Vantu cannot start, naming the folder or
// file concerned, which start-up has left as it found it.
std::expected<void, shell::SetupFailure> setup(const AppHandle& app, std::function<void(int)> request_exit);

// Gives the dashboard the size and maximised state the settings remember,
// limited to its monitor (less 16 by 48 logical pixels) and at least 400 by
// 300. Every window error is ignored.
void restore_dashboard(const AppHandle& app);

}  // namespace vantu::lib
