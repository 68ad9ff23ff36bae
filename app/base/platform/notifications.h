// Desktop notifications.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace vantu::platform {

class Notifier {
 public:
  virtual ~Notifier() = default;
  // Failure comes back as text in the result, so ignoring the result loses the reason.
  virtual std::expected<void, std::string> notify(std::string_view title, std::string_view body) = 0;
};

}  // namespace vantu::platform
