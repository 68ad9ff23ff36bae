/*
 * Keeps the version for the request headers in one mutex-guarded slot, where the first value set
 * stays, and builds HTTP clients that differ from the defaults only in their overall time-out.
 */
#include "app/net/client.h"

#include <mutex>
#include <utility>

#include "app/net/http_client.h"

namespace vantu::net {

namespace {

struct VersionSlot {
  std::mutex mutex;
  std::optional<std::string> version;
};

VersionSlot& version_slot() {
  // Never deleted, so the slot outlives code that still runs while statics are destroyed.
  static auto* slot = new VersionSlot();
  return *slot;
}

}  // namespace

void set_client_version(std::string version) {
  auto& slot = version_slot();
  std::lock_guard lock(slot.mutex);
  if (!slot.version) slot.version = std::move(version);
}

std::optional<std::string> client_version() {
  auto& slot = version_slot();
  std::lock_guard lock(slot.mutex);
  return slot.version;
}

std::expected<std::shared_ptr<HttpClient>, std::string> build_http_client(std::chrono::seconds timeout) {
  HttpClientOptions options;
  options.timeout = timeout;
  return std::make_shared<HttpClient>(std::move(options));
}

}  // namespace vantu::net
