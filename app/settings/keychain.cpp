/*
 * Stands between the program and the credential store, with a cache in front of each entry. A read
 * answers from the cache where it can and otherwise asks the store while holding the entry's lock;
 * a write or delete goes to the store first and changes the cache only once that succeeded. The
 * store sits in one shared slot with its own lock, and installing another resets every listed
 * cache. The yes-or-no queries look at the cache alone. Two independent text helpers close the
 * file.
 */
#include "app/settings/keychain.h"

#include <fmt/format.h>

#include <utility>

#include "app/base/platform/credential_store.h"
#include "app/base/logging.h"
#include "shared/base/unicode.h"

namespace vantu::net {
namespace {

constexpr std::size_t kClipChars = 150;

struct InstalledStore {
  std::mutex mutex;
  std::shared_ptr<platform::CredentialStore> store;
};

InstalledStore& installed() {
  // Never destroyed, so code that still runs while the program exits can use the slot.
  static auto* instance = new InstalledStore();
  return *instance;
}

// The store, or the failure of reaching any entry without one.
std::expected<std::shared_ptr<platform::CredentialStore>, platform::CredentialError> current_store() {
  auto& slot = installed();
  std::lock_guard lock(slot.mutex);
  if (!slot.store) {
    return std::unexpected(platform::CredentialError::of(platform::CredentialFailure::NoStorageAccess,
                                                         "no credential store in this program"));
  }
  // The caller gets its own reference, so the store stays alive through the call even if another
  // is installed meanwhile, and the slot's lock is not held during store calls.
  return slot.store;
}

// The entry's handle: the store, once it agrees the entry can be named.
std::expected<std::shared_ptr<platform::CredentialStore>, platform::CredentialError> entry_handle(
    const KeychainEntry& entry) {
  auto store = current_store();
  if (!store) return store;
  if (auto checked = (*store)->check_entry(entry.service(), entry.account()); !checked) {
    return std::unexpected(checked.error());
  }
  return store;
}

// An entry missing from this list would keep its cached secret when another store is installed.
KeychainEntry* all_entries[] = {&openrouter_key_entry(), &firebase_refresh_entry(), &gcal_refresh_entry(),
                                &slack_bot_entry(), &google_client_secret_entry()};

}  // namespace

KeychainEntry& openrouter_key_entry() {
  // The entry keeps only views of both names, so they must outlive it, as string literals do.
  static KeychainEntry entry("openrouter-api-key", "openrouter");
  return entry;
}
KeychainEntry& firebase_refresh_entry() {
  static KeychainEntry entry("firebase-refresh-token", "firebase");
  return entry;
}
KeychainEntry& gcal_refresh_entry() {
  static KeychainEntry entry("google-calendar-refresh-token", "gcal");
  return entry;
}
KeychainEntry& slack_bot_entry() {
  static KeychainEntry entry("slack-bot-token", "slack");
  return entry;
}
KeychainEntry& google_client_secret_entry() {
  static KeychainEntry entry("google-client-secret", "google-client");
  return entry;
}

void use_credential_store(std::shared_ptr<platform::CredentialStore> store) {
  {
    // This lock is released before any entry's lock is taken. keychain_get takes them the other
    // way round, entry first and slot second, so holding both here could deadlock.
    auto& slot = installed();
    std::lock_guard lock(slot.mutex);
    slot.store = std::move(store);
  }
  // The reset comes after the swap: a read that had already picked up the old store holds its
  // entry's lock, so the loop waits for it and then discards its result. Resetting first would let
  // such a result stay.
  for (KeychainEntry* entry : all_entries) {
    std::lock_guard lock(entry->mutex_);
    entry->cache_ = KeychainEntry::Cache::NotRead;
    entry->secret_.clear();
  }
}

std::optional<std::string> keychain_get(KeychainEntry& entry) {
  using Cache = KeychainEntry::Cache;
  std::lock_guard lock(entry.mutex_);
  switch (entry.cache_) {
    case Cache::Secret: return entry.secret_;
    case Cache::Absent:
    case Cache::ReadFailed: return std::nullopt;
    case Cache::NotRead:
    // Locked goes on to the store like NotRead; the other states are final until a write, a delete
    // or a new store.
    case Cache::Locked: break;
  }
  auto store = entry_handle(entry);
  if (!store) {
    // Marked as failed rather than absent, so keychain_read_failed can tell that this none says
    // nothing about the store.
    entry.cache_ = Cache::ReadFailed;
    return std::nullopt;
  }
  auto secret = (*store)->read(entry.service(), entry.account());
  if (secret) {
    entry.cache_ = Cache::Secret;
    // The cache takes its copy before the local value is moved out to the caller.
    entry.secret_ = *secret;
    return std::move(*secret);
  }
  if (secret.error().is_no_entry()) {
    entry.cache_ = Cache::Absent;
  } else if (secret.error().kind == platform::CredentialFailure::Locked) {
    // Looks at the outcome of the previous read, so it must come before the assignment below. The
    // first locked read warns, and further ones in a row stay silent.
    if (entry.cache_ != Cache::Locked) {
      logging::logger(logging::kNetTarget)
          ->warn("{} keychain read failed: {}", entry.label(), platform::credential_error_text(secret.error()));
    }
    entry.cache_ = Cache::Locked;
  } else {
    entry.cache_ = Cache::ReadFailed;
    logging::logger(logging::kNetTarget)
        ->warn("{} keychain read failed: {}", entry.label(), platform::credential_error_text(secret.error()));
  }
  return std::nullopt;
}

std::expected<void, std::string> keychain_set(KeychainEntry& entry, std::string_view secret) {
  auto store = entry_handle(entry);
  if (!store) return std::unexpected("keychain: " + platform::credential_error_text(store.error()));
  if (auto written = (*store)->write(entry.service(), entry.account(), secret); !written) {
    return std::unexpected("keychain write: " + platform::credential_error_text(written.error()));
  }
  std::lock_guard lock(entry.mutex_);
  // This also ends an earlier failed or locked state: the next read returns the new secret without
  // asking the store.
  entry.cache_ = KeychainEntry::Cache::Secret;
  entry.secret_ = std::string(secret);
  return {};
}

std::expected<void, std::string> keychain_delete(KeychainEntry& entry) {
  auto store = entry_handle(entry);
  if (!store) return std::unexpected("keychain: " + platform::credential_error_text(store.error()));
  if (auto removed = (*store)->remove(entry.service(), entry.account()); !removed && !removed.error().is_no_entry()) {
    return std::unexpected("keychain delete: " + platform::credential_error_text(removed.error()));
  }
  std::lock_guard lock(entry.mutex_);
  // Absent rather than NotRead, so a read after the delete does not go to the store.
  entry.cache_ = KeychainEntry::Cache::Absent;
  entry.secret_.clear();
  return {};
}

bool keychain_read_failed(KeychainEntry& entry) {
  std::lock_guard lock(entry.mutex_);
  return entry.cache_ == KeychainEntry::Cache::ReadFailed || entry.cache_ == KeychainEntry::Cache::Locked;
}

bool keychain_locked(KeychainEntry& entry) {
  std::lock_guard lock(entry.mutex_);
  return entry.cache_ == KeychainEntry::Cache::Locked;
}

bool keychain_holds(KeychainEntry& entry, std::string_view secret) {
  std::lock_guard lock(entry.mutex_);
  // The state is compared as well because `secret_` is empty while nothing is held; an empty
  // `secret` would otherwise match an entry that was never read.
  return entry.cache_ == KeychainEntry::Cache::Secret && entry.secret_ == secret;
}

void keychain_request_unlock(KeychainEntry& entry, std::function<void()> unlocked) {
  // Without a store the request is dropped and `unlocked` is never called.
  if (auto store = current_store()) (*store)->request_unlock(entry.service(), entry.account(), std::move(unlocked));
}

std::string url_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // Bytes are taken as unsigned, or one above 0x7F could turn negative and index outside kHex. The
  // two bytes of é, 0xC3 and 0xA9, give %C3%A9.
  for (unsigned char c : text) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                 c == '.' || c == '_' || c == '~';
    if (plain) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    }
  }
  return out;
}

std::string clip_for_log(std::string_view text) {
  std::size_t total = unicode::char_count(text);
  // The limit applies to the untrimmed text. A space, 149 letters and a space make 151 characters,
  // so the result is the 149 letters followed by "... [151 characters total]".
  if (total <= kClipChars) return std::string(unicode::trim(text));
  return fmt::format("{}... [{} characters total]", unicode::trim(unicode::truncate_chars(text, kClipChars)), total);
}

}  // namespace vantu::net
