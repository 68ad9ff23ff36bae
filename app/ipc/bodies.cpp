#include "app/ipc/bodies.h"

namespace vantu::monitoring {

std::atomic<bool> test_requested{false};

}  // namespace vantu::monitoring

namespace vantu::ipc {

std::string not_available_text(std::string_view command) { return fmt::format("Not available yet: {}", command); }

Outcome request_screen_access(const CallContext&) { return json::Value(true); }

Outcome sentry_test_requested(const CallContext&) { return json::Value(monitoring::test_requested.exchange(false)); }

}  // namespace vantu::ipc
