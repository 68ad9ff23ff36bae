// The incoming half of transcript-history sync: applying pulled pages of the
// owner's history to the remote view (`capture_history_remote`, the newest
// version the service reported) and the working copy (`capture_history`,
// where a record with local changes keeps its local body).
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "core/store/store.h"
#include "shared/capture_records.h"

namespace vantu::capture_history {

inline constexpr std::string_view kContradiction = "The transcript response contradicts an acknowledged revision.";

// Checks the page against the owner and the stored cursor, applies every
// record (a deletion marker deletes the transcript here), and stores the
// page's cursor. All or nothing; fails with the block text when the owner
// is blocked.
std::expected<void, std::string> apply_pull_page(store::Store& store, std::string_view owner,
                                                 const captures::PullResult& page);

// Stores a record in the remote view when it is newer than the stored one,
// after testing that the two agree: seq and revision move together, and one
// seq names one revision and one body. The record must have passed its
// check (revision and seq at most 2^53 - 1). Runs in the caller's savepoint.
std::expected<void, std::string> apply_remote_record(store::Store& store, std::string_view owner,
                                                     const captures::Record& record);

}  // namespace vantu::capture_history
