// The service's list of the projects the signed-in account belongs to,
// mirrored into the store once per sync pass, before the round: roles,
// placeholder rows for projects not here yet, names for placeholders, the
// shared mark and member count, and the service's folder and AI exclusion
// unless a local change of them still waits to be published. A project the
// user deleted here is not brought back; its tombstone keeps the service's
// count of the other members, which decides whether its queued deletes go.
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>

#include "core/permissions/membership.h"
#include "core/store/store.h"

namespace vantu::store {

// Applies the whole list in one transaction with the applying flag raised,
// then sets aside the unsent changes of every project that is no longer
// editable. Answers the changes made: roles changed, placeholders inserted,
// names adopted, shared marks or member counts changed, projects moved to
// another folder and AI exclusions changed. On error nothing of the call stays.
std::expected<std::size_t, std::string> apply_memberships(Store& store, std::span<const sync::Membership> memberships);

}  // namespace vantu::store
