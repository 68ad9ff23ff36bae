// An in-memory sync service for tests of the sync engine: per-project
// operation logs, pages, claims, publications and attachments, with failures
// and answers that a test scripts, and a record of every call. Each device
// talks to it through its own FakeSyncTransport, so two devices (or two
// accounts) can share one service.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/permissions/membership.h"
#include "core/sync/transport.h"
#include "shared/sync_types.h"

namespace vantu::testing {

// The transport's calls, in slot order.
enum class SyncCall {
  AccountUnchanged,
  PushOps,
  PullOps,
  PullEntity,
  ClaimProject,
  PublishPlacement,
  PublishAiExclusion,
  UploadAttachment,
};

// One call as a transport made it. Only the members of its kind are set.
struct RecordedCall {
  std::string device;
  SyncCall kind = SyncCall::AccountUnchanged;
  std::string project_id;
  std::vector<sync_types::StoredOp> ops;           // PushOps
  std::int64_t since = 0;                          // PullOps, PullEntity
  std::optional<sync_types::Entity> entity;        // PullEntity
  std::optional<std::string> folder;               // PublishPlacement
  bool excluded = false;                           // PublishAiExclusion
  std::string attachment_id;                       // UploadAttachment
  std::string content_type;                        // UploadAttachment
  std::vector<std::uint8_t> bytes;                 // UploadAttachment
};

// A failure the service answers instead of doing the call.
struct ScriptedFailure {
  SyncCall kind = SyncCall::PushOps;
  std::optional<std::string> project_id;  // none: any project
  std::string error;                      // the error text (for uploads, the answer's body)
  // Uploads and claims: the HTTP status the service answered (for uploads it
  // decides whether the failure is final); 0 means the service could not be reached.
  int status = 0;
  int times = 1;  // how many matching calls fail; kAlways for every one
  std::optional<std::string> device;  // none: any device
  static constexpr int kAlways = -1;
};

struct StoredAttachment {
  std::string content_type;
  std::vector<std::uint8_t> bytes;
};

class FakeSyncTransport;

class FakeSyncService {
 public:
  // A transport for one device signed in as `account` (the author of what it pushes).
  std::unique_ptr<FakeSyncTransport> connect(std::string device, std::string account);

  // ---- Scripting ----
  // The most operations a pull page holds (default 100).
  void set_page_size(std::size_t size);
  void set_capabilities(std::vector<std::string> capabilities);
  void fail(ScriptedFailure failure);
  // Forgets every scripted failure not used up yet.
  void clear_failures();
  // The next pull of that kind (PullOps or PullEntity) of the project answers
  // this page instead of reading the log; pages queue in order.
  void queue_pull_page(SyncCall kind, std::string project_id, sync_types::PullResult page);
  // The next push to the project stores its operations as usual but answers this.
  void queue_push_answer(std::string project_id, sync_types::PushResult answer);
  // Claims of the project answer false, as for a project the service does not have.
  void set_claim_unknown(std::string project_id);
  // Makes the project known without a claim, as if another account had made it.
  void add_project(std::string project_id);
  // Appends an operation by `author` to the log of its project_id, as another
  // device would (no duplicate check); answers it with its position.
  sync_types::Op append(sync_types::StoredOp op, std::string author);
  // Gives `account` a role in the project ("owner", "editor" or "viewer"),
  // or takes it out (none). From the first call on, the project answers as
  // the service does for members: a viewer's pushes are refused as writes,
  // and a pull or push by an account that is no member is refused.
  void set_role(std::string project_id, std::string account, std::optional<std::string> role);
  // The project list of `account`: every project it has a role in (a
  // claim makes the claimer owner), with how many other accounts belong.
  std::vector<sync::Membership> memberships(std::string_view account) const;

  // ---- Inspection ----
  std::vector<sync_types::Op> log(std::string_view project_id) const;
  std::uint64_t head(std::string_view project_id) const;
  bool knows(std::string_view project_id) const;
  // The account whose claim made the project, or none.
  std::optional<std::string> claimed_by(std::string_view project_id) const;
  // The last published folder (none inside: in no folder), or none when never published.
  std::optional<std::optional<std::string>> placement(std::string_view project_id) const;
  std::optional<bool> ai_exclusion(std::string_view project_id) const;
  std::optional<StoredAttachment> attachment(std::string_view project_id, std::string_view attachment_id) const;
  std::vector<RecordedCall> calls() const;
  std::vector<RecordedCall> calls(SyncCall kind) const;
  void clear_calls();

