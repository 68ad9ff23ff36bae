// The transcript-history tables: the five history tables described by a
// manifest held in the program, the capture-side tables `capture_recovery`
// and `capture_diagnostics`, the trigger that carries local edits of a
// capture into its history body, and the `vantu_captures` savepoint.
#pragma once

#include <string_view>

#include "core/store/store.h"

namespace vantu::capture_history {

// The manifest: "version", "tables", "migrations" and "statements"; only the
// last two are read.
extern const std::string_view kSchemaManifest;

// Creates or upgrades every table and index of the history; runs on every
// open. A migration that finds its column present is taken as applied.
store::DbResult<void> install_schema(store::Store& store);

// AFTER UPDATE ON captures: when a synced column changed, rewrites the
// owner's history body with the new values, marks it dirty and copies the
// owner's blocked reason into its sync error. Created IF NOT EXISTS by the
// store's open, after the learned-spelling schema.
extern const std::string_view kLocalUpdateTrigger;

inline constexpr std::string_view kCapturesSavepoint = "vantu_captures";

// Opens the nesting `vantu_captures` savepoint; dropped unreleased, it rolls
// back to it and releases it ("ROLLBACK TO vantu_captures; RELEASE
// vantu_captures"), ignoring that statement's own failure.
store::DbResult<store::Savepoint> begin_captures_savepoint(store::Store& store);

}  // namespace vantu::capture_history
