// The sync engine's transport over HTTP: each of the round's calls is one
// request to the sync service with the round's ServiceClient. Lives for one
// round, on the thread that runs it.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/accounts/coordinator.h"
#include "app/accounts/service_client.h"
#include "core/sync/transport.h"

namespace vantu::sync_loop {

// Uploads carry whole files, so they get longer than the client's 30 s.
inline constexpr std::chrono::seconds kUploadTimeout{120};

class HttpTransport final : public sync::SyncTransport {
 public:
  // `auth` is the sign-in state the client was stamped from; it must outlive
  // the transport.
  HttpTransport(AuthCoordinator& auth, ServiceClient client);

  const ServiceClient& client() const { return client_; }

  // Compares the signed-in account with the client's stamp; sends nothing.
  bool account_unchanged() override;
  std::expected<sync_types::PushResult, std::string> push_ops(std::string_view project_id,
                                                              std::span<const sync_types::StoredOp> ops) override;
  std::expected<sync_types::PullResult, std::string> pull_ops(std::string_view project_id,
                                                              std::int64_t since) override;
  std::expected<sync_types::PullResult, std::string> pull_entity(std::string_view project_id, std::int64_t since,
                                                                 sync_types::Entity entity) override;
  // A 2xx answer claims the project; a failure carries the answer's status,
  // so the engine reads a 404 as "no such project".
  std::expected<bool, sync::ClaimFailure> claim_project(std::string_view project_id) override;
  std::expected<bool, std::string> publish_placement(std::string_view project_id,
                                                     const std::optional<std::string>& folder) override;
  std::expected<bool, std::string> publish_ai_exclusion(std::string_view project_id, bool excluded) override;
  // Final for 403, 404, 413, 415 and 426, where sending again cannot help.
  std::expected<void, sync::UploadFailure> upload_attachment(std::string_view project_id,
                                                             std::string_view attachment_id,
                                                             std::string_view content_type,
                                                             std::span<const std::uint8_t> bytes) override;

 private:
  std::expected<sync_types::PullResult, std::string> pull(std::string url);
  std::expected<bool, std::string> publish(std::string_view path, const json::Value& body, std::string_view answer_key);

  AuthCoordinator& auth_;
  ServiceClient client_;
};

}  // namespace vantu::sync_loop
