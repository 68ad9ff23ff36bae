// The background spellings sync a sync pass starts.
#pragma once

namespace vantu::lib {
class AppHandle;
}

namespace vantu::spellings {

// Starts the signed-in account's spellings sync unless one runs; returns at once.
// Does nothing yet.
void spawn_sync(const lib::AppHandle& app);

}  // namespace vantu::spellings
