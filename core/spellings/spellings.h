// The account-scoped store of learned spellings on one connection: which
// capture created which task, learning a spelling when the user corrects the
// title of a voice-created task, forgetting one, queueing every change for the
// sync service, and reading them back for speech-to-text and the organizer
// prompt (at most 20) and for the settings page (at most 500).
//
// The uid is the raw account uid, none when nobody is signed in; the tables
// key rows by its owner key. Writes run inside the savepoint "vantu_spellings",
// which nests inside the caller's own account-checked savepoint.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/store/actions.h"
#include "core/spellings/schema.h"
#include "core/store/store.h"
#include "shared/prompt_text_context.h"
#include "shared/spelling_records.h"

namespace vantu::spellings {

template <class T>
using SpellingResult = std::expected<T, std::string>;

// What the organizer prompt shows of one spelling: heard, written, context.
using PromptSpelling = prompt_text::PromptSpelling;

inline constexpr std::string_view kSpellingsSavepoint = "vantu_spellings";
inline constexpr std::int64_t kMaxLearnedSpellings = 500;

inline constexpr std::string_view kAccountChangedMessage =
    "The account changed. Try again to use the current account's learned spellings.";
inline constexpr std::string_view kDeletedMessage = "This account's learned spellings were deleted.";
inline constexpr std::string_view kInvalidSpellingIdMessage = "Invalid learned spelling identity.";
inline constexpr std::string_view kFullMessage =
    "Learned spellings are full. Forget an old spelling before adding another.";

// The capture a commit links its created tasks to.
struct CaptureContext {
  std::string_view capture_id;
  std::optional<std::string_view> uid;  // the account the capture is saved for
  std::string_view input_kind;          // learning uses only "voice"
};

// A stored spelling with its id, as the settings page lists it.
struct ListedSpelling {
  std::string id;
  Hint hint;
  bool operator==(const ListedSpelling&) const = default;
};

// What the settings page shows for one account.
struct LearnedSpellingList {
  std::optional<std::string> owner;       // the uid asked for
  std::vector<ListedSpelling> spellings;  // newest first, at most 500
  std::int64_t pending = 0;               // queued changes
  std::optional<std::string> error;       // the last sync error
};

// Records, for every create_task of the applied actions that created a task,
// that this capture made the task with its stored title. Runs in the capture
// commit's own transaction; a task already linked keeps its first link.
SpellingResult<void> link_task_to_capture(store::Store& store, const CaptureContext& capture,
                                          std::span<const store::Action> actions);

// Fails unless the store is bound to this account (both none counts as the
// same), then checks the block.
SpellingResult<void> ensure_current_owner(store::Store& store, std::optional<std::string_view> uid);
// Fails with the block's stored reason once the service deleted the account's
// spellings.
SpellingResult<void> read_block_state(store::Store& store, std::optional<std::string_view> uid);

// Learns one spelling from a title the user corrected, once the new title is
// saved: true when one was learned; false when the task, its source voice
// capture or the correction does not qualify, or the pair is known already.
SpellingResult<bool> learn_from_title_correction(store::Store& store, std::optional<std::string_view> uid,
                                                 std::string_view task_id, std::string_view title_before,
                                                 std::string_view title_after, std::string_view created_at);

// Leaves a tombstone, drops the spelling's queued changes and queues its
// deletion. Forgetting a forgotten spelling changes nothing.
SpellingResult<void> forget_spelling(store::Store& store, std::optional<std::string_view> uid,
                                     std::string_view spelling_id);

// Queues one change for the sync service; signed out, nothing is queued.
// Callers have checked the block.
SpellingResult<void> queue_operation(store::Store& store, std::optional<std::string_view> uid,
                                     std::string_view spelling_id, std::optional<std::string_view> body);

// The newest 20 spellings whose project the organizer may see and the account
// may edit: the source task's current project, else the recorded one.
SpellingResult<std::vector<PromptSpelling>> list_for_prompt(store::Store& store, std::optional<std::string_view> uid);
// The settings page's list; no owner check of its own.
SpellingResult<LearnedSpellingList> list_spellings(store::Store& store, std::optional<std::string_view> uid);
// The owner's live spellings, newest first, at most 500. One stored body that
// does not read or check fails the whole list.
SpellingResult<std::vector<ListedSpelling>> read_spellings(store::Store& store, std::optional<std::string_view> uid);

// ---- Small queries on the tables --------------------------------------------

// Spellings with a body; tombstones do not count.
store::DbResult<std::int64_t> count_active_spellings(store::Store& store, std::string_view owner);
// True for a live spelling and for a tombstone alike.
store::DbResult<bool> spelling_exists(store::Store& store, std::string_view owner, std::string_view spelling_id);

// The display text of a database failure, as these operations report it.
std::string db_message(const store::DbError& error);

}  // namespace vantu::spellings
