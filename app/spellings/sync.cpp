/*
 * Runs a learned-spelling pass from the first account check to the stored outcome. sync_spellings
 * takes the pass lock and calls run_pass, which loops over pull_page and then push_operation; both
 * send through exchange and put the answer through checked. An answer without the expected record
 * becomes a Refusal, which check_response_account turns into the sentence that ends the pass. No
 * store lock is held during a request, so the account can change meanwhile: run_pass compares it
 * with the stamp again after waiting, and store writes go through guarded. spawn_sync is the
 * background entry and has its own flag.
 */
#include "app/spellings/sync.h"

#include <atomic>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "app/accounts/entry.h"
#include "app/accounts/guarded_write.h"
#include "app/net/http_client.h"
#include "app/base/handle.h"
#include "app/base/state.h"
#include "core/spellings/sync.h"

namespace vantu::spellings {

namespace {

// Held for the whole of a pass, so two passes never interleave however they
// were started; the flag only keeps background starts from piling up.
std::mutex spellings_sync_lock;
std::atomic<bool> spellings_sync_running{false};

constexpr std::chrono::seconds kRequestTimeout{15};
// Checked between requests, not during one, so a pass can outlast it: a request begun at 14
// seconds still has its own 15.
constexpr std::chrono::seconds kPassBudget{15};
// Reaching page 100 with has_more still set ends the pull without an error; the pass moves on to
// the queued changes, and the next pass pulls on from the stored cursor.
constexpr int kMaxPages = 100;

// An answer's status and body, or the sentence for a request that got none
// or a body that could not be read.
std::expected<net::HttpResponse, std::string> exchange(const sync_loop::ServiceClient& client,
                                                       net::HttpRequest request) {
  request.headers.emplace_back("Authorization", "Bearer " + client.id_token);
  request.timeout = kRequestTimeout;
  request.max_body_bytes = kMaxAnswerBytes;
  request.answer_broken_bodies = true;
  auto answer = client.http->exchange(request);
  if (!answer) {
    if (answer.error().answered) return std::unexpected("Learned spellings could not be read: " + answer.error().text);
    return std::unexpected("Learned spellings could not sync: " + answer.error().text);
  }
  // Size is judged before the caller looks at the status, so a 404 with an oversized body ends in
  // the too-much-data sentence and not in the HTTP 404 one.
  if (answer->body_too_large) return std::unexpected(std::string(kTooMuchDataMessage));
  if (answer->body_fault) return std::unexpected("Learned spellings could not be read: " + *answer->body_fault);
  return std::move(*answer);
}

std::string spellings_url(const sync_loop::ServiceClient& client) {
  return fmt::format("{}/spellings", sync_loop::trim_base(client.base_url));
}

// The account check of a 2xx answer, then the record's own check.
template <class T, class Validate>
Answer<T> checked(const sync_loop::ServiceClient& client, Answer<T> answer, Validate validate) {
  // An error or a Failure passes through as it is; check_response_account later compares the
  // Failure's user_id with the stamp.
  if (!answer || !std::holds_alternative<T>(*answer)) return answer;
  // The session may have changed while the request was out. Such an answer is dropped here, before
  // it is validated or applied.
  if (!sync_loop::account_unchanged(process_auth(), client)) {
    return std::unexpected(std::string(kAccountChangedDuringSync));
  }
  if (auto valid = validate(std::get<T>(*answer)); !valid) return std::unexpected(std::move(valid.error().message));
  return answer;
}

std::expected<void, std::string> request_allowed(const sync_loop::ServiceClient& client) {
  if (!client.owner_uid) return std::unexpected(std::string(kSignInToSync));
  if (!sync_loop::account_unchanged(process_auth(), client)) {
    return std::unexpected(std::string(kAccountChangedDuringSync));
  }
  return {};
}

// Call this only after finding that the answer holds no T: std::get<Failure> throws if it does.
template <class T>
Refusal refusal_of(Answer<T>&& answer) {
  if (!answer) return std::move(answer.error());
  return std::get<Failure>(std::move(*answer));
}

// One store call under the store lock and the account guard.
template <class Work>
std::expected<void, std::string> guarded(const lib::AppHandle& app, const AccountStamp& stamp, Work work) {
  // The store lock comes first and the account guard inside it; db keeps the store locked until
  // work has returned.
  auto db = app.state().store.lock();
  return auth_coordinator::with_account_lock(process_auth(), stamp, *db,
                                             [&](store::Store& s) -> std::expected<void, std::string> {
                                               return work(s);
                                             });
}

bool out_of_time(const MonotonicClock& clock, std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::seconds>(clock() - start) >= kPassBudget;
}

// A pass proper, with the sync lock held: the account and block checks, the
// pulled pages, then the queued changes sent one at a time; it returns the
// result to store.
std::expected<void, std::string> run_pass(const lib::AppHandle& app, const AccountStamp& stamp,
                                          const MonotonicClock& clock) {
  AuthCoordinator& auth = process_auth();
  auto same = [&] { return auth_coordinator::check_same_account(auth, stamp); };
  if (auto s = same(); !s) return s;
  if (!stamp.owner_uid) return {};
  const std::string& uid = *stamp.owner_uid;

  // A blocked account ends the pass before a client is made, so nothing is sent for it.
  if (auto open = app.state().store.with([&](store::Store& s) { return ensure_not_blocked(s, uid); }); !open) {
    return open;
  }
  auto client = firebase_auth::service_client_blocking(app, auth);
  if (!client) return std::unexpected(std::move(client.error()));
  // Getting the client can block, so the account is compared again before its cursor is read.
  if (auto s = same(); !s) return s;

  // The budget starts here; the time spent getting the client does not count.
  const auto start = clock();
  auto cursor = app.state().store.with([&](store::Store& s) { return read_cursor(s, uid); });
  if (!cursor) return std::unexpected(std::move(cursor.error()));

  for (int page_number = 1;; ++page_number) {
    if (auto s = same(); !s) return s;
    auto answer = pull_page(*client, *cursor);
    if (!answer || !std::holds_alternative<PullResult>(*answer)) {
      return std::unexpected(check_response_account(app, stamp, refusal_of(std::move(answer))));
    }
    if (auto s = same(); !s) return s;
    const PullResult& page = std::get<PullResult>(*answer);
    // The page is stored before the time check below, so a pass that runs out of time keeps it and
    // the next one asks from after it.
    if (auto applied = guarded(app, stamp, [&](store::Store& s) { return apply_pull_page(s, uid, page); });
        !applied) {
      return applied;
    }
    // The last page leaves the loop before the clock is read, so a pull that finishes late is no
    // error; only pages still waiting are.
    if (!page.has_more) break;
    *cursor = page.cursor;
    if (out_of_time(clock, start)) return std::unexpected(std::string(kMorePagesWaiting));
    if (page_number == kMaxPages) break;
  }

  auto queued = app.state().store.with([&](store::Store& s) { return pending_operations(s, uid); });
  if (!queued) return std::unexpected(std::move(queued.error()));
  for (const PendingSpellingOperation& pending : *queued) {
    // Running out of time here is a success: unsent changes stay queued for a later pass. With
    // checks at 8 and 16 seconds, the first change is sent and the second waits.
    if (out_of_time(clock, start)) return {};
    if (auto s = same(); !s) return s;
    // The user may have forgotten or relearned it since the queue was read.
    auto now = app.state().store.with([&](store::Store& s) { return pending_operations(s, uid); });
    if (!now) return std::unexpected(std::move(now.error()));
    const SpellingOperation operation = pending.operation();
    // All three fields must match, because the same spelling may be queued again with another
    // op_id or body; the older change is then skipped.
    bool still_queued = std::ranges::any_of(*now, [&](const PendingSpellingOperation& p) {
      return p.op_id == operation.op_id && p.id == operation.id && p.body == operation.body;
    });
    if (!still_queued) continue;
    auto answer = push_operation(*client, operation);
    if (!answer || !std::holds_alternative<PushResult>(*answer)) {
      return std::unexpected(check_response_account(app, stamp, refusal_of(std::move(answer))));
    }
    const PushResult& ack = std::get<PushResult>(*answer);
    if (auto applied = guarded(app, stamp, [&](store::Store& s) { return apply_push_result(s, uid, ack); });
        !applied) {
      return applied;
    }
  }
  return {};
}

}  // namespace

std::string operation_json(const SpellingOperation& operation) {
  json::Value body = json::Value::object();
  body["op_id"] = operation.op_id;
  body["id"] = operation.id;
  // A null body is a forget; a hint is a learned spelling.
  body["body"] = operation.body ? hint_to_value(*operation.body) : json::Value(nullptr);
  return json::dump(body);
}

Answer<PullResult> pull_page(const sync_loop::ServiceClient& client, std::uint64_t cursor) {
  if (auto allowed = request_allowed(client); !allowed) return std::unexpected(std::move(allowed.error()));
  net::HttpRequest request;
  request.url = fmt::format("{}?after={}", spellings_url(client), cursor);
  auto answer = exchange(client, std::move(request));
  if (!answer) return std::unexpected(std::move(answer.error()));
  // The cursor that was asked for is also what the page is checked against. A page saying has_more
  // with cursor 0 after a request for 0 is refused, so the loop cannot keep asking for the same
  // page.
  return checked(client, read_pull_answer(answer->status, answer->body),
                 [&](const PullResult& page) { return validate_pull_page(page, *client.owner_uid, cursor); });
}

Answer<PushResult> push_operation(const sync_loop::ServiceClient& client, const SpellingOperation& operation) {
  // Tested ahead of validate_operation so that a signed-out caller gets the sign-in sentence even
  // for an invalid change.
  if (!client.owner_uid) return std::unexpected(std::string(kSignInToSync));
  if (auto valid = validate_operation(operation); !valid) return std::unexpected(std::move(valid.error().message));
  if (auto allowed = request_allowed(client); !allowed) return std::unexpected(std::move(allowed.error()));
  net::HttpRequest request;
  request.method = "POST";
  request.url = spellings_url(client);
  request.headers.emplace_back("Content-Type", "application/json");
  request.body = operation_json(operation);
  auto answer = exchange(client, std::move(request));
  if (!answer) return std::unexpected(std::move(answer.error()));
  return checked(client, read_push_answer(answer->status, answer->body), [&](const PushResult& ack) {
    return validate_push_result(ack, *client.owner_uid, operation);
  });
}

std::string check_response_account(const lib::AppHandle& app, const AccountStamp& stamp, const Refusal& answer) {
  if (const auto* text = std::get_if<std::string>(&answer)) return *text;
  const Failure& refusal = std::get<Failure>(answer);
  // This must precede the block: with a stamp for u1, an account_deleted refusal naming u2 may not
  // block u1.
  if (!stamp.owner_uid || refusal.user_id != *stamp.owner_uid) return std::string(kForeignRefusal);
  if (refusal.error.code == kAccountDeletedCode) {
    auto blocked = guarded(app, stamp, [&](store::Store& s) {
      return block_account(s, std::string_view(*stamp.owner_uid));
    });
    // A block that could not be stored ends the pass with the store's error in place of the
    // service's message.
    if (!blocked) return std::move(blocked.error());
  }
  return refusal.error.message;
}

void emit_changed(const lib::AppHandle& app, const std::optional<std::string>& owner) {
  json::Value payload = json::Value::object();
  payload["owner"] = owner ? json::Value(*owner) : json::Value(nullptr);
  (void)app.emit("learned-spellings-changed", payload);
  (void)app.emit("store-changed", json::Value(nullptr));
}

std::expected<void, std::string> sync_spellings(const lib::AppHandle& app, const AccountStamp& stamp,
                                                const MonotonicClock& clock) {
  std::expected<void, std::string> result;
  {
    std::lock_guard pass(spellings_sync_lock);
    result = run_pass(app, stamp, clock);
  }
  // Returns the result without storing or telling it, since both would concern an account that is
  // no longer the signed-in one.
  if (!auth_coordinator::check_same_account(process_auth(), stamp)) return result;
  if (stamp.owner_uid) {
    std::optional<std::string_view> error;
    // The view points into result, which outlives the store call below. After a success it stays
    // empty.
    if (!result) error = result.error();
    // If the outcome cannot be stored, that error replaces the pass's own and no event is sent.
    if (auto stored = guarded(app, stamp, [&](store::Store& s) { return record_sync_error(s, *stamp.owner_uid, error); });
        !stored) {
      return stored;
    }
  }
  emit_changed(app, stamp.owner_uid);
  return result;
}

void spawn_sync(const lib::AppHandle& app) {
  AccountStamp stamp = auth_coordinator::take_stamp(process_auth());
  // Must stay ahead of the exchange: a return after setting the flag would leave it set with no
  // job to release it.
  if (!stamp.owner_uid) return;
  if (spellings_sync_running.exchange(true)) return;
  // The job carries the FlagRelease, which ties the flag to the job's life and not to this
  // function's.
  app.runtime().blocking.post([app, stamp = std::move(stamp), running = lib::FlagRelease(spellings_sync_running)] {
    (void)sync_spellings(app, stamp);
  });
}

// A pass started by calling sync_spellings directly does not set the flag and is not seen here.
bool background_sync_running() { return spellings_sync_running.load(); }

}  // namespace vantu::spellings
