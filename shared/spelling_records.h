// Learned spellings as the sync service and this program both know them: the
// body of one spelling (`Hint`) with its JSON form, the spelling id derived
// from its two terms, the records exchanged with the service, and the pure
// checks every one of them passes before it is stored or sent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/base/json.h"

namespace vantu::spellings {

// One learned spelling: how speech-to-text heard a word, how the user writes
// it, a few words of the corrected title, and where it was learned.
struct Hint {
  std::string heard;
  std::string written;
  std::string context;
  std::string source_task_id;
  std::string source_capture_id;
  std::string source_project_id;
  std::string created_at;  // canonical UTC timestamp
  bool operator==(const Hint&) const = default;
};

// One queued change as it is posted; no body forgets the spelling.
struct SpellingOperation {
  std::string op_id;
  std::string id;
  std::optional<Hint> body;
  bool operator==(const SpellingOperation&) const = default;
};

// One spelling as the service holds it; no body means forgotten there.
struct Record {
  std::uint64_t seq = 0;
  std::string id;
  std::optional<Hint> body;
  bool operator==(const Record&) const = default;
};

// One page of the service's spellings after a cursor.
struct PullResult {
  std::string user_id;
  std::vector<Record> spellings;
  bool has_more = false;
  std::uint64_t cursor = 0;
  bool operator==(const PullResult&) const = default;
};

// The service's acknowledgment of one posted change.
struct PushResult {
  std::string user_id;
  std::string op_id;
  std::vector<Record> spellings;
  std::uint64_t cursor = 0;
  bool operator==(const PushResult&) const = default;
};

struct SpellingError {
  std::string code;
  std::string message;  // the sentence for the user
  bool operator==(const SpellingError&) const = default;
};

// The service's refusal of a request.
struct Failure {
  std::string user_id;
  SpellingError error;
  bool operator==(const Failure&) const = default;
};

using Check = std::expected<void, SpellingError>;

// Positions and cursors exchanged with the service stay at or below 2^53 - 1.
inline constexpr std::uint64_t kMaxSequence = 9007199254740991ull;
inline constexpr std::size_t kMaxPageRecords = 200;
inline constexpr std::size_t kMaxTermBytes = 64;
inline constexpr std::size_t kMaxContextBytes = 240;
inline constexpr std::size_t kMaxSourceIdBytes = 128;
inline constexpr std::size_t kMaxOpIdBytes = 128;

inline constexpr std::string_view kInvalidRequestCode = "invalid_request";
inline constexpr std::string_view kInvalidHintMessage = "The learned spelling has invalid text or provenance.";
inline constexpr std::string_view kInvalidIdentityMessage = "Invalid spelling operation identity.";
inline constexpr std::string_view kIdentityMismatchMessage = "The spelling identity does not match its terms.";
inline constexpr std::string_view kInvalidSequenceMessage = "Invalid spelling sequence.";
inline constexpr std::string_view kForeignPageMessage = "The spelling page belongs to another account or is too large.";
inline constexpr std::string_view kPageStalledMessage = "The spelling page did not advance.";
inline constexpr std::string_view kInvalidCursorMessage = "Invalid spelling cursor.";
inline constexpr std::string_view kAckOperationMessage = "The spelling acknowledgment did not match this operation.";
inline constexpr std::string_view kAckChangeMessage = "The spelling acknowledgment did not match this change.";

// ---- Single values ------------------------------------------------------------

// 1 to `byte_limit` bytes of valid UTF-8, no white space at either end, and
// no control, invisible format or bidirectional character anywhere.
bool is_clean_text(std::string_view text, std::size_t byte_limit);
// One word: clean text of at most 64 bytes and 2 characters or more, only
// letters, apostrophes, hyphens and right single quotation marks, with a
// letter at both ends.
bool is_valid_term(std::string_view text);
// Exactly 64 characters of 0-9 and a-f.
bool is_spelling_id(std::string_view text);
// SHA-256 of "vantu-spelling-v1\n<heard>\n<written>", each term trimmed and
// ASCII-lower-cased, as 64 lower-case hex digits. Checks neither term.
std::string spelling_id(std::string_view heard, std::string_view written);

// ---- Checks (each stops at its first broken rule) -------------------------------

Check validate_hint(const Hint& hint);
Check validate_operation(const SpellingOperation& operation);
Check validate_record(const Record& record);
// `cursor` is the one the page was asked for with.
Check validate_pull_page(const PullResult& page, std::string_view uid, std::uint64_t cursor);
Check validate_push_result(const PushResult& answer, std::string_view uid, const SpellingOperation& operation);

// ---- JSON form of a hint ------------------------------------------------------

// The seven keys in declaration order, all strings.
json::Value hint_to_value(const Hint& hint);
// The compact text stored as a spelling's body.
std::string serialize_hint(const Hint& hint);
// Refuses a missing, repeated or unknown key with the reader's own message.
json::Result<Hint> read_hint(const json::Node& node);
// From text: the reader's message with its position.
std::expected<Hint, std::string> deserialize_hint(std::string_view text);

}  // namespace vantu::spellings