  // Becomes a copy of `other`'s logs, projects, scripts and calls, as if it
  // had served every call `other` did.
  void copy_from(const FakeSyncService& other);

 private:
  friend class FakeSyncTransport;

  struct Project {
    std::vector<sync_types::Op> log;
    std::set<std::string> op_ids;
    std::optional<std::string> owner;
    std::map<std::string, std::string, std::less<>> roles;  // by account; empty: none
    bool members_only = false;                              // set_role was called
    std::optional<std::optional<std::string>> placement;
    std::optional<bool> excluded;
    std::map<std::string, StoredAttachment, std::less<>> attachments;
  };

  // The first scripted failure matching the call, used up by one; or none.
  std::optional<ScriptedFailure> take_failure(SyncCall kind, std::string_view project_id, std::string_view device);
  sync_types::Op append_locked(Project& project, const sync_types::StoredOp& op, const std::string& author);
  sync_types::PullResult page_locked(std::string_view project_id, std::int64_t since,
                                     std::optional<sync_types::Entity> only) const;
  const Project* find(std::string_view project_id) const;
  // The account's role in the project; none for no member.
  static std::optional<std::string> role_locked(const Project& project, std::string_view account);
  // The refusal of a call by a member that may not make it; none when allowed.
  std::optional<std::string> refusal_locked(std::string_view project_id, std::string_view account, bool write) const;

  mutable std::mutex mutex_;
  std::map<std::string, Project, std::less<>> projects_;
  std::set<std::string, std::less<>> claim_unknown_;
  std::vector<ScriptedFailure> failures_;
  std::map<std::pair<SyncCall, std::string>, std::deque<sync_types::PullResult>> pull_pages_;
  std::map<std::string, std::deque<sync_types::PushResult>, std::less<>> push_answers_;
  std::vector<RecordedCall> calls_;
  std::vector<std::string> capabilities_;
  std::size_t page_size_ = 100;
};

// One device's connection to a FakeSyncService; the service must outlive it.
class FakeSyncTransport : public sync::SyncTransport {
 public:
  FakeSyncTransport(FakeSyncService& service, std::string device, std::string account);

  // What account_unchanged answers (default: always true). Called outside the
  // service's lock, so it may itself use the service.
  void set_account_unchanged(std::function<bool()> predicate);
  // While offline, every call but the account check fails as an unreachable service does.
  void set_offline(bool offline) { offline_ = offline; }
  const std::string& device() const { return device_; }
  const std::string& account() const { return account_; }

  bool account_unchanged() override;
  std::expected<sync_types::PushResult, std::string> push_ops(std::string_view project_id,
                                                              std::span<const sync_types::StoredOp> ops) override;
  std::expected<sync_types::PullResult, std::string> pull_ops(std::string_view project_id,
                                                              std::int64_t since) override;
  std::expected<sync_types::PullResult, std::string> pull_entity(std::string_view project_id, std::int64_t since,
                                                                 sync_types::Entity entity) override;
  std::expected<bool, sync::ClaimFailure> claim_project(std::string_view project_id) override;
  std::expected<bool, std::string> publish_placement(std::string_view project_id,
                                                     const std::optional<std::string>& folder) override;
  std::expected<bool, std::string> publish_ai_exclusion(std::string_view project_id, bool excluded) override;
  std::expected<void, sync::UploadFailure> upload_attachment(std::string_view project_id,
                                                             std::string_view attachment_id,
                                                             std::string_view content_type,
                                                             std::span<const std::uint8_t> bytes) override;

 private:
  std::expected<sync_types::PullResult, std::string> pull(SyncCall kind, std::string_view project_id,
                                                          std::int64_t since, std::optional<sync_types::Entity> only);
  RecordedCall call(SyncCall kind, std::string_view project_id) const;
  // The failure this call answers, if any: offline, or a scripted one. Takes the service's lock held.
  std::optional<ScriptedFailure> failure_for(SyncCall kind, std::string_view project_id);

  FakeSyncService& service_;
  std::string device_;
  std::string account_;
  std::function<bool()> account_unchanged_;
  bool offline_ = false;
};

}  // namespace vantu::testing
