/*
 * Reports the sign-in as one small value and takes the sign-in down again. The status joins three
 * independent reads: the stored token, the client configuration and the coordinator's session.
 * Sign-out clears the widget and follow-up first, so a failed session step leaves those two
 * cleared and returns before the event.
 */
#include "app/shell/sign_out_status.h"

#include "app/shell/google_sign_in.h"
#include "app/capture/run/control.h"
#include "app/settings/keychain.h"
#include "app/base/handle.h"

namespace vantu::firebase_auth {

json::Value to_json(const FirebaseStatus& status) {
  json::Value out = json::Value::object();
  out["signed_in"] = status.signed_in;
  out["configured"] = status.configured;
  out["uid"] = status.uid ? json::Value(*status.uid) : json::Value(nullptr);
  out["email"] = status.email ? json::Value(*status.email) : json::Value(nullptr);
  return out;
}

FirebaseStatus sign_in_status(AuthCoordinator& auth) {
  return FirebaseStatus{net::keychain_get(net::firebase_refresh_entry()).has_value(), client_config().has_value(),
                        session_uid(auth), session_email(auth)};
}

std::expected<void, std::string> sign_out_of_app(const lib::AppHandle& app, AuthCoordinator& auth) {
  lib::AppState& state = app.state();
  lib::dismiss_widget(app);
  state.follow_up.set(std::nullopt);
  // The lambda bounds the lock: it is released before the emit below.
  auto done = [&] {
    auto store = state.store.lock();
    return sign_out(auth, *store);
  }();
  if (!done) return done;
  json::Value payload = json::Value::object();
  payload["uid"] = nullptr;
  (void)app.emit("auth-changed", payload);
  return {};
}

}  // namespace vantu::firebase_auth
