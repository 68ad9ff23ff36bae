// The operating system's credential store, reached by (service, account):
// read, write and delete one secret. "No entry" is told apart from every
// other failure, and each failure kind has its fixed description.
//
// The program uses one store for its whole run (the Secret Service on
// Linux); tests use platform::fake::CredentialStore and never the user's.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace vantu::platform {

enum class CredentialFailure {
  PlatformFailure,  // the store itself failed
  NoStorageAccess,  // the store cannot be reached (not running, no answer in time, a prompt dismissed)
  Locked,           // the entry is there but locked; reading asks no one to unlock it
  NoEntry,
  BadEncoding,      // the stored secret is not valid UTF-8 text
  TooLong,          // a value is longer than the platform allows
  Invalid,          // a value is not acceptable
  Ambiguous,        // more than one credential matches
};

struct CredentialError {
  CredentialFailure kind = CredentialFailure::PlatformFailure;
  // The platform's own text (PlatformFailure, NoStorageAccess), the reason
  // (Invalid) or the list of matches (Ambiguous).
  std::string detail;
  // The value concerned (TooLong, Invalid).
  std::string attribute;
  // The limit (TooLong) or the number of matches (Ambiguous).
  std::size_t number = 0;

  // A failure of `kind` with the platform's text or the reason.
  static CredentialError of(CredentialFailure kind, std::string detail = {}) {
    return {kind, std::move(detail), {}, 0};
  }
  static CredentialError no_entry() { return of(CredentialFailure::NoEntry); }
  bool is_no_entry() const { return kind == CredentialFailure::NoEntry; }
};

// The failure's description, such as "No matching entry found in secure
// storage" or "Couldn't access platform secure storage: <platform text>".
std::string credential_error_text(const CredentialError& error);

// Any thread may call. Reading never shows a prompt and is bounded by the
// implementation. Writing and deleting may have to wait for the platform's
// own prompt (a password to unlock or to make a keyring): that wait lasts
// as long as the user takes, until stop_waiting; a store that answers
// nothing at all, with no prompt shown, still fails in bounded time.
class CredentialStore {
 public:
  virtual ~CredentialStore() = default;

  // Whether (service, account) can name an entry here at all: the handle
  // that every operation is made through. A failure means no operation on
  // that entry can be tried.
  virtual std::expected<void, CredentialError> check_entry(std::string_view service, std::string_view account) = 0;
  virtual std::expected<std::string, CredentialError> read(std::string_view service, std::string_view account) = 0;
  // Creates or replaces the entry.
  virtual std::expected<void, CredentialError> write(std::string_view service, std::string_view account,
                                                     std::string_view secret) = 0;
  // NoEntry when there was nothing to delete.
  virtual std::expected<void, CredentialError> remove(std::string_view service, std::string_view account) = 0;

  // After a read answered Locked: asks the platform, at most once per run,
  // to unlock where the entry lives. Returns at once; `unlocked` runs on
  // another thread if and when the user unlocks it.
  virtual void request_unlock(std::string_view /*service*/, std::string_view /*account*/,
                              std::function<void()> /*unlocked*/) {}
  // `shown` runs (on the calling thread of the write or delete) each time a
  // call starts waiting for the platform's prompt.
  virtual void on_prompt(std::function<void()> /*shown*/) {}
  // The program is closing: every waiting call ends at once with
  // NoStorageAccess, and later calls fail at once. A prompt on screen is
  // left to the platform (withdrawing it could bring the store down).
  virtual void stop_waiting() {}
};

}  // namespace vantu::platform
