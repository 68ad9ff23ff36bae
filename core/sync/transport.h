// The sync engine's one way to the sync service. The engine knows nothing
// of HTTP: the sync client implements this for one round, tests use a fake.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "shared/sync_types.h"

namespace vantu::sync {

// A failed attachment upload. `is_final` is set when retrying the same
// upload cannot help (the service refused it for good).
struct UploadFailure {
  std::string message;
  bool is_final = false;

  bool operator==(const UploadFailure&) const = default;
};

// A failed claim. `status` is the HTTP status the service answered with, 0
// when no answer came back; the round reads 404 as "no such project" and
// never looks into the text for that.
struct ClaimFailure {
  std::string message;
  int status = 0;

  bool operator==(const ClaimFailure&) const = default;
};

// An error text of push_ops that begins with this means the service refused
// the account's writes to the project.
inline constexpr std::string_view kWriteRefusedPrefix = "project_write_refused:";

// The service calls of one sync round, in slot order. Every call blocks until
// it is answered; the engine asks account_unchanged again after each one.
class SyncTransport {
 public:
  virtual ~SyncTransport() = default;

  // True while the account the transport was made for is still signed in and
  // its sign-in was not replaced.
  virtual bool account_unchanged() = 0;
  // Stores the operations in the project's log; "stored" lists the op ids
  // that may leave the outbox.
  virtual std::expected<sync_types::PushResult, std::string> push_ops(std::string_view project_id,
                                                                      std::span<const sync_types::StoredOp> ops) = 0;
  // At most one page of the project's operations after `since`, oldest first.
  virtual std::expected<sync_types::PullResult, std::string> pull_ops(std::string_view project_id,
                                                                      std::int64_t since) = 0;
  // As pull_ops, restricted to operations of one kind of row.
  virtual std::expected<sync_types::PullResult, std::string> pull_entity(std::string_view project_id,
                                                                         std::int64_t since,
                                                                         sync_types::Entity entity) = 0;
  // True when the service made the project this account's; false when the
  // service has no such project. A failed request carries its status, so an
  // implementation reports a 404 as it came rather than deciding on its text.
  virtual std::expected<bool, ClaimFailure> claim_project(std::string_view project_id) = 0;
  // True when the service recorded the folder (none: in no folder); false
  // when it does not know the project yet.
  virtual std::expected<bool, std::string> publish_placement(std::string_view project_id,
                                                             const std::optional<std::string>& folder) = 0;
  // True when the service recorded the flag; false when it does not know the project yet.
  virtual std::expected<bool, std::string> publish_ai_exclusion(std::string_view project_id, bool excluded) = 0;
  // Stores the file's bytes under the attachment id.
  virtual std::expected<void, UploadFailure> upload_attachment(std::string_view project_id,
                                                               std::string_view attachment_id,
                                                               std::string_view content_type,
                                                               std::span<const std::uint8_t> bytes) = 0;
};

}  // namespace vantu::sync
