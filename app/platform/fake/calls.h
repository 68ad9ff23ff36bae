// The call record and scripted failures that every fake of the desktop
// shares, so a test reads one list of what was asked of the desktop.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vantu::platform::fake {

// Each fake derives from it and records a line per call.
class Calls {
 public:
  std::vector<std::string> calls() const;
  void clear_calls();
  // Every later call of operation `op` fails with `error`; clear with `succeed`.
  void fail(const std::string& op, std::string error);
  void succeed(const std::string& op);

 protected:
  // Records `line` and answers the scripted failure of `op`, if any.
  std::optional<std::string> record(const std::string& op, std::string line);

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  std::map<std::string, std::string> failures_;
};

}  // namespace vantu::platform::fake
