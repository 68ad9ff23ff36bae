// The secrets the program takes from the credential store after start-up,
// never during it: the OpenRouter key (into AppState::api_key), the
// sign-in's stored token and the Google client secret (into their caches).
// A loop of its own reads them once the state exists and again when the
// keyring is unlocked, so a locked keyring or a slow Secret Service holds
// up neither start-up nor the main thread, and a key stored in a keyring
// the user unlocks later is in use from then on, without a restart.
#pragma once

namespace vantu::lib {

class AppHandle;
struct AppState;

// Starts the loader among the state's background loops. Its first read
// logs the "no OpenRouter key" warning when there is no usable key. An
// entry found locked makes the store ask the user, once, to unlock it;
// nothing waits for the answer. From the start on, settings saves hand the
// client secret's entry to the loader, which stores it once no entry reads
// locked, so no save waits for a keyring prompt.
void start_secret_loader(const AppHandle& app);

// One pass of the loader: reads the stored secrets, adopts a usable key
// into a state that has none, unless a save or clear since the read changed
// the entry, and answers whether some entry was locked.
bool load_stored_secrets(AppState& state, bool first);

}  // namespace vantu::lib
