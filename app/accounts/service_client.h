// The signed-in account's handle on the sync service: its address, the id
// token it sends as the bearer credential, a blocking HTTP client, and the
// account stamp taken when it was built, which every user compares with the
// signed-in account before and after its requests.
//
// Every GET and POST to the service goes through get_json and post_json, so
// each answer ends as its body text or one error sentence under the same
// rules, and no answer is ever read past kMaxAnswerBytes.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/accounts/coordinator.h"
#include "app/net/http_client.h"

namespace vantu::sync_loop {

inline constexpr std::chrono::seconds kServiceRequestTimeout{30};
inline constexpr int kSyncProtocolVersion = 4;
inline constexpr std::string_view kSyncVersion = "4";
inline constexpr std::string_view kSyncVersionHeader = "x-vantu-sync-version";
// A broken or hostile service must not be able to exhaust memory.
inline constexpr std::size_t kMaxAnswerBytes = std::size_t{64} << 20;
inline constexpr std::string_view kTooMuchData = "The sync service returned too much data.";

struct ServiceClient {
  std::string base_url;
  std::string id_token;
  std::optional<std::string> owner_uid;
  std::shared_ptr<net::HttpClient> http;  // 30 s a request, x-vantu-client set
  std::uint64_t generation = 0;

  AccountStamp stamp() const { return AccountStamp{owner_uid, generation}; }
};

// A client for `base_url` with `id_token`, stamped with the signed-in uid and
// the generation now. Its default header x-vantu-client is "linux/<version>"
// once start-up recorded the version, absent before. Fails with "could not
// build the sync client: ...".
std::expected<ServiceClient, std::string> build_sync_client(AuthCoordinator& auth, std::string base_url,
                                                            std::string id_token);

// True while the signed-in uid is still the client's owner and the
// generation the one it was built with.
bool account_unchanged(AuthCoordinator& auth, const ServiceClient& client);

// The standard reason phrase of an HTTP status ("Not Found"), or
// "<unknown status code>"; never the server's own words.
std::string_view reason_phrase(long status);
// "503 Service Unavailable": the code, a space and its reason phrase.
std::string status_text(long status);

// `base` without its trailing "/" characters, for appending a path.
std::string_view trim_base(std::string_view base);
// The project's operation log: "<base>/ops?project_id=<encoded id>".
std::string ops_url(std::string_view base, std::string_view project_id);

// The common answer check: the body of a 2xx answer; otherwise one sentence
// ("this version of Vantu cannot sync with the service: ..." for 426, "sync
// service returned <status>: ..." for the rest, bodies clipped). A body cut
// short gives "The sync response could not be read completely: ...", one over
// the cap kTooMuchData.
std::expected<std::string, std::string> read_sync_response(const net::HttpResponse& answer);

// The bearer credential and the protocol version, as every GET and POST of
// the operations round sends them.
std::vector<net::Header> sync_headers(const ServiceClient& client);

// A failed request with the status the service answered (0: no answer).
struct RequestFailure {
  std::string message;
  long status = 0;
};

// One GET of `url` (the answer check above; "pull failed: ..." when no answer came).
std::expected<std::string, std::string> get_json(const ServiceClient& client, const std::string& url);
// get_json for the one answer allowed past kMaxAnswerBytes (the account
// export): read up to `max_bytes`, and an answer past that is a failed pull,
// "pull failed: the answer is larger than N bytes".
std::expected<std::string, std::string> get_json(const ServiceClient& client, const std::string& url,
                                                 std::size_t max_bytes);

// One POST of `body` as JSON to `url`. A 403 or 404 answer is "project_write_refused: "
// with the whole body (empty when it could not be read), which the engine
// recognises; "push failed: ..." when no answer came; else the answer check.
std::expected<std::string, std::string> post_json(const ServiceClient& client, const std::string& url,
                                                  std::string body);
// post_json, keeping the answer's status with the error.
std::expected<std::string, RequestFailure> post_json_with_status(const ServiceClient& client, const std::string& url,
                                                                 std::string body);

}  // namespace vantu::sync_loop
