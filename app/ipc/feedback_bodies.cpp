/*
 * Turns the feedback and update commands into calls on the feedback channel and the updater. The
 * three feedback commands differ only in method, request id and body, and meet in one helper that
 * looks up the sync address on each call and turns a failure into JSON. The two update commands
 * build the updater's settings anew each time and pass an error on unchanged.
 */
#include "app/ipc/feedback_bodies.h"

#include <optional>
#include <utility>

#include "app/accounts/coordinator.h"
#include "app/diagnostics/updater_install.h"
#include "app/feedback/channel.h"
#include "app/ipc/account_bodies.h"
#include "app/feedback/updates.h"
#include "app/base/config.h"
#include "app/base/handle.h"

namespace vantu::ipc {

namespace {

// The sync service's address as the settings name it; empty when none is
// accepted, which the exchange answers as "temporarily unavailable".
std::string base_address(const lib::AppHandle& app) {
  // The lambda returns sync_url by value, so no reference into the settings outlives with().
  auto setting = app.state().settings.with([](const settings::Settings& s) { return s.sync_url; });
  return lib::sync_service_url(setting).value_or("");
}

// With Get, a request id reads one request and no id reads the list; Post carries a body and no
// id.
ValueOutcome exchange(const CallContext& ctx, feedback::Method method, std::string owner_uid,
                      std::optional<std::string> request_id, std::optional<json::Value> body) {
  feedback::Exchange exchange{base_address(*ctx.app), std::move(request_id), std::move(body), method,
                              std::move(owner_uid)};
  auto answer = feedback::request(process_auth(), std::move(exchange));
  if (!answer) return std::unexpected(feedback::to_json(answer.error()));
  return std::move(*answer);
}

}  // namespace

ValueOutcome feedback_list(const CallContext& ctx, std::string owner_uid) {
  return exchange(ctx, feedback::Method::Get, std::move(owner_uid), std::nullopt, std::nullopt);
}

ValueOutcome feedback_get(const CallContext& ctx, std::string owner_uid, std::string request_id) {
  return exchange(ctx, feedback::Method::Get, std::move(owner_uid), std::move(request_id), std::nullopt);
}

ValueOutcome feedback_submit(const CallContext& ctx, std::string owner_uid, json::Value payload) {
  return exchange(ctx, feedback::Method::Post, std::move(owner_uid), std::nullopt, std::move(payload));
}

Outcome feedback_identity(const CallContext& ctx) {
  // The restore has to come first: firebase_status read before it would miss a sign-in that is
  // just coming back.
  feedback::restore_session(process_auth());
  return firebase_status(ctx);
}

Outcome update_status(const CallContext& ctx) {
  auto status = lib::update_status(*ctx.app, updater::build_settings());
  if (!status) return std::unexpected(std::move(status.error()));
  return lib::serialize_update_status(*status);
}

Outcome install_update(const CallContext& ctx) {
  updater::Settings settings = updater::build_settings();
  // The installer is picked from the same settings object that install_update receives, so the two
  // cannot disagree about the kind.
  auto installer = updater::platform_installer(settings.installer_kind, ctx.app->platform().package_installer);
  auto installed = lib::install_update(*ctx.app, settings, *installer);
  if (!installed) return std::unexpected(std::move(installed.error()));
  return json::Value(nullptr);
}

}  // namespace vantu::ipc
