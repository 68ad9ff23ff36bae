/*
 * Decides whether bodies, records, mutations and the service's answers may be accepted, and builds
 * and recognizes deletion markers. The checks nest: validate_body serves records and mutations,
 * and validate_record serves pulled pages and acknowledgments, with an inner failure passed out
 * unchanged. Within a check the order of steps decides which message a value with several faults
 * gets. Sizes are measured on the serialized JSON, mostly after the cheaper tests.
 */
#include "shared/capture_checks.h"

#include <algorithm>
#include <array>
#include <unordered_set>

namespace vantu::captures {

namespace {

constexpr std::array<std::string_view, 7> kPlatforms = {"windows", "macos", "linux", "android", "ios", "web", "unknown"};
constexpr std::array<std::string_view, 6> kInputKinds = {"voice", "typed", "image", "plan", "mcp", "unknown"};
constexpr std::array<std::string_view, 3> kTones = {"ok", "dim", "signal"};

// Compares exactly, case included: "Web" is not a platform.
template <std::size_t N>
bool is_one_of(std::string_view value, const std::array<std::string_view, N>& words) {
  return std::find(words.begin(), words.end(), value) != words.end();
}

std::unexpected<CaptureError> fail(std::string_view message) { return std::unexpected(invalid(message)); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The value of the digits text[from, from + count); the caller checked them.
int digits_value(std::string_view text, std::size_t from, std::size_t count) {
  int value = 0;
  for (std::size_t i = from; i < from + count; ++i) value = value * 10 + (text[i] - '0');
  return value;
}

// Needs a month from 1 to 12, since it indexes the table with month - 1. Of the century years only
// multiples of 400 are leap years: February has 29 days in 2000 and 28 in 1900.
int days_in_month(int year, int month) {
  static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

bool is_safe(std::uint64_t value) { return value <= kMaxSafeInteger; }
// An absent number passes; only a present one has to be in range.
bool is_safe(const std::optional<std::uint64_t>& value) { return !value || *value <= kMaxSafeInteger; }

}  // namespace

CaptureError invalid(std::string_view message) { return CaptureError{"invalid", std::string(message), std::nullopt}; }

bool is_valid_record_id(std::string_view id) {
  if (id.empty() || id.size() > kMaxIdBytes) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c) || c == '-' || c == '.' || c == ':' ||
           c == '_';
  });
}

bool is_canonical_timestamp(std::string_view text) {
  // YYYY-MM-DDTHH:MM:SS then Z, or .digits then Z: 20 to 30 characters.
  if (text.size() < 20 || text.size() > 30 || text.back() != 'Z') return false;
  for (std::size_t i = 0; i < 19; ++i) {
    // Gives the character required at each place, with '0' standing for any digit: a hyphen at 4
    // and 7, T at 10, colons at 13 and 16.
    char expected = i == 4 || i == 7 ? '-' : i == 10 ? 'T' : i == 13 || i == 16 ? ':' : '0';
    if (expected == '0' ? !is_digit(text[i]) : text[i] != expected) return false;
  }
  if (text.size() > 20) {
    // At 20 characters the Z already stands at place 19. A longer text needs a dot there and at
    // least one digit, so 21 characters, which leave room only for the dot and Z, fail.
    if (text[19] != '.' || text.size() < 22) return false;
    for (std::size_t i = 20; i + 1 < text.size(); ++i) {
      if (!is_digit(text[i])) return false;
    }
  }
  int year = digits_value(text, 0, 4);
  int month = digits_value(text, 5, 2);
  int day = digits_value(text, 8, 2);
  // The month is tested before days_in_month is called, which keeps its table index in range.
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) return false;
  // Seconds stop at 59, so a leap second written as 23:59:60 is refused.
  return digits_value(text, 11, 2) < 24 && digits_value(text, 14, 2) < 60 && digits_value(text, 17, 2) < 60;
}

