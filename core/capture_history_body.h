// Turning local capture data into transcript-history body values.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/capture_history_meta.h"
#include "core/store_captures.h"
#include "shared/capture_records.h"

namespace vantu::capture_history {

// The canonical form of a local capture timestamp: a text that already is a
// canonical timestamp is kept; otherwise every space becomes "T" and a "Z" is
// appended unless the text ends in one, so the store's "2024-05-01 09:30:00"
// becomes "2024-05-01T09:30:00Z". Anything else stays non-canonical and is
// refused later by the body check.
std::string canonical_created_at(std::string_view timestamp);

// The history body of a local capture: its texts and flags as stored, its
// timestamps made canonical, the meta's provenance ("unknown" without meta),
// durations only when not negative, no error and no result lines.
captures::Body body_from_capture(const store::Capture& capture, const std::optional<CaptureLocalMeta>& meta);

}  // namespace vantu::capture_history
