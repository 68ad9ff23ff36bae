/*
 * An in-memory credential store with scripted failures, call counts, hooks and a simulated unlock.
 * Checking, reading, writing and removing each go through begin, which counts the call and fetches
 * any scripted failure before the entries are touched. One mutex guards the state. Hooks, unlock
 * callbacks and the prompt listener are taken out under it but run after it is released, so they
 * may call back into the store.
 */
#include "app/platform/fake/credential_store.h"

#include "shared/base/unicode.h"

namespace vantu::platform::fake {

void CredentialStore::fail(CredentialOp op, CredentialError error) {
  std::lock_guard lock(mutex_);
  failures_[op] = std::move(error);
}

void CredentialStore::clear_failure(CredentialOp op) {
  std::lock_guard lock(mutex_);
  failures_.erase(op);
}

void CredentialStore::on_read(std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  read_hook_ = std::move(hook);
}

void CredentialStore::on_write(std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  write_hook_ = std::move(hook);
}

void CredentialStore::put(std::string_view service, std::string_view account, std::string secret) {
  std::lock_guard lock(mutex_);
  // Replaces an earlier secret for the same pair. It neither counts as a call nor meets scripted
  // failures, so a test can seed entries freely.
  entries_[{std::string(service), std::string(account)}] = std::move(secret);
}

std::optional<std::string> CredentialStore::stored(std::string_view service, std::string_view account) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find({std::string(service), std::string(account)});
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

std::size_t CredentialStore::calls(CredentialOp op) const {
  std::lock_guard lock(mutex_);
  auto it = calls_.find(op);
  // An operation that never began has no entry and counts as zero.
  return it == calls_.end() ? 0 : it->second;
}

std::optional<CredentialError> CredentialStore::begin(CredentialOp op) {
  std::lock_guard lock(mutex_);
  ++calls_[op];
  // The failure is copied and stays in place, so it repeats until cleared.
  if (auto it = failures_.find(op); it != failures_.end()) return it->second;
  return std::nullopt;
}

std::expected<void, CredentialError> CredentialStore::check_entry(std::string_view, std::string_view) {
  if (auto failure = begin(CredentialOp::Check)) return std::unexpected(*failure);
  return {};
}

std::expected<std::string, CredentialError> CredentialStore::read(std::string_view service,
                                                                  std::string_view account) {
  // Fetched before the hook runs, so a read failure that the hook scripts takes effect from the
  // next read.
  auto failure = begin(CredentialOp::Read);
  std::function<void()> hook;
  {
    std::lock_guard lock(mutex_);
    hook = read_hook_;
  }
  if (hook) hook();
  if (failure) return std::unexpected(*failure);
  // Looked up after the hook, so an entry the hook adds or changes is the one this read returns.
  auto secret = stored(service, account);
  if (!secret) return std::unexpected(CredentialError::no_entry());
  // put accepts any bytes, so bad encoding shows up only here: a stored "\xff" is found but not
  // returned.
  if (!unicode::is_valid_utf8(*secret)) return std::unexpected(CredentialError::of(CredentialFailure::BadEncoding));
  return *secret;
}

std::expected<void, CredentialError> CredentialStore::write(std::string_view service, std::string_view account,
                                                            std::string_view secret) {
  auto failure = begin(CredentialOp::Write);
  std::function<void()> hook;
  {
    std::lock_guard lock(mutex_);
    hook = write_hook_;
  }
  // Runs even when the write is about to fail, and before the new secret is stored, so the hook
  // still sees the old one.
  if (hook) hook();
  if (failure) return std::unexpected(*failure);
  put(service, account, std::string(secret));
  return {};
}

std::expected<void, CredentialError> CredentialStore::remove(std::string_view service, std::string_view account) {
  if (auto failure = begin(CredentialOp::Remove)) return std::unexpected(*failure);
  std::lock_guard lock(mutex_);
  if (entries_.erase({std::string(service), std::string(account)}) == 0) {
    return std::unexpected(CredentialError::no_entry());
  }
  return {};
}

void CredentialStore::request_unlock(std::string_view, std::string_view, std::function<void()> unlocked) {
  std::lock_guard lock(mutex_);
  ++unlock_requests_;
  // The request is counted either way, but an empty callback is not kept, since calling one would
  // throw.
  if (unlocked) unlock_callbacks_.push_back(std::move(unlocked));
}

std::size_t CredentialStore::unlock_requests() const {
  std::lock_guard lock(mutex_);
  return unlock_requests_;
}

void CredentialStore::unlock() {
  std::vector<std::function<void()>> callbacks;
  {
    std::lock_guard lock(mutex_);
    // Swapping empties the list before anything runs, so each callback fires once and a request
    // made from within one waits for the next unlock.
    callbacks.swap(unlock_callbacks_);
  }
  for (auto& callback : callbacks) callback();
}

void CredentialStore::stop_waiting() {
  std::lock_guard lock(mutex_);
  ++stop_waiting_calls_;
}

std::size_t CredentialStore::stop_waiting_calls() const {
  std::lock_guard lock(mutex_);
  return stop_waiting_calls_;
}

void CredentialStore::on_prompt(std::function<void()> shown) {
  std::lock_guard lock(mutex_);
  prompt_listener_ = std::move(shown);
}

void CredentialStore::prompt() {
  std::function<void()> listener;
  {
    std::lock_guard lock(mutex_);
    // Copied so that the listener can replace itself through on_prompt while it runs.
    listener = prompt_listener_;
  }
  if (listener) listener();
}

}  // namespace vantu::platform::fake
