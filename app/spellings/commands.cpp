/*
 * Serves the learned-spelling commands in a fixed order: stamp the current account, compare it
 * with the owner the page named, do the store work under that stamp, then tell the pages and start
 * a sync if something changed. Reads check the account on both sides of the query, while writes go
 * through with_account_lock. The first error ends a command, so a refused or failed write is
 * neither announced nor synced.
 */
#include "app/spellings/commands.h"

#include <chrono>
#include <utility>

#include "app/accounts/guarded_write.h"
#include "app/base/handle.h"
#include "app/base/clock.h"
#include "app/base/state.h"
#include "app/spellings/sync.h"
#include "core/spellings/list_json.h"

namespace vantu::spellings {

namespace {

// One account-guarded write under the store lock, released before anything
// is announced.
template <class Work>
auto guarded_write(const lib::AppHandle& app, const AccountStamp& stamp, Work work) {
  // The store lock is taken first and with_account_lock runs inside it. It is held until this
  // function returns, so callers may emit and sync straight afterwards.
  auto db = app.state().store.lock();
  return auth_coordinator::with_account_lock(process_auth(), stamp, *db, work);
}

}  // namespace

std::expected<void, std::string> check_request_owner(const AccountStamp& stamp,
                                                     const std::optional<std::string>& owner) {
  if (auto same = auth_coordinator::check_same_account(process_auth(), stamp); !same) return same;
  // Two optionals are compared, so null matches only null: for a stamp of "u1", both null and "u2"
  // are refused. The stamp check above runs first, so an account that has already changed gives
  // that check's error instead.
  if (stamp.owner_uid != owner) return std::unexpected(std::string(kOwnerMismatch));
  return {};
}

std::expected<LearnedSpellingList, std::string> status(const lib::AppHandle& app, const AccountStamp& stamp) {
  AuthCoordinator& auth = process_auth();
  if (auto same = auth_coordinator::check_same_account(auth, stamp); !same) return std::unexpected(same.error());
  auto db = app.state().store.lock();
  auto list = list_spellings(*db, stamp.owner_uid);
  if (!list) return list;
  // The store lock is still held at this second check. It catches an account change that landed
  // during the query, when the list may no longer belong to the signed-in user.
  if (auto same = auth_coordinator::check_same_account(auth, stamp); !same) return std::unexpected(same.error());
  return list;
}

std::expected<json::Value, std::string> list_learned_spellings(const lib::AppHandle& app,
                                                                const std::optional<std::string>& owner) {
  // Stamped anew for each request, so the owner the page remembers is compared with the account in
  // use now.
  AccountStamp stamp = auth_coordinator::take_stamp(process_auth());
  if (auto allowed = check_request_owner(stamp, owner); !allowed) return std::unexpected(allowed.error());
  auto list = status(app, stamp);
  if (!list) return std::unexpected(std::move(list.error()));
  return to_json(*list);
}

std::expected<json::Value, std::string> forget_learned_spelling(const lib::AppHandle& app, std::string_view id,
                                                                 const std::optional<std::string>& owner) {
  AccountStamp stamp = auth_coordinator::take_stamp(process_auth());
  if (auto allowed = check_request_owner(stamp, owner); !allowed) return std::unexpected(allowed.error());
  auto forgotten = guarded_write(app, stamp, [&](store::Store& s) { return forget_spelling(s, stamp.owner_uid, id); });
  if (!forgotten) return std::unexpected(std::move(forgotten.error()));
  // The event names the stamp's owner, the account that was written to, even if another one has
  // signed in since. The answer does not wait for the sync to reach the service.
  emit_changed(app, stamp.owner_uid);
  spawn_sync(app);
  return json::Value(nullptr);
}

std::expected<json::Value, std::string> record_task_title_correction(const lib::AppHandle& app,
                                                                      std::string_view task_id,
                                                                      std::string_view before_title,
                                                                      std::string_view after_title,
                                                                      const std::optional<std::string>& owner) {
  AccountStamp stamp = auth_coordinator::take_stamp(process_auth());
  if (auto allowed = check_request_owner(stamp, owner); !allowed) return std::unexpected(allowed.error());
  // Read once, before the store lock is requested, so waiting for the lock does not shift the time
  // given to the correction.
  const std::string now = lib::consent_time_text(std::chrono::system_clock::now());
  auto learned = guarded_write(app, stamp, [&](store::Store& s) {
    return learn_from_title_correction(s, stamp.owner_uid, task_id, before_title, after_title, now);
  });
  if (!learned) return std::unexpected(std::move(learned.error()));
  // A correction teaches at most one spelling, so the answer is 0 or 1. With 0 nothing was stored,
  // and neither the event nor the sync below has a reason to run.
  const int count = *learned ? 1 : 0;
  if (count > 0) {
    emit_changed(app, stamp.owner_uid);
    spawn_sync(app);
  }
  return json::Value(count);
}

// The caller waits in run for the list, so the lambda can hold app by reference; the stamp is
// copied.
std::expected<json::Value, std::string> retry_learned_spelling_sync(const lib::AppHandle& app,
                                                                     const std::optional<std::string>& owner) {
  AccountStamp stamp = auth_coordinator::take_stamp(process_auth());
  if (auto allowed = check_request_owner(stamp, owner); !allowed) return std::unexpected(allowed.error());
  // The pass waits on the network: off the caller's thread, which stays free
  // only to await it.
  auto list = app.runtime().blocking.run([&app, stamp]() -> std::expected<LearnedSpellingList, std::string> {
    (void)sync_spellings(app, stamp);
    // The pass's own result was dropped, because status reports a sync failure within the list. It
    // also checks the stamp again, so an account change during the network wait yields an error
    // rather than a list.
    return status(app, stamp);
  });
  if (!list) return std::unexpected(std::move(list.error()));
  return to_json(*list);
}

}  // namespace vantu::spellings
