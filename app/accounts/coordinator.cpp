/*
 * Keeps the signed-in session, its generation number and the locks around both. Installing or
 * clearing a session takes the account lock, then the session lock, and moves the generation;
 * readers copy single fields under the session lock alone. A stamp pairs the generation with the
 * uid, and comparing it later tells whether the account has changed since. A per-thread counter
 * follows how many of these locks the current thread holds.
 */
#include "app/accounts/coordinator.h"

#include <utility>

#include "app/settings/keychain.h"
#include "core/permissions/permissions.h"
#include "core/store/store.h"

namespace vantu {

namespace {

// A count and not a flag because the locks nest: while install_session stores a token it stands at
// 2, one for the account lock and one for the session lock.
thread_local int held_auth_locks = 0;

// Runs `f` with the session lock held; a failure that escapes marks the
// session unusable for good, as a half-done change may be inside.
template <class F>
auto with_session(AuthCoordinator& auth, F f) {
  SessionLock lock(auth);
  try {
    return f();
  } catch (...) {
    // The lock object outlives this handler, so the flag is written while the session mutex is
    // still held.
    auth.session_unusable = true;
    throw;
  }
}

}  // namespace

void TicketLock::lock() {
  std::unique_lock lock(mutex_);
  // Tickets start at 0, as does serving_, so the first caller passes at once. A second caller
  // draws 1 and waits until unlock raises serving_ from 0 to 1.
  std::uint64_t ticket = next_++;
  turn_.wait(lock, [&] { return serving_ == ticket; });
}

void TicketLock::unlock() {
  {
    std::lock_guard lock(mutex_);
    ++serving_;
  }
  // Each waiter waits for its own number. Waking just one could pick a thread whose turn it is
  // not, and the right one would sleep on.
  turn_.notify_all();
}

AuthCoordinator& process_auth() {
  static AuthCoordinator auth;
  return auth;
}

int auth_locks_held_by_this_thread() { return held_auth_locks; }

AccountLock::AccountLock(AuthCoordinator& auth) : lock_(auth.account_lock) { ++held_auth_locks; }
AccountLock::~AccountLock() { --held_auth_locks; }

SessionLock::SessionLock(AuthCoordinator& auth) : lock_(auth.session_mutex) { ++held_auth_locks; }
SessionLock::~SessionLock() {
  // After an early unlock() the count has already been lowered; lowering it again would make it
  // too small.
  if (lock_.owns_lock()) --held_auth_locks;
}
void SessionLock::unlock() {
  lock_.unlock();
  --held_auth_locks;
}

}  // namespace vantu

namespace vantu::auth_coordinator {

AccountStamp take_stamp(AuthCoordinator& auth) {
  std::uint64_t generation = auth.generation.load();
  return AccountStamp{firebase_auth::session_uid(auth), generation};
}

std::expected<void, std::string> check_same_account(AuthCoordinator& auth, const AccountStamp& stamp) {
  if (auth.generation.load() != stamp.generation) return std::unexpected(std::string(kAccountChanged));
  if (firebase_auth::session_uid(auth) != stamp.owner_uid) return std::unexpected(std::string(kAccountChanged));
  return {};
}

}  // namespace vantu::auth_coordinator

namespace vantu::firebase_auth {

std::optional<std::string> session_uid(AuthCoordinator& auth) {
  SessionLock lock(auth);
  if (auth.session_unusable || !auth.session) return std::nullopt;
  return auth.session->uid;
}

std::string session_account(AuthCoordinator& auth) { return session_uid(auth).value_or("local"); }

std::optional<std::string> session_email(AuthCoordinator& auth) {
  SessionLock lock(auth);
  if (auth.session_unusable || !auth.session) return std::nullopt;
  return auth.session->email;
}

std::expected<void, std::string> install_session(AuthCoordinator& auth, std::uint64_t expected_generation,
                                                 AuthSession session, std::string refresh_token) {
  AccountLock account(auth);
  // Compared under the account lock, which every change of the generation needs, so it cannot move
  // between this check and the increment below.
  if (auth.generation.load() != expected_generation) return std::unexpected(std::string(kSignInChanged));
  return with_session(auth, [&]() -> std::expected<void, std::string> {
    if (auth.session_unusable) return std::unexpected(std::string(kStateUnavailable));
    auto stored = net::keychain_set(net::firebase_refresh_entry(), refresh_token);
    if (!stored) return std::unexpected(stored.error());
    auth.session = std::move(session);
    auth.generation.fetch_add(1);
    return {};
  });
}

std::expected<void, std::string> clear_session(AuthCoordinator& auth) {
  AccountLock account(auth);
  // Done before the session is looked at, so it counts even when the state is unusable or the
  // deletion is refused.
  auth.generation.fetch_add(1);
  return with_session(auth, [&]() -> std::expected<void, std::string> {
    if (auth.session_unusable) return std::unexpected(std::string(kStateUnavailable));
    auto deleted = net::keychain_delete(net::firebase_refresh_entry());
    if (!deleted) return std::unexpected(deleted.error());
    auth.session.reset();
    return {};
  });
}

std::expected<void, std::string> sign_out(AuthCoordinator& auth, store::Store& store) {
  auto cleared = permissions::set_owner_uid(store, std::nullopt);
  if (!cleared) return store::as_failure(cleared.error());
  return clear_session(auth);
}

}  // namespace vantu::firebase_auth
