// An in-memory credential store for tests: entries in a map, failures
// scripted per operation, every call counted. A stored secret that is not
// valid UTF-8 reads as BadEncoding, as a real store's would.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/base/platform/credential_store.h"

namespace vantu::platform::fake {

enum class CredentialOp { Check, Read, Write, Remove };

class CredentialStore final : public platform::CredentialStore {
 public:
  // Every later call of `op` fails with `error` until cleared.
  void fail(CredentialOp op, CredentialError error);
  void clear_failure(CredentialOp op);
  // Runs inside every read before it answers (outside the fake's lock), so a
  // test can hold a read open while other threads arrive.
  void on_read(std::function<void()> hook);
  // The same for every write, as a write held up by the platform's prompt.
  void on_write(std::function<void()> hook);

  // Sets or inspects an entry without counting a call.
  void put(std::string_view service, std::string_view account, std::string secret);
  std::optional<std::string> stored(std::string_view service, std::string_view account) const;
  std::size_t calls(CredentialOp op) const;
  // How often request_unlock was called; unlock() runs the callbacks it
  // kept, as a user unlocking the keyring would (the test clears the read's
  // scripted Locked failure first).
  std::size_t unlock_requests() const;
  void unlock();
  // How often the program told the store to stop waiting.
  std::size_t stop_waiting_calls() const;
  // Runs the prompt listener, as a call whose prompt shows would.
  void prompt();

  std::expected<void, CredentialError> check_entry(std::string_view service, std::string_view account) override;
  std::expected<std::string, CredentialError> read(std::string_view service, std::string_view account) override;
  std::expected<void, CredentialError> write(std::string_view service, std::string_view account,
                                             std::string_view secret) override;
  std::expected<void, CredentialError> remove(std::string_view service, std::string_view account) override;
  void request_unlock(std::string_view service, std::string_view account, std::function<void()> unlocked) override;
  void stop_waiting() override;
  void on_prompt(std::function<void()> shown) override;

 private:
  // Counts the call and answers its scripted failure, if any.
  std::optional<CredentialError> begin(CredentialOp op);

  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, std::string> entries_;
  std::map<CredentialOp, CredentialError> failures_;
  std::map<CredentialOp, std::size_t> calls_;
  std::function<void()> read_hook_;
  std::function<void()> write_hook_;
  std::vector<std::function<void()>> unlock_callbacks_;
  std::function<void()> prompt_listener_;
  std::size_t unlock_requests_ = 0;
  std::size_t stop_waiting_calls_ = 0;
};

}  // namespace vantu::platform::fake
