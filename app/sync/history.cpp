/*
 * Defines spawn_sync with an empty body, so callers link and nothing starts.
 */
#include "app/sync/history.h"

namespace vantu::capture_history {

void spawn_sync(const lib::AppHandle&) {}

}  // namespace vantu::capture_history
