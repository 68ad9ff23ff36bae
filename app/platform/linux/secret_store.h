// The credential store of a Linux desktop: the Secret Service (GNOME
// Keyring, KWallet...) through libsecret. Items carry the string attributes
// "service" and "account" under one schema matched by attributes only, so
// entries stored by earlier runs or by `secret-tool` are the same items.
#pragma once

#include <chrono>
#include <memory>

#include "app/base/platform/credential_store.h"

namespace vantu::platform::linux_desktop {

// Reads never show a prompt: an item in a locked keyring answers Locked,
// and request_unlock asks the desktop to unlock it once. A write or delete
// that makes the desktop show its prompt waits for the user's answer, a
// dismissed prompt answering "the prompt was dismissed"; the writes and
// deletes of the whole process go one at a time, so only one of them ever
// asks for a new keyring. A Secret Service that answers nothing within
// `timeout`, with no prompt shown, fails with NoStorageAccess. No call ever withdraws a prompt it caused, not even at
// the program's end once the call is given up: gnome-keyring-daemon (42)
// aborts on a Dismiss of the unlock prompt on screen, taking every
// program's secrets with it; an unlock prompt left behind stays until the
// user answers it, and a later unlock waits behind it. Only the real
// program makes this store; tests use the fake, or a keyring daemon of
// their own.
std::shared_ptr<CredentialStore> make_secret_service_store(
    std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace vantu::platform::linux_desktop
