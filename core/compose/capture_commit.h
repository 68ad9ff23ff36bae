// Committing a capture: a change recorded as a capture, so that it shows in
// the transcript history and can be undone like a spoken one. The actions
// are applied, the capture row, its local metadata and history entry and the
// links of the tasks it made are written, and any saved in-flight copy is
// removed, all in one BEGIN IMMEDIATE transaction: a failure anywhere leaves
// the store as it was.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/store/actions.h"
#include "core/store/applied.h"
#include "core/store/store.h"
#include "core/store/tasks.h"
#include "shared/rule_records.h"

namespace vantu::store {

// One answer to a clarification question.
struct AnswerPair {
  std::string id{};  // the clarification's id
  std::string answer{};
  bool operator==(const AnswerPair&) const = default;
};

// What the caller hands over about the capture.
struct CaptureInput {
  std::string transcript{};  // or a fixed sentence for a change the program made itself
  std::optional<std::string> clip_text{};
  bool had_image = false;
  bool had_screenshot = false;
  std::optional<std::string> summary{};  // the proposed one; checked against what was applied
  std::optional<std::vector<std::uint8_t>> audio{};
  std::vector<AnswerPair> answers{};
  std::int64_t stt_ms = 0;
  std::int64_t llm_ms = 0;
  std::int64_t db_ms = 0;
  std::int64_t total_ms = 0;
  std::optional<rules::RuleUsage> rule_usage{};
};

// Where the capture comes from.
struct CaptureMeta {
  std::string capture_id{};
  std::string platform{};
  std::string input_kind{};  // "mcp", "voice", "image" or "typed"
  std::optional<std::string> owner_id{};
  std::optional<std::string> created_at{};  // none: the database's clock
  bool requires_recovery_row = false;       // the capture must still have its saved in-flight copy
};

struct CommittedCapture {
  Applied applied;
  std::string capture_id;
  std::vector<Action> actions;  // as applied, each carrying what undo needs
  std::vector<bool> changed;    // parallel to `actions`: whether applying it changed the store
  std::optional<std::string> summary;  // the summary stored, before its notes
};

inline constexpr std::string_view kCaptureAccountChanged = "The capture account changed before it could be saved.";
inline constexpr std::string_view kCaptureAlreadyApplied = "This saved capture was already applied.";

// The two moments a caller's capture is asked whether it may still land:
// right after BEGIN IMMEDIATE, before anything is read or written, and just
// before COMMIT, after everything is written. An empty check always passes;
// a failure's text ends the commit and rolls the transaction back.
using CommitCheck = std::function<std::expected<void, std::string>()>;
// Asked inside the transaction once the actions are applied and some were
// passed over (`changed` false): the sentences that tell of them, or a
// failure's text that ends the commit.
using PassedOverNotes =
    std::function<std::expected<std::vector<std::string>, std::string>(std::span<const Action>, const std::vector<bool>&)>;
struct CommitChecks {
  CommitCheck after_begin{};
  CommitCheck before_commit{};
  // Given by a caller whose summary reads as the actions all done: with any
  // passed over, the summary is the plain sentence of what changed instead,
  // and carries these sentences as notes, so the history claims nothing the
  // store did not do.
  PassedOverNotes passed_over{};
};

// Applies a copy of `actions` (the list itself is left alone) and records it
// as a new capture. Fails with one sentence or a database error's text. What
// the caller read before may have changed while BEGIN IMMEDIATE waited for
// the write lock: a check that must see the store as the actions will is
// `checks.after_begin`.
std::expected<CommittedCapture, std::string> commit_capture(Store& store, std::span<const Action> actions,
                                                            const CaptureInput& input, TaskOrigin origin,
                                                            const CommitChecks& checks = {});

// The same transaction for a capture the caller has already named: its id,
// platform, input kind, owner and creation time come from `meta`, the store's
// recorded owner must equal `meta.owner_id` (else kCaptureAccountChanged),
// and with `meta.requires_recovery_row` the capture's saved in-flight copy
// must still be there (else the discarded sentence). The kept audio is the
// saved copy's whenever one exists, else `input.audio`.
std::expected<CommittedCapture, std::string> commit_capture(Store& store, std::span<const Action> actions,
                                                            const CaptureInput& input, TaskOrigin origin,
                                                            const CaptureMeta& meta, const CommitChecks& checks);

// The account that owns the store's data; none when none is recorded.
DbResult<std::optional<std::string>> read_owner_uid(Store& store);
DbResult<bool> capture_exists(Store& store, std::string_view id);

// A one-row query whose first column is read as optional bytes; no row is
// the no-row error, which callers take as the absence of the row.
template <class... Args>
DbResult<std::optional<std::vector<std::uint8_t>>> query_blob_row(Store& store, std::string_view sql,
                                                                  const Args&... args) {
  return query_row(
      store, sql, [](const Row& r) { return r.opt_blob(0); }, args...);
}

// The plain sentence of what was done, to replace a proposed summary that
// claims more changes than `applied` made; none keeps the proposal.
std::optional<std::string> capture_summary_text(std::string_view summary, std::size_t actions, const Applied& applied);

// The input kind recorded for a capture of that origin.
std::string_view capture_input_kind(TaskOrigin origin, bool had_image);

}  // namespace vantu::store
