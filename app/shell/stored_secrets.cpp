#include "app/shell/stored_secrets.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>

#include "app/model/key.h"
#include "app/settings/file.h"
#include "app/settings/keychain.h"
#include "app/base/handle.h"
#include "app/base/logging.h"
#include "app/base/state.h"

namespace vantu::lib {
namespace {

// The loader's wake-up: set by an unlock, taken by the loop.
struct Wake {
  std::mutex mutex;
  std::condition_variable_any changed;
  bool asked = false;

  void ask() {
    {
      std::lock_guard lock(mutex);
      asked = true;
    }
    changed.notify_all();
  }
};

std::shared_ptr<void> save_settings_hand_off(const std::shared_ptr<Wake>& wake) {
  return hand_off_client_secret([weak = std::weak_ptr<Wake>(wake)] {
    if (auto woken = weak.lock()) woken->ask();
  });
}

}  // namespace

bool load_stored_secrets(AppState& state, bool first) {
  net::ApiKey key = net::openrouter_api_key();
  if (key.key) {
    // A key the user saved meanwhile stays the one in use, and a key saved
    // or cleared since this read is not taken back: the entry's cache, which
    // every save and clear changes before the key in use, must still hold it.
    bool adopted = state.api_key.with([&](std::optional<std::string>& in_use) {
      if (in_use || !net::keychain_holds(net::openrouter_key_entry(), *key.key)) return false;
      in_use = std::move(key.key);
      return true;
    });
    if (adopted && !first) logging::logger(logging::kLibTarget)->info("OpenRouter key read from the unlocked keyring");
  } else if (first) {
    logging::logger(logging::kLibTarget)
        ->warn("no OpenRouter key ({}) - speech, the organiser and text-to-speech are off until one is set in Settings",
               net::key_source_name(key.source));
  }
  (void)net::keychain_get(net::firebase_refresh_entry());
  // The settings load asked for it already; only a locked keyring leaves
  // anything to find now.
  auto& client_secret = net::google_client_secret_entry();
  if (net::keychain_locked(client_secret)) {
    if (auto secret = net::keychain_get(client_secret)) {
      state.settings.with([&](settings::Settings& s) {
        if (!s.google_client_secret) s.google_client_secret = std::move(secret);
      });
    }
  }
  return net::keychain_locked(net::openrouter_key_entry()) || net::keychain_locked(net::firebase_refresh_entry()) ||
         net::keychain_locked(client_secret);
}

void start_secret_loader(const AppHandle& app) {
  auto wake = std::make_shared<Wake>();
  // Saves leave the client secret's entry to this loop from now on; the
  // handle lives as long as the loop's body.
  auto handed = save_settings_hand_off(wake);
  app.state().background.start("stored secrets", [app, wake, handed](std::stop_token stop, Clock&) {
    for (bool first = true; !stop.stop_requested(); first = false) {
      if (load_stored_secrets(app.state(), first)) {
        net::KeychainEntry& locked = net::keychain_locked(net::openrouter_key_entry())    ? net::openrouter_key_entry()
                                     : net::keychain_locked(net::firebase_refresh_entry()) ? net::firebase_refresh_entry()
                                                                                           : net::google_client_secret_entry();
        net::keychain_request_unlock(locked, [wake] { wake->ask(); });
      } else if (store_saved_client_secret()) {
        // The older file's copy of the secret goes now that the store has it.
        AppState& state = app.state();
        save_settings(state.data_dir, state.settings.copy());
      }
      std::unique_lock lock(wake->mutex);
      if (!wake->changed.wait(lock, stop, [&] { return wake->asked; })) return;
      wake->asked = false;
    }
  });
}

}  // namespace vantu::lib
