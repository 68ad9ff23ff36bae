// The store side of replicating one signed-in account's learned spellings
// with the sync service: the queued changes to push, applying pulled pages
// and acknowledgments, the pull cursor and last sync error, and shutting an
// account's spellings down once the service reports them deleted.
//
// Nothing here talks to the service: the sync pass does the requests and
// calls these on the store connection. The uid is the raw account uid; the
// owner key is "user:" followed by it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/spellings/spellings.h"
#include "core/store/store.h"
#include "shared/spelling_records.h"

namespace vantu::spellings {

inline constexpr std::string_view kForeignAckMessage = "The spelling acknowledgment belongs to another account.";

// One queued change as read back from the outbox.
struct PendingSpellingOperation {
  std::string op_id;
  std::string id;
  std::optional<Hint> body;  // none: forget the spelling
  std::optional<std::string> error;
  bool operator==(const PendingSpellingOperation&) const = default;

  // The change as it is posted.
  SpellingOperation operation() const { return SpellingOperation{op_id, id, body}; }
};

// The block's message once the account's spellings were deleted.
SpellingResult<void> ensure_not_blocked(store::Store& store, std::optional<std::string_view> uid);
// The position up to which pages were applied; 0 before the first.
SpellingResult<std::uint64_t> read_cursor(store::Store& store, std::string_view uid);
// At most 100 queued changes: deletions first, then the rest, each in queue
// order.
SpellingResult<std::vector<PendingSpellingOperation>> pending_operations(store::Store& store, std::string_view uid);
// Checks the page against the stored cursor (nothing is written when it
// fails), then stores every record and the page's cursor.
SpellingResult<void> apply_pull_page(store::Store& store, std::string_view uid, const PullResult& page);
// Settles the queued change the answer acknowledges: stores its record and
// drops it from the queue. An answer for a change no longer queued is ignored.
SpellingResult<void> apply_push_result(store::Store& store, std::string_view uid, const PushResult& answer);
// The pass's outcome; none clears the error. Cursor and block stay.
SpellingResult<void> record_sync_error(store::Store& store, std::string_view uid,
                                       std::optional<std::string_view> error);
// Deletes every spelling, tombstone, queued change and task link of the
// account and marks it blocked for good, with the cursor back at 0 and the
// block's own sentence (kDeletedMessage) as its message, whatever words the
// service used to say so.
SpellingResult<void> block_account(store::Store& store, std::optional<std::string_view> uid);
// One service record over the local row: a local tombstone stays a tombstone,
// a local body with a higher seq stays, the seq only grows. A forgotten
// record also drops the spelling's queued changes.
SpellingResult<void> store_record(store::Store& store, std::string_view uid, const Record& record);

}  // namespace vantu::spellings