Check validate_body(const Body& body) {
  bool provenance = is_one_of(body.platform, kPlatforms) && is_one_of(body.input_kind, kInputKinds) &&
                    is_canonical_timestamp(body.created_at) &&
                    (!body.undone_at || is_canonical_timestamp(*body.undone_at));
  if (!provenance) return fail(kInvalidProvenanceMessage);

  if (body.actions_json) {
    auto actions = json::parse_node(*body.actions_json);
    if (!actions) return fail(kInvalidJsonMessage);
    if (!actions->is_array()) return fail(kInvalidJsonShapeMessage);
  }
  // Kept past its own block because the pairs are examined only after rule_usage_json has parsed.
  // If both are bad, the JSON message is the one returned.
  std::optional<json::Node> answers;
  if (body.answers_json) {
    auto parsed = json::parse_node(*body.answers_json);
    if (!parsed) return fail(kInvalidJsonMessage);
    if (!parsed->is_array()) return fail(kInvalidJsonShapeMessage);
    answers = std::move(*parsed);
  }
  if (body.rule_usage_json) {
    auto usage = json::parse_node(*body.rule_usage_json);
    if (!usage) return fail(kInvalidJsonMessage);
    if (!usage->is_object()) return fail(kInvalidJsonShapeMessage);
  }
  if (answers) {
    for (const auto& pair : answers->elements()) {
      // The order matters: elements are counted only in an array and indexed only once there are
      // two. [["q","a"]] and [] pass, [["q"]] does not.
      bool is_pair = pair.is_array() && pair.elements().size() == 2 && pair.elements()[0].is_string() &&
                     pair.elements()[1].is_string();
      if (!is_pair) return fail(kInvalidAnswersMessage);
    }
  }

  if (!is_safe(body.stt_ms) || !is_safe(body.llm_ms) || !is_safe(body.total_ms)) return fail(kInvalidResultMessage);
  for (const auto& line : body.result_lines) {
    if (!is_one_of(line.tone, kTones)) return fail(kInvalidResultMessage);
  }

  if (body_json(body).size() > kMaxBodyBytes) return fail(kTooLargeMessage);
  return {};
}

// The record limit equals the body limit, but here the id, revision, seq and field names count
// too, so a body that validate_body accepts can still be too large as a record.
bool record_fits(std::string_view id, std::uint64_t revision, std::uint64_t seq, const Body& body) {
  json::Value record = json::Value::object();
  record["id"] = id;
  record["revision"] = revision;
  record["seq"] = seq;
  record["body"] = to_json(body);
  return json::dump(record).size() <= kMaxRecordBytes;
}

Check validate_record(const Record& record) {
  // Revision and seq start at 1; a 0 in either fails as a bad identity.
  bool identity = is_valid_record_id(record.id) && record.revision >= 1 && is_safe(record.revision) &&
                  record.seq >= 1 && is_safe(record.seq);
  if (!identity) return fail(kInvalidIdentityMessage);
  if (auto body = validate_body(record.body); !body) return body;
  if (!record_fits(record.id, record.revision, record.seq, record.body)) return fail(kTooLargeMessage);
  return {};
}

Check validate_mutation(const Mutation& mutation) {
  if (!is_valid_record_id(mutation.op_id) || mutation.changes.empty() || mutation.changes.size() > kMaxChanges) {
    return fail(kInvalidOperationMessage);
  }
  // Holds views of the ids inside mutation, which outlives the set, so no id is copied.
  std::unordered_set<std::string_view> seen;
  for (const auto& change : mutation.changes) {
    // insert reports false in second for an id already present, which is how duplicates are
    // caught. An expected_revision of 0 passes, and validate_acknowledgment then expects the
    // stored record at revision 1.
    if (!is_valid_record_id(change.id) || !seen.insert(change.id).second || !is_safe(change.expected_revision)) {
      return fail(kInvalidChangeMessage);
    }
    if (auto body = validate_body(change.body); !body) return body;
    // The service may store it at any revision and seq; it must fit at the largest.
    if (!record_fits(change.id, kMaxSafeInteger, kMaxSafeInteger, change.body)) return fail(kTooLargeMessage);
  }
  if (json_text(mutation).size() > kMaxMutationBytes) return fail(kMutationTooLargeMessage);
  return {};
}

