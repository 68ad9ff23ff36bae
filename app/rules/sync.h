// The background rules sync a sync pass starts.
#pragma once

namespace vantu::lib {
class AppHandle;
}

namespace vantu::rules {

// Starts the signed-in account's rules sync unless one runs; returns at once.
// Does nothing yet.
void spawn_sync(const lib::AppHandle& app);

}  // namespace vantu::rules
