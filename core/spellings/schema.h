// The learned-spelling tables, created from a manifest held in the program
// at every open of the store, and the owner key their rows are kept under.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/store/store.h"
#include "shared/rule_records.h"

namespace vantu::spellings {

// Keys "version", "tables" and "statements"; only "statements" is read.
extern const std::string_view kSchemaManifest;

// Runs the manifest's statements in order, each CREATE ... IF NOT EXISTS, so
// existing tables and rows are left as they are.
store::DbResult<void> ensure_schema(store::Store& store);

// "user:" and the uid when an account is signed in, "local" otherwise: the
// one owner key that the rule tables use too.
using rules::owner_key;

}  // namespace vantu::spellings