Check validate_pull_page(const PullResult& page, std::string_view expected_user_id, std::uint64_t current_cursor) {
  // A page that promises more must carry records; otherwise the cursor could not move and the next
  // pull would start from the same place.
  bool verified = page.user_id == expected_user_id && is_safe(page.cursor) && page.cursor >= current_cursor &&
                  (!page.has_more || !page.captures.empty()) && json_text(page).size() <= kMaxPageBytes;
  if (!verified) return fail(kUnverifiedPageMessage);

  // Starts at the caller's cursor, so the first record must lie beyond it. From cursor 10, records
  // at seq 11 and 14 with page cursor 14 pass. Gaps between seqs are allowed, but a second 11
  // fails as no progress.
  std::uint64_t last_seq = current_cursor;
  std::unordered_set<std::string_view> seen;
  for (const auto& record : page.captures) {
    if (auto valid = validate_record(record); !valid) return valid;
    if (record.seq <= last_seq || !seen.insert(record.id).second) return fail(kNoProgressMessage);
    last_seq = record.seq;
  }
  // A cursor of 15 after a last record at 14 would step over history the page did not hold. An
  // empty page passes only if its cursor equals current_cursor.
  if (page.cursor != last_seq) return fail(kCursorSkipsMessage);
  return {};
}

Check validate_acknowledgment(const PushResult& answer, std::string_view expected_user_id,
                              const Mutation& pending) {
  bool matches = answer.user_id == expected_user_id && answer.op_id == pending.op_id && is_safe(answer.cursor) &&
                 answer.captures.size() == pending.changes.size();
  if (!matches) return fail(kAckMismatchMessage);

  std::unordered_set<std::string_view> seen;
  for (const auto& record : answer.captures) {
    if (auto valid = validate_record(record); !valid) return valid;
    // Records may come in any order, so each is looked up among the changes. A change expecting
    // revision 4 is answered only by its id at revision 5 with an equal body.
    bool snapshot = std::any_of(pending.changes.begin(), pending.changes.end(), [&](const Change& change) {
      return change.id == record.id && change.expected_revision + 1 == record.revision && change.body == record.body;
    });
    // Equal counts, distinct record ids and a matching change for each record together mean that
    // every change was answered exactly once, given the distinct change ids that validate_mutation
    // requires.
    if (!seen.insert(record.id).second || record.seq > answer.cursor || !snapshot) return fail(kAckDiffersMessage);
  }
  return {};
}

Check validate_delete(const DeleteRequest& request) {
  if (!is_valid_record_id(request.op_id) || !is_valid_record_id(request.id)) return fail(kInvalidDeletionMessage);
  return {};
}

Check check_delete_result(const DeleteResult& answer, std::string_view expected_user_id,
                          const DeleteRequest& request) {
  // Only equality is tested here; the form of the ids is covered by validate_delete on the
  // request.
  if (answer.user_id != expected_user_id || answer.op_id != request.op_id || answer.id != request.id) {
    return fail(kDeletionMismatchMessage);
  }
  return {};
}

Body deleted_body(const Body& body) {
  // Starts from a default Body, so whatever is not copied below is dropped. Applying the function
  // to a marker gives the same marker again, because it reads only the three fields it copies.
  Body marker;
  marker.created_at = body.created_at;
  marker.platform = body.platform;
  marker.input_kind = body.input_kind;
  marker.error_message = std::string(kDeletedMessage);
  return marker;
}

// The copied fields always agree, so the answer rests on the others: error_message must be
// kDeletedMessage and the rest must be at their defaults. The message alone does not make a body
// deleted.
bool is_deleted(const Body& body) { return body == deleted_body(body); }

}  // namespace vantu::captures
