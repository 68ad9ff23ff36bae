// The two small commands beside the browser sign-in: signing out on this
// computer, and what the dashboard shows about the sign-in (stored,
// configured, who is signed in now).
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "app/accounts/coordinator.h"
#include "shared/base/json.h"

namespace vantu::lib {
class AppHandle;
}

namespace vantu::firebase_auth {

// Two sources that can disagree: right after a start with a stored sign-in,
// `signed_in` is true while the session (uid, email) is not restored yet.
struct FirebaseStatus {
  bool signed_in = false;  // the refresh-token entry holds a value
  bool configured = false; // client_config() yields a configuration
  std::optional<std::string> uid;
  std::optional<std::string> email;
};
// {"signed_in", "configured", "uid", "email"}, in this order.
json::Value to_json(const FirebaseStatus& status);

// Never fails and never waits on the store: an unreadable credential store
// reads as no stored sign-in, an unusable session as nulls.
FirebaseStatus sign_in_status(AuthCoordinator& auth);

// The widget dismissed and the follow-up turn forgotten (both also when
// the rest fails), then the store's owner cleared and the session ended
// under the store lock; after a success "auth-changed" {"uid": null} goes to
// every window. A sign-in whose browser is open is left running: its
// install then refuses, the generation having moved.
std::expected<void, std::string> sign_out_of_app(const lib::AppHandle& app, AuthCoordinator& auth);

}  // namespace vantu::firebase_auth
