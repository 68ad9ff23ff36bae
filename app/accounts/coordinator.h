// The one process-wide sign-in state, and the account guard every write on
// behalf of an account goes through.
//
// `AuthCoordinator` holds the signed-in session in memory, a generation that
// moves exactly when an account is installed or removed, the refresh lock
// (one session refresh at a time, waiters in arrival order) and the account
// lock. Work for an account takes an `AccountStamp` when it starts and checks
// it before it writes and again before the write is made permanent; a
// sign-out, a sign-in (even of the same account) or an ended session in
// between fails the check with one fixed sentence and the write rolls back.
//
// Lock order, outermost first: AppState's store lock, the refresh lock, the
// account lock, the session lock. Nothing that holds the account or session
// lock waits for the refresh lock, the store lock or the network. None of
// these operations logs; callers decide what to show.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/base/account_stamp.h"

namespace vantu::store {
class Store;
}

namespace vantu {

using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

// A signed-in session; in memory only, never written to disk.
struct AuthSession {
  std::string id_token;
  std::string uid;
  std::optional<std::string> email;
  std::chrono::steady_clock::time_point expires_at;
};

// A mutex whose waiters get it in the order they asked.
class TicketLock {
 public:
  void lock();
  void unlock();

 private:
  std::mutex mutex_;
  std::condition_variable turn_;
  std::uint64_t next_ = 0;
  std::uint64_t serving_ = 0;
};

struct AuthCoordinator {
  // `clock` reads the monotonic clock that session expiry is measured on.
  explicit AuthCoordinator(MonotonicClock clock = &std::chrono::steady_clock::now) : clock(std::move(clock)) {}
  AuthCoordinator(const AuthCoordinator&) = delete;
  AuthCoordinator& operator=(const AuthCoordinator&) = delete;

  const MonotonicClock clock;

  // Guarded by session_mutex. `session_unusable` is set for good when a
  // failure escaped while the lock was held; the session then reads absent.
  std::mutex session_mutex;
  std::optional<AuthSession> session;
  bool session_unusable = false;

  // Read without a lock; changed only while account_lock is held.
  std::atomic<std::uint64_t> generation{0};

  TicketLock refresh_lock;
  std::mutex account_lock;
};

// The program's one coordinator, created empty on first use.
AuthCoordinator& process_auth();

// The held-lock count of the calling thread (account and session locks of
// any coordinator), so entry points that may wait on the network can assert
// that their caller holds neither.
int auth_locks_held_by_this_thread();

// The account lock and the session lock, counted for the assertion above.
class AccountLock {
 public:
  explicit AccountLock(AuthCoordinator& auth);
  ~AccountLock();
  AccountLock(const AccountLock&) = delete;
  AccountLock& operator=(const AccountLock&) = delete;

 private:
  std::unique_lock<std::mutex> lock_;
};

class SessionLock {
 public:
  explicit SessionLock(AuthCoordinator& auth);
  ~SessionLock();
  SessionLock(const SessionLock&) = delete;
  SessionLock& operator=(const SessionLock&) = delete;
  void unlock();

 private:
  std::unique_lock<std::mutex> lock_;
};

}  // namespace vantu

namespace vantu::auth_coordinator {

inline constexpr std::string_view kAccountChanged =
    "The signed-in account changed. Your saved transcript remains with its original account.";

// Generation first, then the uid: a sign-out and sign-in of the same account
// between the two reads still leaves the stamp with an older generation.
AccountStamp take_stamp(AuthCoordinator& auth);

// Whether the stamp still describes the signed-in account: same generation,
// and the same uid byte for byte (both absent counts as the same). Fails with
// kAccountChanged.
std::expected<void, std::string> check_same_account(AuthCoordinator& auth, const AccountStamp& stamp);

// Whether work stamped `made` belongs to the account `now` describes (base/).
using vantu::same_or_restored;

}  // namespace vantu::auth_coordinator

namespace vantu::firebase_auth {

inline constexpr std::string_view kSignInChanged = "The sign-in changed while the browser was open. Please try again.";
inline constexpr std::string_view kStateUnavailable = "The sign-in state is unavailable.";

// Copies of the session's uid and e-mail under the session lock alone, so
// they never wait for a refresh; none when signed out or unusable.
std::optional<std::string> session_uid(AuthCoordinator& auth);
std::optional<std::string> session_email(AuthCoordinator& auth);
// The session's uid, or "local", the store's name for nobody signed in: the
// account whose own rows a list shows.
std::string session_account(AuthCoordinator& auth);

// Installs a browser sign-in's session and stores its refresh token, unless
// the generation moved from `expected_generation` since the browser step
// began (kSignInChanged) or the state is unusable. The token is written
// first; when the credential store refuses, nothing changes. Generation + 1.
// The caller holds the store lock.
std::expected<void, std::string> install_session(AuthCoordinator& auth, std::uint64_t expected_generation,
                                                 AuthSession session, std::string refresh_token);

// Ends the session: generation + 1 at once (every earlier stamp is stale
// whatever follows), then deletes the stored refresh token (a missing one
// counts as deleted), then drops the session. A refused deletion keeps the
// session and answers the store's text. The caller holds the store lock.
std::expected<void, std::string> clear_session(AuthCoordinator& auth);

// Sign-out: records that the store has no account owner, then clears the
// session; when the owner cannot be cleared, nothing else changes.
std::expected<void, std::string> sign_out(AuthCoordinator& auth, store::Store& store);

}  // namespace vantu::firebase_auth
