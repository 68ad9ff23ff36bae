/*
 * Binds a bearer token to the account it was built for and makes authenticated GETs with it. The
 * builder copies the coordinator's generation and uid into the client, and account_unchanged later
 * compares that same pair. The GET makes no such comparison itself, so a caller that needs one
 * makes it around the request. Failures are returned as text.
 */
#include "app/sync/service_client.h"

#include <fmt/format.h>

#include "app/settings/keychain.h"
#include "app/shell/app_info.h"

namespace vantu::sync_loop {

std::expected<ServiceClient, std::string> build_sync_client(AuthCoordinator& auth, std::string base_url,
                                                            std::string id_token) {
  net::HttpClientOptions options;
  options.timeout = kServiceRequestTimeout;
  options.default_headers = {{"x-vantu-client", lib::client_label()}};
  std::shared_ptr<net::HttpClient> http;
  try {
    http = std::make_shared<net::HttpClient>(std::move(options));
  } catch (const std::exception& e) {
    return std::unexpected(fmt::format("could not build the sync client: {}", e.what()));
  }
  // The initializers are positional and follow the declaration order of the struct's fields; the
  // empty uid and the 0 only hold places until the next two statements.
  ServiceClient client{std::move(base_url), std::move(id_token), std::nullopt, std::move(http), 0};
  client.generation = auth.generation.load();
  client.owner_uid = firebase_auth::session_uid(auth);
  return client;
}

bool account_unchanged(AuthCoordinator& auth, const ServiceClient& client) {
  return auth.generation.load() == client.generation && firebase_auth::session_uid(auth) == client.owner_uid;
}

std::expected<std::string, std::string> get_json(const ServiceClient& client, const std::string& url) {
  net::HttpRequest request;
  request.url = url;
  request.headers = {{"Authorization", "Bearer " + client.id_token}, {"x-vantu-sync-version", std::string(kSyncVersion)}};
  auto answer = client.http->send(request);
  if (!answer) {
    // This case is chosen by the wording of the HTTP client's error, so rewording that text would
    // turn it into "pull failed".
    if (answer.error().starts_with("the answer is larger than")) {
      return std::unexpected("The sync response could not be read completely: " + answer.error());
    }
    return std::unexpected("pull failed: " + answer.error());
  }
  // The body is handed over unparsed, so a 204 yields an empty string as a success.
  if (answer->status >= 200 && answer->status <= 299) return std::move(answer->body);
  if (answer->status == 426) {
    return std::unexpected("this version of Vantu cannot sync with the service: " + net::clip_for_log(answer->body));
  }
  return std::unexpected(fmt::format("sync service returned {}: {}", answer->status, net::clip_for_log(answer->body)));
}

}  // namespace vantu::sync_loop
