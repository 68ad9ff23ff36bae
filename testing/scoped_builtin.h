// A build value stood in for one test and put back after, for the deployment
// values that only the build configures (the built-in sync address, the web
// site).
#pragma once

#include <optional>
#include <string>

#include "app/base/config.h"

namespace vantu::testing {

class ScopedBuiltinValue {
 public:
  // A null value stands for a build that has none.
  ScopedBuiltinValue(const char* name, const char* value)
      : name_(name), previous_(lib::replace_builtin_config_value(name_, std::string(value ? value : ""))) {}
  ~ScopedBuiltinValue() { lib::replace_builtin_config_value(name_, previous_); }
  ScopedBuiltinValue(const ScopedBuiltinValue&) = delete;
  ScopedBuiltinValue& operator=(const ScopedBuiltinValue&) = delete;

  void set(const char* value) { lib::replace_builtin_config_value(name_, std::string(value ? value : "")); }

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

}  // namespace vantu::testing
