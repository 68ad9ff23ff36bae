/*
 * Builds the stamped client for the sync service and turns its HTTP answers into a body or one
 * error sentence. GETs and POSTs start from service_request, which sets the headers and the size
 * cap, and end in read_sync_response, except for the cases a caller must tell apart first: an
 * answer over the caller's own cap, and a refused write. Callers compare the stamp through
 * account_unchanged, since nothing in the request path checks it.
 */
#include "app/accounts/service_client.h"

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>

#include "app/net/client.h"
#include "app/settings/keychain.h"
#include "core/sync/transport.h"
#include "shared/platform_name.h"

namespace vantu::sync_loop {

namespace {

// The phrases view string literals, so reason_phrase can hand them out without a lifetime concern
// for its callers.
struct Reason {
  long status;
  std::string_view phrase;
};

// The registered phrases, sorted by code for the binary search.
constexpr std::array kReasons{
    Reason{100, "Continue"},
    Reason{101, "Switching Protocols"},
    Reason{102, "Processing"},
    Reason{103, "Early Hints"},
    Reason{200, "OK"},
    Reason{201, "Created"},
    Reason{202, "Accepted"},
    Reason{203, "Non-Authoritative Information"},
    Reason{204, "No Content"},
    Reason{205, "Reset Content"},
    Reason{206, "Partial Content"},
    Reason{207, "Multi-Status"},
    Reason{208, "Already Reported"},
    Reason{226, "IM Used"},
    Reason{300, "Multiple Choices"},
    Reason{301, "Moved Permanently"},
    Reason{302, "Found"},
    Reason{303, "See Other"},
    Reason{304, "Not Modified"},
    Reason{305, "Use Proxy"},
    Reason{307, "Temporary Redirect"},
    Reason{308, "Permanent Redirect"},
    Reason{400, "Bad Request"},
    Reason{401, "Unauthorized"},
    Reason{402, "Payment Required"},
    Reason{403, "Forbidden"},
    Reason{404, "Not Found"},
    Reason{405, "Method Not Allowed"},
    Reason{406, "Not Acceptable"},
    Reason{407, "Proxy Authentication Required"},
    Reason{408, "Request Timeout"},
    Reason{409, "Conflict"},
    Reason{410, "Gone"},
    Reason{411, "Length Required"},
    Reason{412, "Precondition Failed"},
    Reason{413, "Payload Too Large"},
    Reason{414, "URI Too Long"},
    Reason{415, "Unsupported Media Type"},
    Reason{416, "Range Not Satisfiable"},
    Reason{417, "Expectation Failed"},
    Reason{418, "I'm a teapot"},
    Reason{421, "Misdirected Request"},
    Reason{422, "Unprocessable Entity"},
    Reason{423, "Locked"},
    Reason{424, "Failed Dependency"},
    Reason{426, "Upgrade Required"},
    Reason{428, "Precondition Required"},
    Reason{429, "Too Many Requests"},
    Reason{431, "Request Header Fields Too Large"},
    Reason{451, "Unavailable For Legal Reasons"},
    Reason{500, "Internal Server Error"},
    Reason{501, "Not Implemented"},
    Reason{502, "Bad Gateway"},
    Reason{503, "Service Unavailable"},
    Reason{504, "Gateway Timeout"},
    Reason{505, "HTTP Version Not Supported"},
    Reason{506, "Variant Also Negotiates"},
    Reason{507, "Insufficient Storage"},
    Reason{508, "Loop Detected"},
    Reason{510, "Not Extended"},
    Reason{511, "Network Authentication Required"},
};

// lower_bound gives wrong results on an unsorted table, so a code added out of order stops the
// build here.
static_assert(std::ranges::is_sorted(kReasons, {}, &Reason::status));

// Asks for broken bodies as answers, so that the status survives and read_sync_response or the
// refusal branch can decide what a damaged body means.
net::HttpRequest service_request(const ServiceClient& client, std::string method, const std::string& url) {
  net::HttpRequest request;
  request.method = std::move(method);
  request.url = url;
  request.headers = sync_headers(client);
  request.max_body_bytes = kMaxAnswerBytes;
  request.answer_broken_bodies = true;
  return request;
}

}  // namespace

// The token is taken as given: a bad one still builds a client, and the service's 401 shows up at
// the first request.
std::expected<ServiceClient, std::string> build_sync_client(AuthCoordinator& auth, std::string base_url,
                                                            std::string id_token) {
  net::HttpClientOptions options;
  options.timeout = kServiceRequestTimeout;
  options.max_body_bytes = kMaxAnswerBytes;
  if (auto version = net::client_version()) {
    options.default_headers = {{"x-vantu-client", fmt::format("{}/{}", kPlatformName, *version)}};
  }
  // Shared ownership lets copies of a ServiceClient use the same HTTP client. Construction may
  // throw, and the catch turns that into this function's error result.
  std::shared_ptr<net::HttpClient> http;
  try {
    http = std::make_shared<net::HttpClient>(std::move(options));
  } catch (const std::exception& e) {
    return std::unexpected(fmt::format("could not build the sync client: {}", e.what()));
  }
  // The empty uid and the 0 are filled in by the next two lines, which take the account stamp.
  ServiceClient client{std::move(base_url), std::move(id_token), std::nullopt, std::move(http), 0};
  client.owner_uid = firebase_auth::session_uid(auth);
  client.generation = auth.generation.load();
  return client;
}

// Both parts are needed. If the same user signs out and in again, the uids match but the
// generation has moved on. Two empty uids also compare equal, so a client built while signed out
// matches as long as the generation stands still.
bool account_unchanged(AuthCoordinator& auth, const ServiceClient& client) {
  return firebase_auth::session_uid(auth) == client.owner_uid && auth.generation.load() == client.generation;
}

std::string_view reason_phrase(long status) {
  // Finds the first entry not below `status`, which need not be equal: 299 lands on 300 and 999 on
  // the end, and both give the unknown text.
  auto found = std::ranges::lower_bound(kReasons, status, {}, &Reason::status);
  if (found == kReasons.end() || found->status != status) return "<unknown status code>";
  return found->phrase;
}

std::string status_text(long status) { return fmt::format("{} {}", status, reason_phrase(status)); }

std::string_view trim_base(std::string_view base) {
  while (base.ends_with('/')) base.remove_suffix(1);
  return base;
}

std::string ops_url(std::string_view base, std::string_view project_id) {
  return fmt::format("{}/ops?project_id={}", trim_base(base), net::url_encode(project_id));
}

// The body's condition is checked before the status, so a 200 whose body was cut short is never
// passed on as complete. For the same reason a damaged 503 is reported as unreadable, not by its
// status.
std::expected<std::string, std::string> read_sync_response(const net::HttpResponse& answer) {
  if (answer.body_too_large) return std::unexpected(std::string(kTooMuchData));
  if (answer.body_fault) {
    return std::unexpected("The sync response could not be read completely: " + *answer.body_fault);
  }
  // An empty body is still a success here, and so is an unregistered code such as 299.
  if (answer.status >= 200 && answer.status <= 299) return answer.body;
  if (answer.status == 426) {
    return std::unexpected("this version of Vantu cannot sync with the service: " + net::clip_for_log(answer.body));
  }
  return std::unexpected(
      fmt::format("sync service returned {}: {}", status_text(answer.status), net::clip_for_log(answer.body)));
}

std::vector<net::Header> sync_headers(const ServiceClient& client) {
  return {{"Authorization", "Bearer " + client.id_token}, {std::string(kSyncVersionHeader), std::string(kSyncVersion)}};
}

std::expected<std::string, std::string> get_json(const ServiceClient& client, const std::string& url) {
  auto answer = client.http->send(service_request(client, "GET", url));
  if (!answer) return std::unexpected("pull failed: " + answer.error());
  return read_sync_response(*answer);
}

std::expected<std::string, std::string> get_json(const ServiceClient& client, const std::string& url,
                                                 std::size_t max_bytes) {
  net::HttpRequest request = service_request(client, "GET", url);
  // Replaces the cap set by service_request, for this request alone.
  request.max_body_bytes = max_bytes;
  auto answer = client.http->send(request);
  if (!answer) return std::unexpected("pull failed: " + answer.error());
  // Must come before read_sync_response, which would answer with the general kTooMuchData and not
  // name the limit that applied here.
  if (answer->body_too_large) return std::unexpected("pull failed: " + net::body_too_large_text(max_bytes));
  return read_sync_response(*answer);
}

std::expected<std::string, std::string> post_json(const ServiceClient& client, const std::string& url,
                                                  std::string body) {
  auto answer = post_json_with_status(client, url, std::move(body));
  if (!answer) return std::unexpected(std::move(answer.error().message));
  return std::move(*answer);
}

// Status 0 in the failure means that no answer came. Otherwise it is the status received, which
// can be a 2xx: a 200 with an unreadable body fails with status 200, so a caller must not take the
// number alone as success.
std::expected<std::string, RequestFailure> post_json_with_status(const ServiceClient& client, const std::string& url,
                                                                 std::string body) {
  net::HttpRequest request = service_request(client, "POST", url);
  request.headers.emplace_back("content-type", "application/json");
  request.body = std::move(body);
  auto answer = client.http->send(request);
  if (!answer) return std::unexpected(RequestFailure{"push failed: " + answer.error(), 0});
  // Handled ahead of the common check, which would clip the body and put its own sentence in place
  // of the prefix. An empty 403 gives the prefix, a colon and a space when the prefix constant
  // ends in the colon.
  if (answer->status == 403 || answer->status == 404) {
    // Nothing of a broken body is used: the refusal stands on its status.
    return std::unexpected(RequestFailure{
        fmt::format("{} {}", sync::kWriteRefusedPrefix, answer->body_fault ? "" : answer->body), answer->status});
  }
  auto body_text = read_sync_response(*answer);
  if (!body_text) return std::unexpected(RequestFailure{std::move(body_text.error()), answer->status});
  return std::move(*body_text);
}

}  // namespace vantu::sync_loop
