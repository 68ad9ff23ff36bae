/*
 * Answers the image and upload calls by passing each one on and turning its typed result into the
 * page's JSON. Row work runs in a callback that under_store lends the store to. Image work gets
 * the app handle and, where it needs one, a callback: the gate for picked paths, download_endpoint
 * for the service.
 */
#include "app/ipc/image_bodies.h"

#include "app/accounts/coordinator.h"
#include "app/accounts/sharing.h"
#include "app/ipc/dispatcher_log.h"
#include "app/ipc/store_call.h"
#include "app/base/chosen_paths.h"

namespace vantu::ipc {

Outcome add_task_images(const CallContext& ctx, std::string task_id, std::vector<std::string> paths) {
  std::string window(ctx.window);
  // The gate holds `window` by reference, so it is valid only while this call runs and must not be
  // kept.
  auto gate = [&](std::span<const std::filesystem::path> picked) { return shell::take_chosen_paths(window, picked); };
  return to_outcome(tasks::add_task_images(*ctx.app, task_id, std::move(paths), gate));
}

Outcome list_task_images(const CallContext& ctx, std::string task_id) {
  return to_outcome(under_store(ctx, [&](store::Store& s) { return store::list_task_attachments(s, task_id); }));
}

Outcome get_task_image(const CallContext& ctx, std::string id, std::optional<std::uint32_t> max) {
  return to_outcome(tasks::get_task_image(*ctx.app, id, max));
}

Outcome fetch_task_image(const CallContext& ctx, std::string id) {
  return to_outcome(tasks::fetch_task_image(*ctx.app, id, download_endpoint));
}

Outcome delete_task_image(const CallContext& ctx, std::string id) {
  auto deleted = under_store(ctx, [&](store::Store& s) { return store::delete_attachment(s, id); });
  // The success value is dropped: the page gets null whether or not the id still had a row.
  if (!deleted) return std::unexpected(deleted.error());
  return json::Value(nullptr);
}

Outcome list_orphaned_images(const CallContext& ctx) {
  return to_outcome(under_store(ctx, [](store::Store& s) { return store::list_orphaned_attachments(s); }));
}

Outcome adopt_orphaned_image(const CallContext& ctx, std::string id, std::string task_id) {
  auto filed = under_store(ctx, [&](store::Store& s) { return store::reattach_attachment(s, id, task_id); });
  if (!filed) return std::unexpected(filed.error());
  // Zero means no orphan matched, so a second adoption of the same id gets this sentence instead
  // of null.
  if (*filed == 0) return std::unexpected(std::string("That file is no longer waiting to be filed."));
  return json::Value(nullptr);
}

// Each account sees the files its own passes would send; signed out, those
// that name nobody.
Outcome list_stuck_uploads(const CallContext& ctx) {
  // Read before under_store, so the session lookup does not run while the callback has the store.
  const std::string account = firebase_auth::session_account(process_auth());
  return to_outcome(under_store(ctx, [&](store::Store& s) { return store::list_pending_uploads(s, account); }));
}

Outcome retry_upload(const CallContext& ctx, std::string attachment_id) {
  return to_outcome(
      under_store(ctx, [&](store::Store& s) { return store::retry_attachment_upload(s, attachment_id); }));
}

Outcome abandon_upload(const CallContext& ctx, std::string attachment_id) {
  return to_outcome(
      under_store(ctx, [&](store::Store& s) { return store::cancel_attachment_upload(s, attachment_id); }));
}

// The error arrives as a code, and unavailable_text turns it into the sentence the page shows.
std::expected<tasks::ServiceEndpoint, std::string> download_endpoint(std::optional<std::string> sync_url) {
  auto endpoint = sharing::service_endpoint_blocking(process_auth(), sync_url);
  if (!endpoint) return std::unexpected(std::string(sharing::unavailable_text(endpoint.error())));
  return tasks::ServiceEndpoint{std::move(endpoint->base), std::move(endpoint->id_token)};
}

}  // namespace vantu::ipc
