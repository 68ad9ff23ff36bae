/*
 * Turns answer text, or an HTTP status with its body, into typed records or an error. The field
 * tables pair each JSON key with a member and a reader, and the public read functions hand a table
 * and its shape to the JSON layer. Tables nest through those functions, so a page reads its
 * spellings with read_record, and a failure reads its error with read_spelling_error. The status
 * path checks size first, then status, and only then parses the body.
 */
#include "shared/spelling_answers.h"

#include <algorithm>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace vantu::spellings {

namespace {

using json::Field;
using json::Node;
using json::Presence;

// A record that refuses keys it does not know. Whatever the reader meets in
// the members before the first unknown key is reported first, so the fault
// named is the first one in the text.
template <class T>
json::Result<T> read_closed_spelling_record(const Node& node, std::span<const Field<T>> fields, const json::RecordShape& shape) {
  // A node that is no object skips the key scan, leaving json::read_record to judge it.
  if (node.is_object()) {
    const auto& members = node.members();
    for (std::size_t m = 0; m < members.size(); ++m) {
      const std::string& key = members[m].first;
      if (std::ranges::any_of(fields, [&](const Field<T>& f) { return f.name == key; })) continue;
      // Holds just the members ahead of the unknown key, with their offsets, so they can be read
      // by the ordinary rules. It stays empty when the unknown key comes first.
      Node before = Node::object();
      for (std::size_t i = 0; i < m; ++i) {
        before.add_member(members[i].first, members[i].second,
                          i < node.key_ends().size() ? node.key_ends()[i] : json::kNoOffset);
      }
      before.set_end(node.end());
      auto prefix = json::read_record<T>(before, fields, shape);
      // The prefix may have been cut before a required field, so a missing-field message is passed
      // over here. With {"id":"s1","next":1,"seq":2} the prefix lacks seq, yet the answer is the
      // unknown field `next`. With {"id":5,"next":1} the wrong type of id is returned instead.
      if (!prefix && !prefix.error().message.starts_with("missing field `")) return std::unexpected(prefix.error());
      std::string expected;
      for (const auto& f : fields) expected += fmt::format("{}`{}`", expected.empty() ? "" : ", ", f.name);
      // The list of key ends may be shorter than the members, so the index is checked and
      // kNoOffset stands in for an absent position.
      std::size_t key_end = m < node.key_ends().size() ? node.key_ends()[m] : json::kNoOffset;
      return std::unexpected(json::Error{fmt::format("unknown field `{}`, expected one of {}", key, expected), key_end});
    }
  }
  return json::read_record<T>(node, fields, shape);
}

json::Result<std::optional<Hint>> read_optional_body(const Node& node) {
  // This is a success holding an empty optional, not a failure. A body that is not null must read
  // as a full Hint, or its error fails the record.
  if (node.is_null()) return std::nullopt;
  auto hint = read_hint(node);
  if (!hint) return std::unexpected(std::move(hint.error()));
  return std::optional<Hint>(std::move(*hint));
}

// The keys here are also the closed set for a record, and their order is the order in the
// unknown-field message. Returning a reference to a static keeps the table alive for the spans
// made from it.
const std::vector<Field<Record>>& spelling_record_fields() {
  static const std::vector<Field<Record>> fields = {
      json::field("id", &Record::id, json::read_string),
      json::field("body", &Record::body, read_optional_body, Presence::OptionalByName),
      json::field("seq", &Record::seq, json::read_u64),
  };
  return fields;
}

// Unknown keys of the page itself are skipped, but each spelling goes through read_record, where
// one unknown key fails the whole page.
const std::vector<Field<PullResult>>& spelling_pull_fields() {
  static const std::vector<Field<PullResult>> fields = {
      json::field("user_id", &PullResult::user_id, json::read_string),
      json::list_field("spellings", &PullResult::spellings, read_record),
      json::field("cursor", &PullResult::cursor, json::read_u64),
      json::field("has_more", &PullResult::has_more, json::read_bool),
  };
  return fields;
}

const std::vector<Field<PushResult>>& spelling_push_fields() {
  static const std::vector<Field<PushResult>> fields = {
      json::field("user_id", &PushResult::user_id, json::read_string),
      json::field("op_id", &PushResult::op_id, json::read_string),
      json::list_field("spellings", &PushResult::spellings, read_record),
      json::field("cursor", &PushResult::cursor, json::read_u64),
  };
  return fields;
}

const std::vector<Field<SpellingError>>& spelling_error_fields() {
  static const std::vector<Field<SpellingError>> fields = {
      json::field("code", &SpellingError::code, json::read_string),
      json::field("message", &SpellingError::message, json::read_string),
  };
  return fields;
}

const std::vector<Field<Failure>>& spelling_failure_fields() {
  static const std::vector<Field<Failure>> fields = {
      json::field("user_id", &Failure::user_id, json::read_string),
      json::field("error", &Failure::error, read_spelling_error),
  };
  return fields;
}

// The number in each second text matches the number of fields in that record's table, so a new
// field means changing both.
constexpr json::RecordShape kSpellingRecordShape{"struct Record", "struct Record with 3 elements"};
constexpr json::RecordShape kSpellingPullShape{"struct PullResult", "struct PullResult with 4 elements"};
constexpr json::RecordShape kSpellingPushShape{"struct PushResult", "struct PushResult with 4 elements"};
constexpr json::RecordShape kSpellingErrorShape{"struct SpellingError", "struct SpellingError with 2 elements"};
constexpr json::RecordShape kSpellingFailureShape{"struct Failure", "struct Failure with 2 elements"};

template <class T>
Answer<T> read_spelling_answer(long status, std::string_view body, json::Result<T> (*read)(const Node&)) {
  // Comes before the status check, so an overlong refusal also gives this message. A body of
  // exactly kMaxAnswerBytes is still read.
  if (body.size() > kMaxAnswerBytes) return std::unexpected(std::string(kTooMuchDataMessage));
  if (status >= 200 && status <= 299) {
    auto record = json::read_text(body, read);
    // The reader's own message and position are dropped here for one fixed text; the from_json
    // functions keep them.
    if (!record) return std::unexpected(std::string(kUnreadableMessage));
    return std::move(*record);
  }
  if (status >= 400 && status <= 499 && status != 408 && status != 429) {
    // A refusal is returned as a value, so callers must look inside the variant even on success. A
    // body that does not read as a Failure falls through: status 404 with "not json" ends as the
    // HTTP 404 text.
    if (auto refusal = failure_from_json(body)) return std::move(*refusal);
  }
  return std::unexpected(could_not_sync_text(status));
}

}  // namespace

