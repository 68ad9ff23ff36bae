// settings.json in the application-data folder: read once at start, then
// rewritten whole after every change, at that path alone: never through a
// link.
//
// Loading never stops the program: a missing file gives the defaults
// silently; a file that cannot be opened or parsed gives the defaults and a
// warning telling the user what became of their file, an unparsable one
// being copied aside first. Saving never reports to its caller: failures are
// logged. The secret `google_client_secret` lives in the credential store,
// never in the file.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/base/settings_record.h"

namespace vantu::settings {

inline constexpr const char* kSettingsFile = "settings.json";
// The most settings.json is read to. The file holds a few dozen short
// values, a few KiB at most; anything past 1 MiB is not a settings file.
inline constexpr std::size_t kMaxSettingsFileBytes = std::size_t{1} << 20;

struct LoadedSettings {
  Settings settings;
  // For AppState::warnings; none when the file was fine or missing.
  std::optional<std::string> warning;
};

// Reads `data_dir`/settings.json; `now` names the copy of an unparsable file
// (settings.unreadable-<seconds>.json). Fills a none `google_client_secret`
// from its credential-store entry, then repairs the list defaults (logged at
// warning level) and clamps `plan_window_hours` to 1..23. A file that could
// not be opened is overwritten by the first save, unless that would destroy
// what the user can still recover: bytes that are not UTF-8 are first copied
// to settings.unreadable-<seconds>.json, and a file the system refused to
// open (see `keeps_unopened_file`), or whose copy failed, is protected for
// the rest of the run: saves leave it (and the secret's entry) alone. So is
// one that is not read at all: a symbolic link (never followed), a FIFO or
// device (never waited on), another user's file, or one past
// kMaxSettingsFileBytes.
LoadedSettings load_settings(const std::filesystem::path& data_dir,
                             std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// Whether a settings.json that failed to open with the system error `error`
// still holds the user's settings, so that a save must not replace it.
bool keeps_unopened_file(int error);

// One sentence for the settings page while changes reach memory but not
// `data_dir`/settings.json (the file is protected, or the last save failed);
// none once a save wrote the file.
std::optional<std::string> unsaved_changes_note(const std::filesystem::path& data_dir);

}  // namespace vantu::settings

namespace vantu::lib {

// Writes `settings` to `data_dir`/settings.json: sets the store's time zone
// first (always), then under the process-wide save lock brings the
// "google-client-secret" entry in line with the field (or hands that to the
// thread of hand_off_client_secret), and replaces the file atomically with
// the settings.json text (paths::write_own_file). Every failure is logged, none returned. A none
// secret deletes the entry only when the entry's last read did not fail, so
// a keyring that was locked at start keeps its secret. A secret that the
// file held at load stays in the file until the entry holds it.
// Callers pass a copy taken under AppState's settings lock, released before.
void save_settings(const std::filesystem::path& data_dir, const settings::Settings& settings);

// While the returned handle lives, saves never call the credential store:
// each records its secret and runs `wake`, which must return at once, and
// the woken thread calls store_saved_client_secret. A write may wait for the
// desktop's keyring prompt, and no save (the window's own among them) may.
std::shared_ptr<void> hand_off_client_secret(std::function<void()> wake);

// On the thread that took the entry: brings it in line with the newest
// save's secret, outside the save lock. A secret the store refused is not
// offered again until a save asks for another. True when the entry now
// holds a secret that a settings.json still carries: save again to drop it.
bool store_saved_client_secret();

}  // namespace vantu::lib
