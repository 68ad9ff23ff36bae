// AppState: the desktop program's one process-wide state record, built once
// by start-up after the store is open and the settings are loaded, handed to
// the AppHandle, and never replaced.
//
// Each field that changes after start-up has its own guard: a Guarded mutex
// for values read and replaced whole, an atomic for counters, times and
// flags; there is no lock over the whole record. Steps copy values out under
// the lock (settings, key, caches) or take them out and put back what they
// leave (recorders, the awaiting capture, the held screenshot), and keep no
// reference into a field after releasing its lock.
//
// Lock order, where a step holds two: `recorder` before `awaiting` (the quit
// check), `awaiting` before `context_slot` (the crop step), `store` before
// `prompt_rows` (a capture's context reads; nothing else takes it). The sign-in
// session lock is innermost and held only for one copy. `settings` is never
// held across a save, the network, a dialog, a window call or an event. The
// store lock is held for one short section per store call, never across a
// network call.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/base/settings_record.h"
#include "app/base/background.h"
#include "app/base/guarded.h"
#include "app/base/settings_push_queue.h"
#include "core/store/store.h"

// Value types of the subsystems that fill the slots below; declared here so
// they do so without touching a guard.
namespace vantu::audio {
struct Recorder;  // a running microphone recording
}
namespace vantu::capture_recovery {
struct Pending;  // the capture payload
}
namespace vantu::pipeline {
struct AwaitingCapture;  // the capture waiting for the user (questions, a plan, a crop)
struct PreviousTurn;     // the last capture's exchange, for a follow-up
struct HeldScreenshot;   // the screenshot offered for cropping
class PromptRowCache;    // the prompt's task rows kept across captures
}  // namespace vantu::pipeline
namespace vantu::gcal {
struct AccessToken;  // the Google Calendar access token and its expiry
}
namespace vantu::slack {
struct ChannelCache;  // when the channel list was fetched, and the list
}
namespace vantu::lib {
struct ModelLists;  // the answer of list_models
}
namespace vantu::net {
class HttpClient;  // the one shared HTTP client
}

namespace vantu::lib {

// Whether the stored turn is offered to the next capture: the user asked
// for a follow-up, it is recent enough, or not at all.
enum class FollowUpOffer { none, fresh, requested };

// The previous turn with the time it was stored.
struct StoredTurn {
  std::shared_ptr<const pipeline::PreviousTurn> turn;
  std::chrono::system_clock::time_point stored_at;
  std::chrono::steady_clock::time_point stored_mono{};
  bool used = false;  // a capture has read it
  FollowUpOffer offer = FollowUpOffer::none;
};

// The model lists with the time they were fetched.
struct CachedModelLists {
  std::chrono::steady_clock::time_point fetched_at;
  std::shared_ptr<const ModelLists> lists;
};

// The capture an organizer run, an answer or a retry owns now, with the
// capture generation it works under.
struct InFlightCapture {
  std::string capture_id;
  std::uint64_t generation = 0;
};

// What start-up hands over; every other field starts at its initial value.
struct AppStateInit {
  std::filesystem::path data_dir;
  std::optional<std::string> api_key;
  // The settings.json warning, when loading gave one.
  std::vector<std::string> warnings;
  store::Store store;
  settings::Settings settings;
  std::shared_ptr<net::HttpClient> http;
};

struct AppState {
  explicit AppState(AppStateInit init);
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  // The application-data folder (settings.json, vantu.db, timings.jsonl).
  // Set at start; read without a lock.
  const std::filesystem::path data_dir;
  // The OpenRouter key in use; set_api_key and clear_api_key replace it.
  Guarded<std::optional<std::string>> api_key;
  // Start-up warnings, the settings.json problem first; nothing removes them.
  Guarded<std::vector<std::string>> warnings;
  Guarded<std::shared_ptr<audio::Recorder>> plan_recorder;
  Guarded<std::shared_ptr<pipeline::AwaitingCapture>> awaiting;
  Guarded<std::shared_ptr<pipeline::HeldScreenshot>> context_slot;
  // Captures whose payload could not be written to disk, by capture id; they
  // live only in this running program. Nothing else is locked while held.
  Guarded<std::map<std::string, std::shared_ptr<capture_recovery::Pending>>> memory_captures;
  // Always the innermost lock.
  Guarded<std::optional<InFlightCapture>> in_flight;
  Guarded<std::shared_ptr<gcal::AccessToken>> gcal_access;
  Guarded<std::shared_ptr<slack::ChannelCache>> slack_channels;
  // Built at start with a 120-second request time-out; read without a lock.
  const std::shared_ptr<net::HttpClient> http;
  Guarded<std::optional<StoredTurn>> follow_up;
  // The single in-memory settings: change and copy under the lock, save the
  // copy after releasing it (lib::change_settings does both).
  Guarded<settings::Settings> settings;
  // Wall-clock milliseconds of the user's last touch of the page.
  std::atomic<std::uint64_t> last_touched_ms{0};
  Guarded<std::optional<CachedModelLists>> models_cache;
  // The program's main lock: one short section per store call.
  Guarded<store::Store> store;
  // The prompt's task rows, kept across captures so that one reads only what
  // changed; made by the first capture. Taken only while `store` is held,
  // and the rows are of whatever connection `store` holds then.
  Guarded<std::shared_ptr<pipeline::PromptRowCache>> prompt_rows;
  Guarded<std::shared_ptr<audio::Recorder>> recorder;
  // Only grows; a capture step stops when it no longer matches the value it
  // began with. Incremented while the store lock is held.
  std::atomic<std::uint64_t> capture_generation{0};
  // When the program itself last moved the widget (milliseconds).
  std::atomic<std::uint64_t> widget_moved_ms{0};
  std::atomic<bool> quit_confirmed{false};
  std::atomic<bool> installing_update{false};
  std::atomic<bool> capture_busy{false};
  // A recording is being started.
  std::atomic<bool> recording_flag_a{false};
  std::atomic<bool> answer_recording{false};
  // Single-flight flags: claimed by one compare-and-swap from false to true.
  std::atomic<bool> gcal_connecting{false};
  std::atomic<bool> slack_connecting{false};
  std::atomic<bool> signing_in{false};
  // How a handler asks the application to exit with a code (lib::request_exit);
  // start-up sets it to the desktop shell's exit request.
  Guarded<std::function<void(int)>> exit_requester;
  // The loops and listeners start-up left running; stopped when the event
  // loop ends.
  BackgroundWork background;
  // The ordered pushes to the sync service; start-up starts its worker.
  // Last, so it ends (abandoning its request) while the rest still stands.
  sync_loop::PushQueue pushes;
};

// Claims a single-flight flag: true when this caller set it.
inline bool claim_flag(std::atomic<bool>& flag) {
  bool expected = false;
  return flag.compare_exchange_strong(expected, true);
}

}  // namespace vantu::lib
