// The signed-in account's handle on the sync service: its address, the id
// token it sends as the bearer credential, a blocking HTTP client, and the
// account stamp taken when it was built, which every user compares with the
// signed-in account before and after its requests.
#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/accounts/coordinator.h"
#include "app/net/http_client.h"

namespace vantu::sync_loop {

inline constexpr std::chrono::seconds kServiceRequestTimeout{30};
inline constexpr std::string_view kSyncVersion = "4";

struct ServiceClient {
  std::string base_url;
  std::string id_token;
  std::optional<std::string> owner_uid;
  std::shared_ptr<net::HttpClient> http;  // 30 s a request, x-vantu-client set
  std::uint64_t generation = 0;

  AccountStamp stamp() const { return AccountStamp{owner_uid, generation}; }
};

// A client for `base_url` with `id_token`, stamped with the signed-in uid and
// the generation now. Fails with "could not build the sync client: ...".
std::expected<ServiceClient, std::string> build_sync_client(AuthCoordinator& auth, std::string base_url,
                                                            std::string id_token);

// True while the signed-in uid is still the client's owner and the
// generation the one it was built with.
bool account_unchanged(AuthCoordinator& auth, const ServiceClient& client);

// GET `url` with the bearer token and the sync version; the body of a 2xx
// answer, else "this version of Vantu cannot sync with the service: ..." for
// 426, "sync service returned {status}: {body}" otherwise (bodies clipped),
// "pull failed: ..." when no answer came.
std::expected<std::string, std::string> get_json(const ServiceClient& client, const std::string& url);

}  // namespace vantu::sync_loop
