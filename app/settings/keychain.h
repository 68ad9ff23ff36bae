// The program's five secrets in the operating system's credential store,
// each read through a cache of its own, so the store is asked at most once
// per entry and run however often a secret is needed; with the two small
// text helpers (percent-encoding, clipping for logs) that travel with them.
//
// Entries live for the whole process. Reading holds the entry's lock across
// the store call, so concurrent first reads ask once; writing and deleting
// call the store without it and take it only to update the cache. No entry
// shares a lock with another.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace vantu::platform {
class CredentialStore;
}

namespace vantu::net {

inline constexpr std::string_view kKeychainService = "com.pelorinworks.vantu";

class KeychainEntry {
 public:
  KeychainEntry(std::string_view account, std::string_view label) : account_(account), label_(label) {}
  KeychainEntry(const KeychainEntry&) = delete;
  KeychainEntry& operator=(const KeychainEntry&) = delete;

  std::string_view service() const { return kKeychainService; }
  std::string_view account() const { return account_; }
  // The short word of the read-failure warning ("openrouter").
  std::string_view label() const { return label_; }

 private:
  friend std::optional<std::string> keychain_get(KeychainEntry&);
  friend std::expected<void, std::string> keychain_set(KeychainEntry&, std::string_view);
  friend std::expected<void, std::string> keychain_delete(KeychainEntry&);
  friend bool keychain_read_failed(KeychainEntry&);
  friend bool keychain_locked(KeychainEntry&);
  friend bool keychain_holds(KeychainEntry&, std::string_view);
  friend void use_credential_store(std::shared_ptr<platform::CredentialStore>);

  // Locked: read as none, and read again next time, since the user may
  // unlock the keyring at any moment.
  enum class Cache { NotRead, Absent, ReadFailed, Locked, Secret };

  std::string_view account_;
  std::string_view label_;
  std::mutex mutex_;
  Cache cache_ = Cache::NotRead;
  std::string secret_;
};

// The five entries: "openrouter-api-key", "firebase-refresh-token",
// "google-calendar-refresh-token", "slack-bot-token", "google-client-secret".
KeychainEntry& openrouter_key_entry();
KeychainEntry& firebase_refresh_entry();
KeychainEntry& gcal_refresh_entry();
KeychainEntry& slack_bot_entry();
KeychainEntry& google_client_secret_entry();

// Installs the store every entry is reached through and sets every cache
// back to not read. The program installs its store once at start; without
// one no entry can be reached.
void use_credential_store(std::shared_ptr<platform::CredentialStore> store);

// The secret, or none. Never fails and never shows a prompt: "no entry" and
// an entry that cannot be reached quietly give none; any other failure logs
// "{label} keychain read failed: {description}" at warning level. Every
// outcome is cached, failures as none, so the store is not asked again this
// run; except a locked keyring, which is asked again on the next read (its
// warning is logged once).
std::optional<std::string> keychain_get(KeychainEntry& entry);

// Writes the secret and caches it. Fails with "keychain: {}" when the entry
// cannot be reached or "keychain write: {}", the cache unchanged.
std::expected<void, std::string> keychain_set(KeychainEntry& entry, std::string_view secret);

// Deletes the secret; a missing entry counts as deleted; the cache becomes
// none. Fails with "keychain: {}" or "keychain delete: {}", the cache
// unchanged.
std::expected<void, std::string> keychain_delete(KeychainEntry& entry);

// Whether the entry's one read failed (other than "no entry"), or found the
// keyring locked, and nothing was written or deleted since: its none then
// says nothing about the store, so the settings save must not take it as a
// reason to delete.
bool keychain_read_failed(KeychainEntry& entry);

// Whether the entry's last read found the keyring locked (and nothing was
// written or deleted since): a later read may find the secret.
bool keychain_locked(KeychainEntry& entry);

// Whether the entry's cache holds exactly `secret` (read or written this
// run): writing it again would change nothing.
bool keychain_holds(KeychainEntry& entry, std::string_view secret);

// Asks the store to unlock the keyring that holds `entry` (once per run,
// whatever the entry); `unlocked` runs on another thread when the user has.
void keychain_request_unlock(KeychainEntry& entry, std::function<void()> unlocked);

// Percent-encoding of the UTF-8 bytes: letters, digits and "-._~" stay,
// every other byte becomes %XX (upper-case hex); a space is "%20".
std::string url_encode(std::string_view text);

// A remote text fit for a log line or a message: trimmed of White_Space; past
// 150 characters the first 150 (trimmed), then "... [N characters total]"
// with N the character count of the whole text.
std::string clip_for_log(std::string_view text);

}  // namespace vantu::net
