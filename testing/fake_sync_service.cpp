/*
 * Keeps one log, role table and set of publications per project in memory, and answers a sync
 * client's calls from them as a server would. Each FakeSyncTransport works directly on the
 * service's private state, taking the one mutex for a whole call, so calls from several devices do
 * not interleave. The calls that reach for project data share one path: record the call, answer a
 * scripted failure if one matches, then act. Pushes and pulls also check membership between the
 * last two steps, and then let a queued answer replace the computed one. Helpers ending in
 * _locked, and take_failure and find, expect the caller to hold the mutex.
 */
#include "testing/fake_sync_service.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

namespace vantu::testing {

using sync_types::Entity;
using sync_types::Op;
using sync_types::PullResult;
using sync_types::PushResult;
using sync_types::StoredOp;

// ---- FakeSyncService ----

std::unique_ptr<FakeSyncTransport> FakeSyncService::connect(std::string device, std::string account) {
  return std::make_unique<FakeSyncTransport>(*this, std::move(device), std::move(account));
}

void FakeSyncService::set_page_size(std::size_t size) {
  std::lock_guard lock(mutex_);
  // A size of 0 would make page_locked answer an empty page with more set, and a client that pages
  // until more is false would never finish, so 1 is the least.
  page_size_ = std::max<std::size_t>(size, 1);
}

void FakeSyncService::set_capabilities(std::vector<std::string> capabilities) {
  std::lock_guard lock(mutex_);
  capabilities_ = std::move(capabilities);
}

void FakeSyncService::fail(ScriptedFailure failure) {
  std::lock_guard lock(mutex_);
  failures_.push_back(std::move(failure));
}

void FakeSyncService::queue_pull_page(SyncCall kind, std::string project_id, PullResult page) {
  std::lock_guard lock(mutex_);
  // Pages are keyed by kind as well as project, so a page queued for PullEntity is not used up by
  // a PullOps of the same project.
  pull_pages_[{kind, std::move(project_id)}].push_back(std::move(page));
}

void FakeSyncService::queue_push_answer(std::string project_id, PushResult answer) {
  std::lock_guard lock(mutex_);
  push_answers_[std::move(project_id)].push_back(std::move(answer));
}

void FakeSyncService::set_claim_unknown(std::string project_id) {
  std::lock_guard lock(mutex_);
  claim_unknown_.insert(std::move(project_id));
}

void FakeSyncService::add_project(std::string project_id) {
  std::lock_guard lock(mutex_);
  // The subscript creates an empty project, and leaves one that is already there untouched. A new
  // one has no owner, so the first claim afterwards takes ownership.
  projects_[std::move(project_id)];
}

Op FakeSyncService::append(StoredOp op, std::string author) {
  std::lock_guard lock(mutex_);
  auto& project = projects_[op.project_id];
  // The op_id is still remembered here, so a later push of the same operation through a transport
  // is answered as a duplicate.
  return append_locked(project, op, author);
}

void FakeSyncService::set_role(std::string project_id, std::string account, std::optional<std::string> role) {
  std::lock_guard lock(mutex_);
  auto& project = projects_[std::move(project_id)];
  // Set even when the role given is none, and not cleared by later calls: taking out the last
  // member leaves a project that refuses everyone, not one open to all.
  project.members_only = true;
  // An empty role is no membership, so that even the claimer can leave.
  project.roles[std::move(account)] = role.value_or("");
}

std::vector<sync::Membership> FakeSyncService::memberships(std::string_view account) const {
  std::lock_guard lock(mutex_);
  std::vector<sync::Membership> out;
  for (const auto& [id, project] : projects_) {
    auto role = role_locked(project, account);
    if (!role) continue;
    std::set<std::string, std::less<>> members;
    // The owner goes in before the roles are read, so that an empty role for the owner can take
    // them out again. With owner a, and roles a empty, b editor and c viewer, the set ends as b
    // and c; asked for b, others is 1.
    if (project.owner) members.insert(*project.owner);
    for (const auto& [member, r] : project.roles) {
      if (r.empty()) {
        members.erase(member);
      } else {
        members.insert(member);
      }
    }
    // The set holds an account once even when it is both claimer and role holder, so removing the
    // asking account leaves exactly the others.
    members.erase(std::string(account));
    sync::Membership m;
    m.project_id = id;
    m.role = *role;
    m.others = static_cast<std::int64_t>(members.size());
    out.push_back(std::move(m));
  }
  return out;
}

std::optional<std::string> FakeSyncService::role_locked(const Project& project, std::string_view account) {
  // An entry in roles wins over the claim, even an empty one: a claimer made viewer is a viewer,
  // and a claimer taken out has no role although owner still names them.
  if (auto it = project.roles.find(account); it != project.roles.end()) {
    return it->second.empty() ? std::nullopt : std::optional(it->second);
  }
  if (project.owner && *project.owner == account) return std::string("owner");
  return std::nullopt;
}

std::optional<std::string> FakeSyncService::refusal_locked(std::string_view project_id, std::string_view account,
                                                           bool write) const {
  const Project* project = find(project_id);
  // Projects that set_role never touched, and unknown ones, are open to every account, so tests
  // that do not care about membership need no roles.
  if (!project || !project->members_only) return std::nullopt;
  auto role = role_locked(*project, account);
  // Only write refusals carry the prefix; a refused pull gets the plain text.
  if (!role) return write ? fmt::format("{} not a member of this project", sync::kWriteRefusedPrefix)
                          : std::string("not a member of this project");
  if (write && *role == "viewer") return fmt::format("{} viewers cannot change this project", sync::kWriteRefusedPrefix);
  return std::nullopt;
}

std::vector<Op> FakeSyncService::log(std::string_view project_id) const {
  std::lock_guard lock(mutex_);
  const Project* project = find(project_id);
  return project ? project->log : std::vector<Op>{};
}

std::uint64_t FakeSyncService::head(std::string_view project_id) const {
  std::lock_guard lock(mutex_);
  const Project* project = find(project_id);
  // Sequence numbers start at 1, so 0 stands for an empty log or an unknown project.
  return project && !project->log.empty() ? project->log.back().seq : 0;
}

bool FakeSyncService::knows(std::string_view project_id) const {
  std::lock_guard lock(mutex_);
  return find(project_id) != nullptr;
}

std::optional<std::string> FakeSyncService::claimed_by(std::string_view project_id) const {
  std::lock_guard lock(mutex_);
  const Project* project = find(project_id);
  return project ? project->owner : std::nullopt;
}

std::optional<std::optional<std::string>> FakeSyncService::placement(std::string_view project_id) const {
  std::lock_guard lock(mutex_);
  const Project* project = find(project_id);
  // An unknown project and one whose folder was never published both answer the outer none; the
  // inner none appears only after a publication without a folder.
  return project ? project->placement : std::nullopt;
}

std::optional<bool> FakeSyncService::ai_exclusion(std::string_view project_id) const {
  std::lock_guard lock(mutex_);
  const Project* project = find(project_id);
  return project ? project->excluded : std::nullopt;
}

std::optional<StoredAttachment> FakeSyncService::attachment(std::string_view project_id,
                                                            std::string_view attachment_id) const {
  std::lock_guard lock(mutex_);
  const Project* project = find(project_id);
  if (!project) return std::nullopt;
  auto it = project->attachments.find(attachment_id);
  if (it == project->attachments.end()) return std::nullopt;
  return it->second;
}

std::vector<RecordedCall> FakeSyncService::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<RecordedCall> FakeSyncService::calls(SyncCall kind) const {
  std::lock_guard lock(mutex_);
  std::vector<RecordedCall> out;
  for (const auto& call : calls_)
    if (call.kind == kind) out.push_back(call);
  return out;
}

void FakeSyncService::clear_calls() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

void FakeSyncService::copy_from(const FakeSyncService& other) {
  // Both mutexes are taken together, so two services copying from each other at once cannot
  // deadlock. The other service must not be this one, since its mutex would then be locked twice.
  std::scoped_lock lock(mutex_, other.mutex_);
  projects_ = other.projects_;
  claim_unknown_ = other.claim_unknown_;
  failures_ = other.failures_;
  pull_pages_ = other.pull_pages_;
  push_answers_ = other.push_answers_;
  calls_ = other.calls_;
  capabilities_ = other.capabilities_;
  page_size_ = other.page_size_;
}

void FakeSyncService::clear_failures() {
  std::lock_guard lock(mutex_);
  failures_.clear();
}

// Failures are tried in the order they were scripted, so an earlier one for any project or device
// hides a later, narrower one until it is used up.
std::optional<ScriptedFailure> FakeSyncService::take_failure(SyncCall kind, std::string_view project_id,
                                                            std::string_view device) {
  for (auto it = failures_.begin(); it != failures_.end(); ++it) {
    if (it->kind != kind || (it->project_id && *it->project_id != project_id)) continue;
    if (it->device && *it->device != device) continue;
    // Copied before the erase below, which would leave the iterator pointing at nothing valid.
    ScriptedFailure failure = *it;
    // With times 2, the first match lowers it to 1 and keeps the entry, and the second lowers it
    // to 0 and erases it. kAlways is tested first, so it is never counted down.
    if (it->times != ScriptedFailure::kAlways && --it->times <= 0) failures_.erase(it);
    return failure;
  }
  return std::nullopt;
}

Op FakeSyncService::append_locked(Project& project, const StoredOp& op, const std::string& author) {
  Op stored;
  // Copies just the StoredOp part; the position and the author are the service's to assign,
  // whatever the sender supplied.
  static_cast<StoredOp&>(stored) = op;
  stored.seq = project.log.empty() ? 1 : project.log.back().seq + 1;
  stored.author_id = author;
  project.log.push_back(stored);
  // Must go along with every log entry, since push_ops detects duplicates from this set and does
  // not search the log.
  project.op_ids.insert(op.op_id);
  return stored;
}

PullResult FakeSyncService::page_locked(std::string_view project_id, std::int64_t since,
                                        std::optional<Entity> only) const {
  PullResult page;
  page.capabilities = capabilities_;
  const Project* project = find(project_id);
  if (!project) return page;
  for (const auto& op : project->log) {
    // The position asked after is exclusive. A negative one means from the start and has to be
    // tested before the cast, which would turn it into a huge number and skip the whole log.
    if (since >= 0 && op.seq <= static_cast<std::uint64_t>(since)) continue;
    if (only && op.entity != *only) continue;
    // Tested only once a further matching operation is found, so more is true only when something
    // is really left. With page size 2 and positions 1 to 4, since 1 gives 2 and 3 with more set;
    // since 2 gives 3 and 4 without it.
    if (page.ops.size() == page_size_) {
      page.more = true;
      break;
    }
    page.ops.push_back(op);
  }
  return page;
}

// The pointer leads into projects_, so it is to be used only while the caller still holds the
// mutex.
const FakeSyncService::Project* FakeSyncService::find(std::string_view project_id) const {
  auto it = projects_.find(project_id);
  return it == projects_.end() ? nullptr : &it->second;
}

// ---- FakeSyncTransport ----

FakeSyncTransport::FakeSyncTransport(FakeSyncService& service, std::string device, std::string account)
    : service_(service), device_(std::move(device)), account_(std::move(account)) {}

void FakeSyncTransport::set_account_unchanged(std::function<bool()> predicate) {
  account_unchanged_ = std::move(predicate);
}

RecordedCall FakeSyncTransport::call(SyncCall kind, std::string_view project_id) const {
  RecordedCall call;
  call.device = device_;
  call.kind = kind;
  call.project_id = std::string(project_id);
  return call;
}

std::optional<ScriptedFailure> FakeSyncTransport::failure_for(SyncCall kind, std::string_view project_id) {
  // Checked before the scripted failures, so calls made while offline do not use those up. The
  // status stays 0, which upload_attachment reports as a failure that is not final.
  if (offline_) {
    ScriptedFailure unreachable;
    unreachable.kind = kind;
    unreachable.error = "could not reach the sync service";
    return unreachable;
  }
  return service_.take_failure(kind, project_id, device_);
}

bool FakeSyncTransport::account_unchanged() {
  {
    // The lock ends with this block. The mutex is not recursive, so a predicate that asks the
    // service something would deadlock if it ran inside.
    std::lock_guard lock(service_.mutex_);
    service_.calls_.push_back(call(SyncCall::AccountUnchanged, {}));
  }
  return account_unchanged_ ? account_unchanged_() : true;
}

std::expected<PushResult, std::string> FakeSyncTransport::push_ops(std::string_view project_id,
                                                                   std::span<const StoredOp> ops) {
  std::lock_guard lock(service_.mutex_);
  RecordedCall recorded = call(SyncCall::PushOps, project_id);
  recorded.ops.assign(ops.begin(), ops.end());
  // Recorded before anything can fail, so calls() also shows pushes that were answered with a
  // failure or a refusal.
  service_.calls_.push_back(std::move(recorded));
  if (auto failure = failure_for(SyncCall::PushOps, project_id)) return std::unexpected(failure->error);
  if (auto refused = service_.refusal_locked(project_id, account_, true)) return std::unexpected(*refused);

  // A push to an unknown project creates it, without an owner.
  auto& project = service_.projects_[std::string(project_id)];
  PushResult answer;
  for (const auto& op : ops) {
    // append_locked adds to op_ids as the loop runs, so a repeat within one push is caught too. If
    // the log ends at 5 and holds a, pushing a, b, b stores b once at 6 and lists a and b as
    // duplicates.
    if (project.op_ids.contains(op.op_id)) {
      answer.duplicates.push_back(op.op_id);
      continue;
    }
    service_.append_locked(project, op, account_);
    answer.stored.push_back(op.op_id);
  }
  answer.head = project.log.empty() ? 0 : project.log.back().seq;

  // Looked up after the operations are stored, so a test can have the log and the answer disagree.
  // A failed or refused push returns earlier and leaves the queued answer for the next one.
  auto scripted = service_.push_answers_.find(project_id);
  if (scripted != service_.push_answers_.end() && !scripted->second.empty()) {
    answer = std::move(scripted->second.front());
    scripted->second.pop_front();
  }
  return answer;
}

std::expected<PullResult, std::string> FakeSyncTransport::pull(SyncCall kind, std::string_view project_id,
                                                               std::int64_t since, std::optional<Entity> only) {
  std::lock_guard lock(service_.mutex_);
  RecordedCall recorded = call(kind, project_id);
  recorded.since = since;
  recorded.entity = only;
  service_.calls_.push_back(std::move(recorded));
  if (auto failure = failure_for(kind, project_id)) return std::unexpected(failure->error);
  if (auto refused = service_.refusal_locked(project_id, account_, false)) return std::unexpected(*refused);

  // A queued page is given out as it stands: since, the entity filter and the page size do not
  // apply to it. An emptied queue stays in the map, hence the second test below.
  auto scripted = service_.pull_pages_.find({kind, std::string(project_id)});
  if (scripted != service_.pull_pages_.end() && !scripted->second.empty()) {
    PullResult page = std::move(scripted->second.front());
    scripted->second.pop_front();
    return page;
  }
  return service_.page_locked(project_id, since, only);
}

std::expected<PullResult, std::string> FakeSyncTransport::pull_ops(std::string_view project_id, std::int64_t since) {
  return pull(SyncCall::PullOps, project_id, since, std::nullopt);
}

std::expected<PullResult, std::string> FakeSyncTransport::pull_entity(std::string_view project_id, std::int64_t since,
                                                                      Entity entity) {
  return pull(SyncCall::PullEntity, project_id, since, entity);
}

std::expected<bool, sync::ClaimFailure> FakeSyncTransport::claim_project(std::string_view project_id) {
  std::lock_guard lock(service_.mutex_);
  service_.calls_.push_back(call(SyncCall::ClaimProject, project_id));
  if (auto failure = failure_for(SyncCall::ClaimProject, project_id))
    return std::unexpected(sync::ClaimFailure{failure->error, failure->status});
  // Comes before the subscript below, so a claim answered false does not create the project.
  if (service_.claim_unknown_.contains(project_id)) return false;
  auto& project = service_.projects_[std::string(project_id)];
  // The first claim decides the owner. A later claim by another account also answers true but
  // changes nothing.
  if (!project.owner) project.owner = account_;
  return true;
}

std::expected<bool, std::string> FakeSyncTransport::publish_placement(std::string_view project_id,
                                                                      const std::optional<std::string>& folder) {
  std::lock_guard lock(service_.mutex_);
  RecordedCall recorded = call(SyncCall::PublishPlacement, project_id);
  recorded.folder = folder;
  service_.calls_.push_back(std::move(recorded));
  if (auto failure = failure_for(SyncCall::PublishPlacement, project_id))
    return std::unexpected(failure->error);
  auto it = service_.projects_.find(project_id);
  if (it == service_.projects_.end()) return false;
  // Assigning a folder of none still marks the placement as published, with none inside, which
  // placement() keeps apart from never published.
  it->second.placement = folder;
  return true;
}

std::expected<bool, std::string> FakeSyncTransport::publish_ai_exclusion(std::string_view project_id, bool excluded) {
  std::lock_guard lock(service_.mutex_);
  RecordedCall recorded = call(SyncCall::PublishAiExclusion, project_id);
  recorded.excluded = excluded;
  service_.calls_.push_back(std::move(recorded));
  if (auto failure = failure_for(SyncCall::PublishAiExclusion, project_id))
    return std::unexpected(failure->error);
  auto it = service_.projects_.find(project_id);
  // Publications, unlike pushes, claims and uploads, do not create a project: an unknown one
  // answers false.
  if (it == service_.projects_.end()) return false;
  it->second.excluded = excluded;
  return true;
}

std::expected<void, sync::UploadFailure> FakeSyncTransport::upload_attachment(std::string_view project_id,
                                                                             std::string_view attachment_id,
                                                                             std::string_view content_type,
                                                                             std::span<const std::uint8_t> bytes) {
  std::lock_guard lock(service_.mutex_);
  RecordedCall recorded = call(SyncCall::UploadAttachment, project_id);
  recorded.attachment_id = std::string(attachment_id);
  recorded.content_type = std::string(content_type);
  recorded.bytes.assign(bytes.begin(), bytes.end());
  service_.calls_.push_back(std::move(recorded));
  if (auto failure = failure_for(SyncCall::UploadAttachment, project_id)) {
    // The texts and the final statuses of the real client, so tests see what the round will.
    if (failure->status == 0)
      return std::unexpected(sync::UploadFailure{"could not reach the sync service: " + failure->error, false});
    static constexpr int kFinal[] = {403, 404, 413, 415, 426};
    // A final status tells the caller that the failure is permanent: 413 is final, while 503 is
    // not in the list and is not.
    bool is_final = std::ranges::find(kFinal, failure->status) != std::end(kFinal);
    return std::unexpected(sync::UploadFailure{
        fmt::format("the service refused the attachment ({}): {}", failure->status, failure->error), is_final});
  }
  // Roles are not consulted for uploads, and an unknown project is created. Uploading again under
  // the same attachment id replaces the type and bytes stored before.
  auto& project = service_.projects_[std::string(project_id)];
  project.attachments[std::string(attachment_id)] =
      StoredAttachment{std::string(content_type), std::vector<std::uint8_t>(bytes.begin(), bytes.end())};
  return {};
}

}  // namespace vantu::testing
