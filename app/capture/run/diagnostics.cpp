/*
 * Records the outcome of a model request in the store under the capture's account, shapes the
 * guard report as JSON, and sets or clears the capture tag on a route. Saving returns nothing to
 * its caller, so a failed write shows up only as a warning in the log.
 */
#include "app/capture/run/diagnostics.h"

#include <chrono>

#include "app/accounts/guarded_write.h"
#include "app/base/handle.h"
#include "app/base/logging.h"
#include "app/base/clock.h"
#include "app/base/state.h"
#include "shared/capture_checks.h"

namespace vantu::capture_recovery {

namespace persistence {

std::string serialize_llm_attempt(const net::CompletionRecord& record) { return json::dump(net::to_json(record)); }

}  // namespace persistence

void save_diagnostic(const lib::AppHandle& app, const Pending& payload, const net::CompletionRecord& record) {
  // The body and the time are made before the store is locked, so other users of the store do not
  // wait for that work.
  const std::string body = persistence::serialize_llm_attempt(record);
  const std::string now = lib::consent_time_text(std::chrono::system_clock::now());
  auto db = app.state().store.lock();
  // The store lock is taken first and the account lock inside it; the insert runs only from within
  // this callback, which ties the row to the payload's account.
  auto saved = auth_coordinator::with_account_lock(
      process_auth(), payload.account, *db, [&](store::Store& s) -> std::expected<void, std::string> {
        auto inserted = store::execute(
            s, "INSERT INTO capture_diagnostics(capture_id,owner_id,body,created_at) VALUES(?,?,?,?)",
            payload.capture_id, payload.account.owner_uid, body, now);
        if (!inserted) return std::unexpected(inserted.error().message);
        return {};
      });
  // The reason may carry the capture's words; the line says only that it failed.
  if (!saved) logging::logger(kPersistenceTarget)->warn("capture diagnostic could not be saved");
}

json::Value to_json(const GuardReportBody& body) {
  json::Value out = json::Value::object();
  out["capture_id"] = body.capture_id;
  out["guards"] = pipeline::list_to_json(body.guards);
  return out;
}

}  // namespace vantu::capture_recovery

namespace vantu::pipeline {

// The route is taken by value, so the caller's copy keeps its own tag unless it was moved in.
net::AiRoute tag_capture_id(net::AiRoute route, std::string_view capture_id) {
  if (auto* service = std::get_if<net::AiRoute::Service>(&route.way)) {
    if (captures::is_valid_record_id(capture_id)) {
      service->capture_id = std::string(capture_id);
    } else {
      // Leaving the old value would let a tag set for an earlier capture travel with this request.
      service->capture_id.reset();
    }
  }
  return route;
}

}  // namespace vantu::pipeline
