// Transcript-history sync with the service.
#pragma once

namespace vantu::lib {
class AppHandle;
}

namespace vantu::capture_history {

// Starts a background pass for the signed-in account. Not built yet: does
// nothing.
void spawn_sync(const lib::AppHandle& app);

}  // namespace vantu::capture_history
