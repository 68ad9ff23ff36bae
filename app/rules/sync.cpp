/*
 * Carries out one sync of an owner's rules and reports it to the pages. sync_rules takes a run
 * number and announces the start before it waits for the process-wide lock; run_locked then pushes
 * the queue and pulls pages from the stored cursor. Requests pass through exchange, which turns
 * transport and body faults into one sentence, and each accepted answer is written in a store call
 * of its own. The account can change during any request, so the owner is checked again before an
 * answer is used. spawn_sync runs the same path on the blocking pool, guarded by a flag.
 */
#include "app/rules/sync.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "app/accounts/entry.h"
#include "app/rules/owner.h"
#include "app/base/handle.h"
#include "core/rules/answers.h"
#include "core/rules/sync.h"
#include "shared/base/unicode.h"

namespace vantu::rules {

namespace {

// One of each for the whole program: only background runs look at the
// flag; every run takes the lock and a number.
std::atomic<bool> rules_sync_running{false};
std::mutex rules_sync_lock;
std::atomic<std::uint64_t> rules_sync_sequence{0};

// Runs `f` on the locked store and releases the lock before returning.
template <class F>
auto on_store(const lib::AppHandle& app, F&& f) {
  // The guard lives until the result has been built and is gone when the caller sees it, so `f`
  // must not return a pointer or view into the store.
  auto store = app.state().store.lock();
  return std::forward<F>(f)(*store);
}

// Reduces a core error to its message, so that store failures travel in the same text form as the
// other errors of a run.
template <class T>
std::expected<T, std::string> store_text(RuleResult<T> result) {
  if (!result) return std::unexpected(result.error().message());
  return std::move(*result);
}

void emit_status(const lib::AppHandle& app, std::string_view owner, bool syncing,
                 const std::optional<std::string>& error) {
  json::Value payload = json::Value::object();
  payload["owner"] = std::string(owner);
  payload["syncing"] = syncing;
  // The "error" key is present in every status, as null when there is nothing to tell.
  payload["error"] = error ? json::Value(*error) : json::Value(nullptr);
  (void)app.emit(kRulesSyncStatusEvent, payload);
}

// One exchange with the rules routes: the answer, the service's refusal, or
// one sentence. The body is read whole, one byte past the largest answer
// accepted, before its status is looked at.
template <class T>
Answer<T> exchange(const sync_loop::ServiceClient& client, std::string method, std::string url, std::string body,
                   Answer<T> (*read)(long, std::string_view)) {
  net::HttpRequest request;
  request.method = std::move(method);
  request.url = std::move(url);
  request.headers.emplace_back("Authorization", "Bearer " + client.id_token);
  if (!body.empty()) request.headers.emplace_back("Content-Type", "application/json");
  request.body = std::move(body);
  request.max_body_bytes = kMaxAnswerBytes + 1;
  request.answer_broken_bodies = true;
  // The bytes as sent: a body that is not UTF-8 is unreadable, never mended.
  request.binary_body = true;
  auto answer = client.http->exchange(request);
  if (!answer) {
    // `answered` separates an answer that broke off from a service that was never heard, and the
    // two get different openings.
    if (answer.error().answered) return std::unexpected("Rules could not be read: " + answer.error().text);
    return std::unexpected("Rules could not sync: " + answer.error().text);
  }
  // These checks come before `read` sees the status, so a 500 whose body is too large, broken or
  // not UTF-8 reports the body's fault and not the HTTP status.
  if (answer->body_too_large) return std::unexpected(std::string(kTooMuchDataMessage));
  if (answer->body_fault) return std::unexpected("Rules could not be read: " + *answer->body_fault);
  if (!unicode::is_valid_utf8(answer->body)) {
    return std::unexpected(std::string("Rules could not be read: stream did not contain valid UTF-8"));
  }
  return read(answer->status, answer->body);
}

Answer<RulePullResult> pull_page(const sync_loop::ServiceClient& client, std::uint64_t cursor) {
  std::string url = fmt::format("{}/rules?after={}", sync_loop::trim_base(client.base_url), cursor);
  return exchange<RulePullResult>(client, "GET", std::move(url), {}, &read_pull_answer);
}

Answer<RulePushResult> push_change(const sync_loop::ServiceClient& client, const RuleMutation& mutation) {
  std::string url = fmt::format("{}/rules", sync_loop::trim_base(client.base_url));
  return exchange<RulePushResult>(client, "POST", std::move(url), serialize_rule_mutation(mutation), &read_push_answer);
}

// Guards the pull loop against going round in place. Asked after 4, a page with cursor 3 is
// refused, and so is one with cursor 4 that promises more, since the next request would be the
// same again. A last page with cursor 4 and no rules is fine.
bool page_verified(const RulePullResult& page, std::string_view uid, std::uint64_t asked) {
  if (page.user_id != uid || page.cursor < asked) return false;
  return !page.has_more || (page.cursor > asked && !page.rules.empty());
}

// Sharing a single rule id with a refused change is enough to hold the whole operation back.
bool touches_blocked(const RuleOperation& op, const std::set<std::string, std::less<>>& blocked) {
  return std::ranges::any_of(op.affected_ids, [&](const std::string& id) { return blocked.contains(id); });
}

// The push and pull phases, under rules_sync_lock.
std::expected<void, std::string> run_locked(const lib::AppHandle& app, std::string_view owner,
                                            const SyncLimits& limits) {
  auto changed = [] { return std::unexpected(std::string(kAccountChanged)); };
  if (!ensure_current_owner(owner)) return changed();
  auto client = firebase_auth::service_client_blocking(app);
  if (!client) return std::unexpected(std::move(client.error()));
  // Getting the client may block, so the owner who was current before it may not be any more.
  if (!ensure_current_owner(owner)) return changed();
  std::string uid(owner_user_id(owner).value_or(""));

  // The queue is read once. A change queued while this run is pushing waits for a later run.
  auto queued = on_store(app, [&](store::Store& s) { return store_text(pending_operations(s, owner)); });
  if (!queued) return std::unexpected(std::move(queued.error()));

  const auto started = limits.clock();
  std::set<std::string, std::less<>> blocked;
  std::size_t visits = 0;
  for (const RuleOperation& op : *queued) {
    // Both bounds leave the loop with break and not with return, so the pull below still takes
    // place.
    if (visits >= limits.visits) break;
    if (std::chrono::floor<std::chrono::seconds>(limits.clock() - started) >= limits.push_time) break;
    ++visits;
    // An operation refused in an earlier run is skipped without adding its ids to `blocked`. Only
    // refusals of this run hold back later changes, so the one behind an old refusal gets its turn
    // now.
    if (op.error || touches_blocked(op, blocked)) continue;
    if (!ensure_current_owner(owner)) return changed();
    auto answer = push_change(*client, op.mutation);
    if (!answer) {
      // Earlier pushes of this run may have changed local rules.
      emit_rules_changed(app, owner);
      return std::unexpected(std::move(answer.error()));
    }
    if (!ensure_current_owner(owner)) return changed();
    if (const auto* ack = std::get_if<RulePushResult>(&*answer)) {
      // Checked before anything is written: an answer for another account or another change must
      // not settle this operation, which stays queued.
      if (ack->user_id != uid || ack->op_id != op.op_id) return std::unexpected(std::string(kAckMismatch));
      auto applied = on_store(app, [&](store::Store& s) {
        return with_account_write(s, owner, [&] { return apply_push_result(s, owner, *ack); });
      });
      if (!applied) return applied;
    } else {
      const auto& refusal = std::get<RuleFailure>(*answer);
      if (refusal.user_id != uid) return std::unexpected(std::string(kRefusalForAnotherAccount));
      auto recorded = on_store(app, [&](store::Store& s) {
        // The refusal is kept with the operation and the run goes on, so one refused change does
        // not stop changes to other rules.
        return with_account_write(s, owner, [&] { return record_operation_error(s, owner, op.op_id, refusal.error); });
      });
      if (!recorded) return recorded;
      // With op1 on rule a, op2 on a and op3 on b queued, a refusal of op1 holds op2 back while
      // op3 is still sent.
      blocked.insert(op.affected_ids.begin(), op.affected_ids.end());
    }
  }

  auto cursor = on_store(app, [&](store::Store& s) { return store_text(read_cursor(s, owner)); });
  if (!cursor) return std::unexpected(std::move(cursor.error()));
  for (std::size_t pages = 0;; ++pages) {
    // Checked before the request: with a limit of 2, two pages are applied and the third pass ends
    // the run. The applied pages and their cursor stay in the store, so the next run continues
    // from there.
    if (pages >= limits.pages) return std::unexpected(std::string(kMorePagesWaiting));
    if (!ensure_current_owner(owner)) return changed();
    auto answer = pull_page(*client, *cursor);
    if (!answer) return std::unexpected(std::move(answer.error()));
    if (const auto* refusal = std::get_if<RuleFailure>(&*answer)) return std::unexpected(refusal->error.message);
    const auto& page = std::get<RulePullResult>(*answer);
    if (!ensure_current_owner(owner)) return changed();
    if (!page_verified(page, uid, *cursor)) return std::unexpected(std::string(kPageUnverified));
    // The page is applied before the next one is requested, so a later failure loses nothing
    // already received.
    auto applied = on_store(app, [&](store::Store& s) {
      return with_account_write(s, owner, [&] { return apply_pull_page(s, owner, page); });
    });
    if (!applied) return applied;
    if (!page.has_more) {
      // Sent after the last page even when that page held no rules, so a successful run is
      // followed by at least one "rules-changed" while the owner is current.
      emit_rules_changed(app, owner);
      return {};
    }
    *cursor = page.cursor;
  }
}

}  // namespace

std::expected<void, std::string> sync_rules(const lib::AppHandle& app, std::string_view owner,
                                            const SyncLimits& limits) {
  if (auto same = ensure_current_owner(owner); !same) return same;
  if (owner == kLocalOwner) return {};
  // The number is taken before the wait for the lock, so a run that is still waiting already
  // counts as the newest.
  const std::uint64_t run = ++rules_sync_sequence;
  emit_status(app, owner, true, std::nullopt);
  std::expected<void, std::string> outcome;
  {
    std::lock_guard lock(rules_sync_lock);
    outcome = run_locked(app, owner, limits);
  }
  // If run 2 took its number while run 1 was working, run 1 ends silently and run 2 sends the
  // final status. Otherwise the pages would show the sync as finished while another run was still
  // to come.
  if (ensure_current_owner(owner) && rules_sync_sequence.load() == run) {
    emit_status(app, owner, false, outcome ? std::nullopt : std::optional<std::string>(outcome.error()));
  }
  return outcome;
}

void spawn_sync(const lib::AppHandle& app, std::string owner) {
  if (owner == kLocalOwner) return;
  // exchange sets the flag and reads its old value in one step, so of two callers arriving
  // together only one goes on to post a run.
  if (rules_sync_running.exchange(true)) return;
  // The task outlives this call, so it takes the owner string and the flag's release with it.
  app.runtime().blocking.post([app, owner = std::move(owner), flag = lib::FlagRelease(rules_sync_running)] {
    (void)sync_rules(app, owner);  // the run's own status events report it
  });
}

void spawn_sync(const lib::AppHandle& app) { spawn_sync(app, current_owner()); }

bool background_sync_running() { return rules_sync_running.load(); }

void emit_rules_changed(const lib::AppHandle& app, std::string_view owner) {
  // Called after requests and store work, when the account may have changed; pages must not be
  // told about an owner who is no longer signed in.
  if (!ensure_current_owner(owner)) return;
  json::Value payload = json::Value::object();
  payload["owner"] = std::string(owner);
  (void)app.emit(kRulesChangedEvent, payload);
}

}  // namespace vantu::rules
