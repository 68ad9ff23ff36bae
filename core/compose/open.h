// Opening the database with every subsystem's schema: the store's own tables
// and ladder, the transcript history, learned spellings, the sync engine's
// triggers and the permissions, installed in one fixed order on every open.
// The store below knows only its own tables; this is where they meet.
#pragma once

#include <string_view>

#include "core/store/store.h"

namespace vantu::store {

// Opens (creating when missing) and migrates the database at `path`.
DbResult<Store> open(std::string_view path);
// Opens an existing file read-write without creating it, then migrates.
DbResult<Store> open_existing(std::string_view path);
// Brings the schema to the current version; runs on every open.
DbResult<void> migrate(Store& store);

}  // namespace vantu::store
