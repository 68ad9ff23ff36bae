#include "app/spellings/sync.h"

namespace vantu::spellings {

void spawn_sync(const lib::AppHandle&) {}

}  // namespace vantu::spellings
