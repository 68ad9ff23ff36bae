// The credential store of a Linux desktop: the Secret Service (GNOME
// Keyring, KWallet...) through libsecret. Items carry the string attributes
// "service" and "account" under one schema matched by attributes only, so
// entries stored by earlier runs or by `secret-tool` are the same items.
#pragma once

#include <chrono>
#include <memory>

#include "app/base/platform/credential_store.h"

namespace vantu::platform::linux_desktop {

// Every call gives up after `timeout` (an unlock prompt nobody answers, a
// service that never replies) with NoStorageAccess, so no command hangs on
// the keyring. Only the real program makes this store; tests use the fake.
std::shared_ptr<CredentialStore> make_secret_service_store(
    std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace vantu::platform::linux_desktop
