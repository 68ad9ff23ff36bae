#include "core/store.h"

namespace vantu::store {

// The schema ladder is filled in with the tables; until then a fresh file
// only records that it has been opened by us.
DbResult<void> migrate(Store&) { return {}; }

}  // namespace vantu::store
