/*
 * Runs a sync pass for one account and turns its outcome into a failure text and two events. Pass
 * pulls pages into the store, stages local changes, pushes them one by one and stages again; its
 * requests go through send, which sorts an answer into a record, a sentence or a refusal.
 * sync_history holds the pass lock around this, and spawn_sync and import_captures lead into it.
 * The account stamp taken at the start travels through the pass, so a step that finds another
 * account ends it.
 */
#include "app/sync/history_sync.h"

#include <atomic>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "app/accounts/entry.h"
#include "app/accounts/guarded_write.h"
#include "app/base/handle.h"
#include "app/accounts/service_client.h"
#include "core/history/acks.h"
#include "core/history/meta.h"
#include "core/history/outbox.h"
#include "core/history/pull.h"
#include "shared/capture_checks.h"

namespace vantu::capture_history {

namespace {

// Set by spawn_sync alone; a direct sync_history call leaves it false while its pass runs.
std::atomic<bool> g_sync_running{false};
// Held for the whole pass, requests included, so a second caller waits until the first pass is
// over.
std::mutex g_sync_lock;
// Apart from the pass lock, so last_sync_failure can answer while a pass waits on the network.
std::mutex g_failure_mutex;
// Empty before the first recorded pass, after one that succeeded and after a call made while
// signed out.
std::optional<SyncFailure> g_last_failure;

struct Exchange {
  std::string method;
  std::string path;
  std::optional<std::string> body;
  std::size_t cap = 0;
  std::optional<std::chrono::milliseconds> timeout;
  std::string_view no_answer;  // the sentence a transport failure opens
};

// The request steps shared by the three calls: account checks around the
// exchange, the cap, and the reading of the answer by its status.
template <class T, class Read>
RequestResult<T> send(AuthCoordinator& auth, const sync_loop::ServiceClient& client, const Exchange& exchange,
                      Read&& read) {
  // Comes before the token goes into a request, so nothing is sent for an account that is already
  // gone.
  if (!sync_loop::account_unchanged(auth, client)) return RequestFailed{std::string(kRequestAccountChanged)};
  net::HttpRequest request;
  request.method = exchange.method;
  // The path brings its own '/', so slashes at the end of the base must go first.
  request.url = std::string(sync_loop::trim_base(client.base_url)) + exchange.path;
  request.headers = {{"Authorization", "Bearer " + client.id_token}};
  if (exchange.body) {
    request.headers.emplace_back("content-type", "application/json");
    request.body = *exchange.body;
  }
  request.timeout = exchange.timeout;
  request.max_body_bytes = exchange.cap;
  // Lets an answer whose body breaks off come back with body_fault set, which gets its own
  // sentence below.
  request.answer_broken_bodies = true;
  auto answer = client.http->send(request);
  if (!answer) return RequestFailed{std::string(exchange.no_answer) + answer.error()};
  // The user may have switched while the request waited. Checked before the answer is looked at,
  // so neither data nor a refusal for the old account gets through.
  if (!sync_loop::account_unchanged(auth, client)) return RequestFailed{std::string(kRequestAccountChanged)};
  // The cap itself is still allowed: a pull body of 524,288 bytes is read on, one of 524,289 ends
  // here. It is judged before the status, so it applies to error answers too.
  if (answer->body_too_large) return RequestFailed{std::string(kTooMuchData)};
  if (answer->body_fault) return RequestFailed{"Transcript history could not be read: " + *answer->body_fault};
  long status = answer->status;
  if (status >= 200 && status <= 299) {
    auto record = read(answer->body);
    if (!record) return RequestFailed{std::string(kUnreadable)};
    return std::move(*record);
  }
  // A timeout (408) or rate limit (429) says nothing about the request itself, so its body is
  // never taken as a refusal. In the push phase a refusal marks the mutation rejected, while a 429
  // ends the pass and leaves it queued.
  if (status >= 400 && status <= 499 && status != 408 && status != 429) {
    if (auto refusal = captures::failure_from_json(answer->body)) return std::move(*refusal);
  }
  // Reached by statuses outside 200 to 499, by 3xx, 408 and 429, and by other 4xx answers whose
  // body is no failure record, such as a 404 with plain text.
  return RequestFailed{fmt::format("Transcript history could not sync (HTTP {}).", status)};
}

constexpr std::string_view kCouldNotSync = "Transcript history could not sync: ";

void record_failure(std::optional<SyncFailure> failure) {
  std::lock_guard lock(g_failure_mutex);
  g_last_failure = std::move(failure);
}

// One pass's steps from the client on; the result, or the reason it ended.
class Pass {
 public:
  Pass(const lib::AppHandle& app, AuthCoordinator& auth, AccountStamp stamp, std::string owner)
      : app_(app), auth_(auth), stamp_(std::move(stamp)), owner_(std::move(owner)) {}

