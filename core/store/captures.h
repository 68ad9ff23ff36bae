// Capture rows: what was said, its context, the summary shown for it, the
// applied action list that undo replays backwards, its timings, optionally its
// recording, and whether it was undone. Also the two reductions every capture
// commit uses: the summary with its notes and the count of applied changes.
//
// Reads and writes return the database error itself and open no transaction,
// so each runs inside whatever the caller holds.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/store/actions.h"
#include "core/store/applied.h"
#include "core/store/store.h"
#include "shared/base/json.h"

namespace vantu::store {

struct Capture {
  std::string id;
  std::string transcript;  // empty for a recording heard as nothing
  std::optional<std::string> clip_text;
  bool had_image = false;
  bool had_screenshot = false;
  std::optional<std::string> summary;
  std::optional<std::string> actions_json;
  std::optional<std::string> answers_json;
  std::optional<std::string> rule_usage_json;
  std::optional<std::int64_t> stt_ms;
  std::optional<std::int64_t> llm_ms;
  std::optional<std::int64_t> total_ms;
  std::string created_at;
  bool has_audio = false;
  std::int64_t audio_bytes = 0;  // 0 when there is no recording
  std::optional<std::string> original_transcript;
  std::optional<std::string> undone_at;
  bool operator==(const Capture&) const = default;
};

json::Value to_json(const Capture& capture);

// Every read of whole capture rows selects these, in this order, from
// `captures` under the alias `c`; `read_capture_row` reads them by position.
// The recording itself is never read, only its length.
inline constexpr std::string_view CAPTURE_COLUMNS =
    "c.id, c.transcript, c.clip_text, c.had_image, c.had_screenshot, c.summary, c.actions_json, c.answers_json, "
    "c.stt_ms, c.llm_ms, c.total_ms, c.created_at, COALESCE(length(c.audio_wav), 0), c.original_transcript, "
    "c.undone_at, c.rule_usage_json";

Capture read_capture_row(const Row& row);

// One complete row, as a commit writes it.
struct NewCapture {
  std::string id;
  std::string transcript;
  std::optional<std::string> clip_text;
  bool had_image = false;
  bool had_screenshot = false;
  std::optional<std::string> summary;
  std::int64_t stt_ms = 0;
  std::int64_t llm_ms = 0;
  std::int64_t db_ms = 0;
  std::int64_t total_ms = 0;
  std::string actions_json;
  std::optional<std::string> answers_json;
  std::optional<std::vector<std::uint8_t>> audio_wav;  // an empty recording is an empty blob, none is NULL
  std::optional<std::string> rule_usage_json;
  std::optional<std::string> created_at;  // none: the database's clock
};

DbResult<std::optional<Capture>> get_capture(Store& store, std::string_view id);
// Newest first; -1 means no limit.
DbResult<std::vector<Capture>> recent_captures(Store& store, std::int64_t limit);
// The captures of one account, newest first: those it owns and those with no
// owner (a capture without local metadata has none). With no owner given,
// only the unowned ones.
DbResult<std::vector<Capture>> list_captures_for_owner(Store& store, std::optional<std::string_view> owner_id,
                                                       std::int64_t limit);
// The kept recording, or none when the row holds none; an unknown capture is
// the no-row error.
DbResult<std::optional<std::vector<std::uint8_t>>> get_capture_audio(Store& store, std::string_view id);
// The number of rows changed.
DbResult<int> drop_capture_audio(Store& store, std::string_view id);
// Rewrites the applied action list after a capture's follow-up steps added
// their outcome records; the number of rows changed.
DbResult<int> set_capture_actions(Store& store, std::string_view id, std::span<const Action> actions);
// Stores the result of re-running a stored capture, but only while its
// transcript, undo stamp and action list are still the ones the caller read
// (0 otherwise), so of two overlapping re-runs only the first lands: the new
// actions and summary, with the undo stamp and the rule usage cleared.
DbResult<int> set_capture_outcome(Store& store, std::string_view id, std::string_view transcript,
                                  std::optional<std::string_view> undone_at,
                                  std::optional<std::string_view> actions_json_read, std::span<const Action> actions,
                                  std::optional<std::string_view> summary);
// Replaces the transcript after a new transcription; the very first
// transcript survives any number of replacements in `original_transcript`.
DbResult<int> replace_capture_transcript(Store& store, std::string_view id, std::string_view transcript);
// Keeps a recording whose transcript came back empty; returns the id.
DbResult<std::string> insert_unheard_capture(Store& store, std::string_view id, std::span<const std::uint8_t> audio);
// Returns the number of rows written (1).
DbResult<int> insert_capture(Store& store, const NewCapture& capture);

// The summary followed by the non-blank notes in brackets, joined by "; ";
// the notes alone without a summary; the summary alone without notes.
std::optional<std::string> summary_with_notes(std::optional<std::string_view> summary,
                                              std::span<const std::string> notes);
// How many changes an application reports; 0 means it changed nothing.
std::uint64_t count_applied_changes(const Applied& applied);

}  // namespace vantu::store
