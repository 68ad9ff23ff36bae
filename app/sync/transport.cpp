/*
 * Carries the sync client's pushes, pulls, claims, project settings and attachments to the service
 * over HTTP. Most methods build an address from the client's base, send through the shared JSON
 * helpers and parse the reply; pull_ops and pull_entity meet in pull, and the two publish_ methods
 * in publish. upload_attachment builds its own request because it sends raw bytes and has to sort
 * refusals into final and other ones. Failures come back as values, with the status or a final
 * flag where the result type has room for it.
 */
#include "app/sync/transport.h"

#include <utility>

#include <fmt/format.h>

#include "app/settings/keychain.h"

namespace vantu::sync_loop {

namespace {

// Only the status matters on success; a refusal's body is clipped anyway.
constexpr std::size_t kUploadAnswerBytes = 64 * 1024;

// True where the refusal is to be reported as final. Other statuses, such as 500 or 429, are not.
bool is_final_upload_status(long status) {
  return status == 403 || status == 404 || status == 413 || status == 415 || status == 426;
}

}  // namespace

HttpTransport::HttpTransport(AuthCoordinator& auth, ServiceClient client) : auth_(auth), client_(std::move(client)) {}

// The qualified name is needed: inside the class the plain one finds this method, which takes no
// arguments, and the call would not compile.
bool HttpTransport::account_unchanged() { return sync_loop::account_unchanged(auth_, client_); }

std::expected<sync_types::PushResult, std::string> HttpTransport::push_ops(std::string_view project_id,
                                                                           std::span<const sync_types::StoredOp> ops) {
  auto body = post_json(client_, ops_url(client_.base_url, project_id), sync_types::push_body(ops));
  // A failed request keeps its own message; only a reply that arrived but cannot be parsed gets
  // the "unreadable" prefix.
  if (!body) return std::unexpected(std::move(body.error()));
  auto answer = sync_types::push_result_from_json(*body);
  if (!answer) return std::unexpected("unreadable push response: " + answer.error());
  return std::move(*answer);
}

std::expected<sync_types::PullResult, std::string> HttpTransport::pull(std::string url) {
  auto body = get_json(client_, url);
  if (!body) return std::unexpected(std::move(body.error()));
  auto page = sync_types::pull_result_from_json(*body);
  if (!page) return std::unexpected("unreadable pull response: " + page.error());
  return std::move(*page);
}

std::expected<sync_types::PullResult, std::string> HttpTransport::pull_ops(std::string_view project_id,
                                                                           std::int64_t since) {
  // ops_url already carries a query, so further parameters are joined with "&".
  return pull(fmt::format("{}&since={}", ops_url(client_.base_url, project_id), since));
}

std::expected<sync_types::PullResult, std::string> HttpTransport::pull_entity(std::string_view project_id,
                                                                              std::int64_t since,
                                                                              sync_types::Entity entity) {
  // Same request as pull_ops, narrowed to one kind of entity by "only".
  return pull(fmt::format("{}&since={}&only={}", ops_url(client_.base_url, project_id), since,
                          net::url_encode(entity.name())));
}

// Success rests on the request alone: the reply's body is not looked at, so the result is true or
// a failure, never false. The failure keeps the status beside the message so that callers can tell
// refusals apart.
std::expected<bool, sync::ClaimFailure> HttpTransport::claim_project(std::string_view project_id) {
  auto url = fmt::format("{}/claim?project_id={}", trim_base(client_.base_url), net::url_encode(project_id));
  auto answer = post_json_with_status(client_, url, "{}");
  if (!answer) return std::unexpected(sync::ClaimFailure{answer.error().message, static_cast<int>(answer.error().status)});
  return true;
}

// Posts `body` to `path`, which must start with a slash, and reads one yes or no from the reply.
// With the key "placed", {"placed":true} gives true, while {"placed":"yes"}, {} and text that is
// not JSON give false. Only a failed request is an error.
std::expected<bool, std::string> HttpTransport::publish(std::string_view path, const json::Value& body,
                                                        std::string_view answer_key) {
  auto answer = post_json(client_, fmt::format("{}{}", trim_base(client_.base_url), path), json::dump(body));
  if (!answer) return std::unexpected(std::move(answer.error()));
  // Anything but a boolean under the key means the service does not know the project yet.
  auto value = json::parse(*answer);
  if (!value || !value->is_object()) return false;
  auto found = value->find(std::string(answer_key));
  return found != value->end() && found->is_boolean() && found->get<bool>();
}

std::expected<bool, std::string> HttpTransport::publish_placement(std::string_view project_id,
                                                                  const std::optional<std::string>& folder) {
  json::Value body = json::Value::object();
  body["project_id"] = std::string(project_id);
  // No folder is sent as an explicit null, so the member is present in either case.
  body["folder"] = folder ? json::Value(*folder) : json::Value(nullptr);
  return publish("/place", body, "placed");
}

std::expected<bool, std::string> HttpTransport::publish_ai_exclusion(std::string_view project_id, bool excluded) {
  json::Value body = json::Value::object();
  body["project_id"] = std::string(project_id);
  body["excluded"] = excluded;
  return publish("/ai-exclude", body, "excluded");
}

std::expected<void, sync::UploadFailure> HttpTransport::upload_attachment(std::string_view project_id,
                                                                          std::string_view attachment_id,
                                                                          std::string_view content_type,
                                                                          std::span<const std::uint8_t> bytes) {
  net::HttpRequest request;
  request.method = "POST";
  request.url = fmt::format("{}/attachments?project_id={}&attachment_id={}", trim_base(client_.base_url),
                            net::url_encode(project_id), net::url_encode(attachment_id));
  request.headers = sync_headers(client_);
  request.headers.emplace_back("content-type", std::string(content_type));
  request.body.assign(bytes.begin(), bytes.end());
  request.timeout = kUploadTimeout;
  request.max_body_bytes = kUploadAnswerBytes;
  // Keeps the status available when the reply's body is damaged, since the status decides the
  // outcome below.
  request.answer_broken_bodies = true;
  auto answer = client_.http->send(request);
  // Without an answer nothing was refused, so the failure is not final.
  if (!answer) return std::unexpected(sync::UploadFailure{"could not reach the sync service: " + answer.error(), false});
  // Returns before looking at the body, so a damaged or oversized reply to an accepted upload is
  // still a success.
  if (answer->status >= 200 && answer->status <= 299) return {};
  // A damaged body is left out of the message; the status is still reported.
  std::string body = answer->body_fault ? std::string() : net::clip_for_log(answer->body);
  return std::unexpected(sync::UploadFailure{fmt::format("the service refused the attachment ({}): {}", answer->status, body),
                                             is_final_upload_status(answer->status)});
}

}  // namespace vantu::sync_loop