  std::expected<void, std::string> run(const PassClock& clock);

 private:
  std::expected<void, std::string> check() { return auth_coordinator::check_same_account(auth_, stamp_); }

  // A store change under the store lock and the account guard.
  template <class Work>
  auto guarded(Work&& work) {
    // The store lock is taken first and the account guard second, as in import_captures. Keep the
    // order the same in both places, so two threads cannot each hold one and wait for the other.
    auto store = app_.state().store.lock();
    return auth_coordinator::with_account_lock(auth_, stamp_, *store, std::forward<Work>(work));
  }
  template <class Read>
  auto read(Read&& reader) {
    // Takes no account guard: it is used for reads by owner_. The result is handed out after the
    // lock is released, so it must not point into the store.
    auto store = app_.state().store.lock();
    return reader(*store);
  }

  // A refusal of the service: none when the pass may go on with the next
  // mutation (`rejected` then records it), else the pass's result.
  std::expected<void, std::string> refused(const captures::Failure& refusal,
                                           const std::function<std::expected<void, std::string>()>& rejected);

  const lib::AppHandle& app_;
  AuthCoordinator& auth_;
  AccountStamp stamp_;
  std::string owner_;
  std::optional<sync_loop::ServiceClient> client_;
};

// Decides in a fixed order: account still the same, refusal addressed to it, account deleted, and
// only then the caller's own handling.
std::expected<void, std::string> Pass::refused(
    const captures::Failure& refusal, const std::function<std::expected<void, std::string>()>& rejected) {
  if (auto same = check(); !same) return same;
  // A refusal that names another user must neither block this owner's history nor reject its
  // mutation.
  if (refusal.user_id != owner_) return std::unexpected(std::string(kFailureOfAnotherAccount));
  // The block is stored with the service's message, so later passes end at the first read in run,
  // without a request.
  if (refusal.error.code == kAccountDeletedCode) {
    auto blocked = guarded([&](store::Store& s) { return block_history_sync(s, owner_, refusal.error.message); });
    if (!blocked) return std::unexpected(blocked.error());
    return std::unexpected(refusal.error.message);
  }
  if (rejected) return rejected();
  return std::unexpected(refusal.error.message);
}

std::expected<void, std::string> Pass::run(const PassClock& clock) {
  // Two layers: the outer error is a failed read, the inner text a block stored earlier. Asked
  // before a client is fetched, so a blocked account causes no traffic.
  auto blocked = read([&](store::Store& s) { return blocked_error(s, owner_); });
  if (!blocked) return std::unexpected(blocked.error());
  if (*blocked) return std::unexpected(**blocked);

  auto client = firebase_auth::service_client_blocking(app_, auth_);
  if (!client) return std::unexpected(client.error());
  client_ = std::move(*client);

  // Fetching the client can block for a while, so the account is checked again before its cursor
  // is used.
  if (auto same = check(); !same) return same;
  auto cursor = read([&](store::Store& s) { return read_cursor(s, owner_); });
  if (!cursor) return std::unexpected(cursor.error());

  for (int page_number = 0;; ++page_number) {
    if (auto same = check(); !same) return same;
    auto answer = pull_page(auth_, *client_, *cursor);
    if (auto* failed = std::get_if<RequestFailed>(&answer)) return std::unexpected(failed->text);
    if (auto* refusal = std::get_if<captures::Failure>(&answer)) {
      // Without a callback, refused returns an error on each of its paths, so a refused pull ends
      // the pass before anything is pushed.
      auto ended = refused(*refusal, nullptr);
      return ended;
    }
    auto& page = std::get<captures::PullResult>(answer);
    if (auto same = check(); !same) return same;
    // Each page is applied before the next is requested, so pages already taken in stay when a
    // later one fails.
    auto applied = guarded([&](store::Store& s) { return apply_pull_page(s, owner_, page); });
    if (!applied) return applied;
    if (!page.has_more) break;
    // Pages count from 0, so this fires at 999, once the 1000th page is applied and still reports
    // more. Exactly 1000 pages succeed, because has_more is tested first. Nothing is pushed on
    // this path.
    if (page_number == kMaxPagesPerPass - 1) return std::unexpected(std::string(kMoreWaiting));
    *cursor = page.cursor;
  }

  auto stage = [&] { return guarded([&](store::Store& s) { return stage_outbox(s, owner_); }); };
  if (auto staged = stage(); !staged) return staged;
  // A list fetched once, so the store is not locked during the pushes. Of 150 queued mutations,
  // 100 are taken and 50 wait for a later pass.
  auto pending = read([&](store::Store& s) { return pending_mutations(s, owner_, kMaxPushesPerPass); });
  if (!pending) return std::unexpected(pending.error());

  // Started after the pull, so a long pull does not use up the push budget.
  const auto began = clock();
  for (const OutboxEntry& entry : *pending) {
    // Looked at between pushes only: one begun at 14 s runs to its end, and at exactly 15 s no
    // other starts. Stopping here counts as success, and the rest stay queued.
    if (clock() - began >= kPushBudget) break;
    if (auto same = check(); !same) return same;
    auto answer = push_mutation(auth_, *client_, entry.mutation);
    if (auto* ack = std::get_if<captures::PushResult>(&answer)) {
      // Recorded before the next push, so a failure further on does not undo what the service has
      // confirmed.
      auto done = guarded([&](store::Store& s) { return apply_acknowledgment(s, owner_, *ack); });
      if (!done) return done;
      continue;
    }
    // No usable answer ends the pass with the entry neither acknowledged nor rejected.
    if (auto* failed = std::get_if<RequestFailed>(&answer)) return std::unexpected(failed->text);
    const auto& refusal = std::get<captures::Failure>(answer);
    // A refused mutation is marked and the loop goes on, so one conflict does not hold up the
    // others.
    auto go_on = refused(refusal, [&]() -> std::expected<void, std::string> {
      return guarded([&](store::Store& s) { return apply_rejection(s, owner_, entry, refusal.error); });
    });
    if (!go_on) return go_on;
  }
  // Queues what is left to send for the next pass; this pass sends none of it.
  return stage();
}

}  // namespace

RequestResult<captures::PullResult> pull_page(AuthCoordinator& auth, const sync_loop::ServiceClient& client,
                                              std::uint64_t cursor) {
  Exchange exchange{"GET", fmt::format("/captures?after={}", cursor), std::nullopt, kPullAnswerCap, std::nullopt,
                    kCouldNotSync};
  return send<captures::PullResult>(auth, client, exchange, captures::pull_result_from_json);
}

RequestResult<captures::PushResult> push_mutation(AuthCoordinator& auth, const sync_loop::ServiceClient& client,
                                                  const captures::Mutation& mutation) {
  // An invalid mutation is answered with the validator's message, and no request is made.
  if (auto valid = captures::validate_mutation(mutation); !valid) return RequestFailed{valid.error().message};
  Exchange exchange{"POST", "/captures", captures::json_text(mutation), kPushAnswerCap, std::nullopt, kCouldNotSync};
  return send<captures::PushResult>(auth, client, exchange, captures::push_result_from_json);
}

RequestResult<captures::DeleteResult> delete_remote_transcript(AuthCoordinator& auth,
                                                               const sync_loop::ServiceClient& client,
                                                               const captures::DeleteRequest& request) {
  if (!captures::validate_delete(request)) return RequestFailed{std::string(captures::kInvalidDeletionMessage)};
  Exchange exchange{"POST",
                    "/captures/delete",
                    captures::json_text(request),
                    kDeleteAnswerCap,
                    std::chrono::duration_cast<std::chrono::milliseconds>(kDeleteTimeout),
                    "The transcript could not be deleted: "};
  return send<captures::DeleteResult>(auth, client, exchange, captures::delete_result_from_json);
}

std::optional<SyncFailure> last_sync_failure() {
  std::lock_guard lock(g_failure_mutex);
  return g_last_failure;
}

bool sync_running() { return g_sync_running.load(); }

std::expected<void, std::string> sync_history(const lib::AppHandle& app, const PassClock& clock) {
  AuthCoordinator& auth = process_auth();
  // Taken before waiting for the pass lock, so the pass belongs to whoever was signed in at the
  // call.
  const AccountStamp stamp = auth_coordinator::take_stamp(auth);
  std::expected<void, std::string> result;
  {
    std::lock_guard pass(g_sync_lock);
    // The wait may have outlasted the account, so the stamp is compared again. With nobody signed
    // in no pass runs, and the result stays a success.
    if (auto same = auth_coordinator::check_same_account(auth, stamp); !same) {
      result = same;
    } else if (stamp.owner_uid) {
      result = Pass(app, auth, stamp, *stamp.owner_uid).run(clock);
    }
  }
  // After a switch the earlier recorded failure stays and no event goes out; the caller still gets
  // the result.
  if (!auth_coordinator::check_same_account(auth, stamp)) return result;
  if (result || !stamp.owner_uid) {
    record_failure(std::nullopt);
  } else {
    record_failure(SyncFailure{*stamp.owner_uid, result.error()});
  }
  (void)app.emit("store-changed", json::Value(nullptr));
  (void)app.emit("capture-history-changed", json::Value(nullptr));
  return result;
}

void spawn_sync(const lib::AppHandle& app) {
  // Must come before the flag is set: returning after the exchange would leave it true with no
  // task to release it.
  if (!firebase_auth::session_uid(process_auth())) return;
  // exchange gives the previous value, so of two simultaneous callers just one sees false and
  // posts.
  if (g_sync_running.exchange(true)) return;
  // The closure owns its copy of the handle and the flag's release, so both last as long as the
  // task.
  app.runtime().blocking.post([app, running = lib::FlagRelease(g_sync_running)] { (void)sync_history(app); });
}

std::expected<std::uint64_t, std::string> import_captures(const lib::AppHandle& app,
                                                          std::optional<std::vector<std::string>> ids) {
  AuthCoordinator& auth = process_auth();
  const AccountStamp stamp = auth_coordinator::take_stamp(auth);
  if (!stamp.owner_uid) return std::unexpected(std::string(kSignInBeforeImport));
  std::expected<std::uint64_t, std::string> imported;
  {
    auto store = app.state().store.lock();
    // Unset means all ownerless captures, while an empty list adopts none. The span looks into
    // ids, which outlives the call.
    std::optional<std::span<const std::string>> only;
    if (ids) only = std::span<const std::string>(*ids);
    imported = auth_coordinator::with_account_lock(auth, stamp, *store, [&](store::Store& s) {
      return import_local_captures(s, *stamp.owner_uid, only);
    });
  }
  // A failed import emits nothing and starts no pass.
  if (!imported) return imported;
  (void)app.emit("store-changed", json::Value(nullptr));
  (void)app.emit("capture-history-changed", json::Value(nullptr));
  // Runs after the store lock is released, as the pass needs that lock itself.
  spawn_sync(app);
  return imported;
}

}  // namespace vantu::capture_history
