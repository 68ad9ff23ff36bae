/*
 * Keeps a log of call lines and a table of scripted errors by operation, both under one mutex;
 * record adds to the first and consults the second in one locked step.
 */
#include "app/platform/fake/calls.h"

namespace vantu::platform::fake {

// ---- Calls ---------------------------------------------------------------------

std::vector<std::string> Calls::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

void Calls::clear_calls() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

void Calls::fail(const std::string& op, std::string error) {
  std::lock_guard lock(mutex_);
  failures_[op] = std::move(error);
}

void Calls::succeed(const std::string& op) {
  std::lock_guard lock(mutex_);
  failures_.erase(op);
}

std::optional<std::string> Calls::record(const std::string& op, std::string line) {
  std::lock_guard lock(mutex_);
  // Logged before the failure lookup, so calls scripted to fail appear too.
  calls_.push_back(std::move(line));
  if (auto it = failures_.find(op); it != failures_.end()) return it->second;
  return std::nullopt;
}

}  // namespace vantu::platform::fake
