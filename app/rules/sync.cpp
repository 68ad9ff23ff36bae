#include "app/rules/sync.h"

namespace vantu::rules {

void spawn_sync(const lib::AppHandle&) {}

}  // namespace vantu::rules