json::Result<Record> read_record(const Node& node) {
  return read_closed_spelling_record<Record>(node, spelling_record_fields(), kSpellingRecordShape);
}
json::Result<PullResult> read_pull_result(const Node& node) {
  return json::read_record<PullResult>(node, spelling_pull_fields(), kSpellingPullShape);
}
json::Result<PushResult> read_push_result(const Node& node) {
  return json::read_record<PushResult>(node, spelling_push_fields(), kSpellingPushShape);
}
json::Result<SpellingError> read_spelling_error(const Node& node) {
  return json::read_record<SpellingError>(node, spelling_error_fields(), kSpellingErrorShape);
}
json::Result<Failure> read_failure(const Node& node) {
  return json::read_record<Failure>(node, spelling_failure_fields(), kSpellingFailureShape);
}

std::expected<PullResult, std::string> pull_result_from_json(std::string_view text) {
  return json::read_text(text, read_pull_result);
}
std::expected<PushResult, std::string> push_result_from_json(std::string_view text) {
  return json::read_text(text, read_push_result);
}
std::expected<Failure, std::string> failure_from_json(std::string_view text) {
  return json::read_text(text, read_failure);
}

std::string could_not_sync_text(long status) { return fmt::format("Learned spellings could not sync (HTTP {}).", status); }

Answer<PullResult> read_pull_answer(long status, std::string_view body) {
  return read_spelling_answer(status, body, read_pull_result);
}
Answer<PushResult> read_push_answer(long status, std::string_view body) {
  return read_spelling_answer(status, body, read_push_result);
}

}  // namespace vantu::spellings
