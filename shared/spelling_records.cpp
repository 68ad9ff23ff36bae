/*
 * Checks learned spellings and the messages that carry them, derives a spelling's id from its two
 * terms, and converts hints to and from JSON. The checks are layered: a pulled page or push
 * acknowledgment checks its records, a record is checked as an operation, and an operation checks
 * its hint and recomputes the id. An inner failure is passed up unchanged, so the message names
 * the innermost broken rule. Reading JSON runs none of the validate functions, so a hint that was
 * read still has to go through them.
 */
#include "shared/spelling_records.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "shared/capture_checks.h"
#include "shared/base/unicode.h"

namespace vantu::spellings {

namespace {

// The checks here share one error code; only the message tells their refusals apart.
std::unexpected<SpellingError> fail(std::string_view message) {
  return std::unexpected(SpellingError{std::string(kInvalidRequestCode), std::string(message)});
}

struct CodePointRange {
  char32_t first;
  char32_t last;
};

// Control characters and the invisible format and bidirectional characters
// that would let two terms look alike while differing.
constexpr std::array<CodePointRange, 21> kUncleanRanges{{
    {0x0000, 0x001F},   {0x007F, 0x009F},   {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},
    {0x06DD, 0x06DD},   {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},
    {0x200B, 0x200F},   {0x2028, 0x202E},   {0x2060, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},
    {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A},
    {0xE0000, 0xE007F},
}};

// Both ends of a range count. A tab (U+0009) falls in the first range; an inner ideographic space
// (U+3000) is in none, so only the trim test in is_clean_text refuses it, and only at the ends of
// a text.
bool is_unclean(char32_t c) {
  return std::any_of(kUncleanRanges.begin(), kUncleanRanges.end(),
                     [c](const CodePointRange& r) { return c >= r.first && c <= r.last; });
}

constexpr char32_t kApostrophe = U'\'';
constexpr char32_t kHyphen = U'-';
constexpr char32_t kRightSingleQuote = U'\u2019';

// Each byte gives its high four bits first, so 0x4E becomes "4e", and 32 bytes give the 64
// lower-case digits that is_spelling_id expects.
std::string sha256_hex(std::string_view data) {
  std::array<unsigned char, 32> digest{};
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), digest.data(), &len, EVP_sha256(), nullptr);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(64);
  for (unsigned char b : digest) {
    out += kDigits[b >> 4];
    out += kDigits[b & 0xF];
  }
  return out;
}

// ---- Hint reading ----

using json::Field;
using json::Node;

// Built on the first call and then shared by the reader and unknown_field_message, so the order
// here is also the order of names in that message. A new Hint member needs an entry here, a line
// in hint_to_value and a new element count in kHintShape.
const std::vector<Field<Hint>>& hint_fields() {
  static const std::vector<Field<Hint>> fields = {
      json::field("heard", &Hint::heard, json::read_string),
      json::field("written", &Hint::written, json::read_string),
      json::field("context", &Hint::context, json::read_string),
      json::field("source_task_id", &Hint::source_task_id, json::read_string),
      json::field("source_capture_id", &Hint::source_capture_id, json::read_string),
      json::field("source_project_id", &Hint::source_project_id, json::read_string),
      json::field("created_at", &Hint::created_at, json::read_string),
  };
  return fields;
}

constexpr json::RecordShape kHintShape{"struct Hint", "struct Hint with 7 elements"};

std::string unknown_field_message(std::string_view key) {
  std::string expected;
  for (const auto& f : hint_fields()) expected += fmt::format("{}`{}`", expected.empty() ? "" : ", ", f.name);
  return fmt::format("unknown field `{}`, expected one of {}", key, expected);
}

}  // namespace

// ---- Single values ----

bool is_clean_text(std::string_view text, std::size_t byte_limit) {
  // The limit counts bytes: 33 two-byte letters take 66 and fail a limit of 64.
  if (text.empty() || text.size() > byte_limit) return false;
  // Validity is settled before the trim and the loop below decode the bytes as code points.
  if (!unicode::is_valid_utf8(text)) return false;
  // White space at the ends is refused, not repaired, so an accepted text is already in trimmed
  // form.
  if (unicode::trim(text).size() != text.size()) return false;
  for (std::size_t pos = 0; pos < text.size();) {
    if (is_unclean(unicode::next_code_point(text, pos))) return false;
  }
  return true;
}

// One pass checks the allowed characters and the first letter; the last letter is known only after
// the loop. "-Anna" stops at its first character, while "Anna'" gets through the loop and fails on
// `last`.
bool is_valid_term(std::string_view text) {
  if (!is_clean_text(text, kMaxTermBytes)) return false;
  std::size_t count = 0;
  char32_t last = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t c = unicode::next_code_point(text, pos);
    bool letter = unicode::is_alphabetic(c);
    if (!letter && c != kApostrophe && c != kHyphen && c != kRightSingleQuote) return false;
    if (count == 0 && !letter) return false;
    ++count;
    last = c;
  }
  // `count` is in code points, not bytes, so a single two-byte letter is still too short.
  return count >= 2 && unicode::is_alphabetic(last);
}

bool is_spelling_id(std::string_view text) {
  return text.size() == 64 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Only ASCII letters are folded: "Ada" and "ada" share an id, while "É" and "é" give different
// ones. The line break keeps the terms apart, so "ab" with "c" does not hash like "a" with "bc".
// Changing the prefix, separator or folding changes the ids, and stored ones would then fail
// validate_operation.
std::string spelling_id(std::string_view heard, std::string_view written) {
  std::string input = "vantu-spelling-v1\n";
  input += unicode::ascii_lower(unicode::trim(heard));
  input += '\n';
  input += unicode::ascii_lower(unicode::trim(written));
  return sha256_hex(input);
}

// ---- Checks ----

Check validate_hint(const Hint& hint) {
  // Terms that differ only in ASCII case, such as "Jon" and "jon", are refused, since such a
  // spelling would correct nothing but case.
  bool valid = is_valid_term(hint.heard) && is_valid_term(hint.written) &&
               !unicode::ascii_iequals(hint.heard, hint.written) && is_clean_text(hint.context, kMaxContextBytes) &&
               is_clean_text(hint.source_task_id, kMaxSourceIdBytes) &&
               is_clean_text(hint.source_capture_id, kMaxSourceIdBytes) &&
               is_clean_text(hint.source_project_id, kMaxSourceIdBytes) &&
               captures::is_canonical_timestamp(hint.created_at);
  if (!valid) return fail(kInvalidHintMessage);
  return {};
}

Check validate_operation(const SpellingOperation& operation) {
  if (!is_spelling_id(operation.id) || !is_clean_text(operation.op_id, kMaxOpIdBytes)) {
    return fail(kInvalidIdentityMessage);
  }
  // Without a body there are no terms to recompute the id from, so its form is all that can be
  // checked.
  if (!operation.body) return {};
  // The hint goes first because spelling_id accepts any terms; bad terms are thus reported as an
  // invalid hint and not as a mismatch.
  if (auto hint = validate_hint(*operation.body); !hint) return hint;
  if (spelling_id(operation.body->heard, operation.body->written) != operation.id) {
    return fail(kIdentityMismatchMessage);
  }
  return {};
}

Check validate_record(const Record& record) {
  // The fixed op_id "record" satisfies the op_id rule, so an identity failure here comes from the
  // record's id.
  if (auto op = validate_operation(SpellingOperation{"record", record.id, record.body}); !op) return op;
  if (record.seq < 1 || record.seq > kMaxSequence) return fail(kInvalidSequenceMessage);
  return {};
}

// Sequences must rise strictly from the requested cursor, though gaps are fine. Asked from 4 with
// records 5 and 7, `position` goes 4, 5, 7, and the page must then report cursor 7.
Check validate_pull_page(const PullResult& page, std::string_view uid, std::uint64_t cursor) {
  if (page.user_id != uid || page.spellings.size() > kMaxPageRecords) return fail(kForeignPageMessage);
  std::uint64_t position = cursor;
  // The views point into the page's own records, which outlive this set.
  std::set<std::string_view> seen;
  for (const Record& record : page.spellings) {
    if (auto r = validate_record(record); !r) return r;
    if (record.seq <= position || !seen.insert(record.id).second) return fail(kPageStalledMessage);
    position = record.seq;
  }
  // An empty page must repeat the requested cursor and promise nothing more, or a caller would ask
  // for the same page again. The upper limit matters only for an empty page, as a record's
  // sequence has already been held to it.
  if (page.cursor != position || page.cursor > kMaxSequence || (page.spellings.empty() && page.has_more)) {
    return fail(kInvalidCursorMessage);
  }
  return {};
}

Check validate_push_result(const PushResult& answer, std::string_view uid, const SpellingOperation& operation) {
  // The size test also guarantees that front() below has a record to return.
  if (answer.user_id != uid || answer.op_id != operation.op_id || answer.spellings.size() != 1 ||
      answer.cursor > kMaxSequence) {
    return fail(kAckOperationMessage);
  }
  const Record& record = answer.spellings.front();
  if (auto r = validate_record(record); !r) return r;
  // The cursor may run ahead of the record but not lag behind it. A posted body may be answered by
  // a forgotten record, but a posted forget may not come back with a body.
  if (record.id != operation.id || answer.cursor < record.seq || (!operation.body && record.body)) {
    return fail(kAckChangeMessage);
  }
  return {};
}

// ---- JSON ----

json::Value hint_to_value(const Hint& hint) {
  json::Value v = json::Value::object();
  v["heard"] = hint.heard;
  v["written"] = hint.written;
  v["context"] = hint.context;
  v["source_task_id"] = hint.source_task_id;
  v["source_capture_id"] = hint.source_capture_id;
  v["source_project_id"] = hint.source_project_id;
  v["created_at"] = hint.created_at;
  return v;
}

std::string serialize_hint(const Hint& hint) { return json::dump(hint_to_value(hint)); }

// Finds the first unknown key, then reads only the members before it, so that an earlier fault
// wins. With {"heard":1,"extra":2} the wrong type of `heard` is reported; with
// {"heard":"Jon","extra":2} it is the unknown `extra`.
json::Result<Hint> read_hint(const json::Node& node) {
  if (node.is_object()) {
    const auto& members = node.members();
    const auto& fields = hint_fields();
    for (std::size_t m = 0; m < members.size(); ++m) {
      const std::string& key = members[m].first;
      if (std::any_of(fields.begin(), fields.end(), [&](const Field<Hint>& f) { return f.name == key; })) continue;
      // Whatever the reader meets before the unknown key is reported first.
      Node before = Node::object();
      for (std::size_t i = 0; i < m; ++i) {
        before.add_member(members[i].first, members[i].second,
                          i < node.key_ends().size() ? node.key_ends()[i] : json::kNoOffset);
      }
      before.set_end(node.end());
      auto prefix = json::read_record<Hint>(before, fields, kHintShape);
      // Cutting the object short makes fields look missing, so that error is ignored here. The
      // test relies on the reader's exact wording.
      if (!prefix && !prefix.error().message.starts_with("missing field `")) return std::unexpected(prefix.error());
      std::size_t key_end = m < node.key_ends().size() ? node.key_ends()[m] : json::kNoOffset;
      return std::unexpected(json::Error{unknown_field_message(key), key_end});
    }
  }
  // Only known keys get this far; repeated and missing ones are left to the record reader.
  return json::read_record<Hint>(node, hint_fields(), kHintShape);
}

std::expected<Hint, std::string> deserialize_hint(std::string_view text) {
  auto node = json::parse_node(text);
  // Both failure paths format the error against the source text, which is what lets the message
  // give a position.
  if (!node) return std::unexpected(node.error().text(text));
  auto hint = read_hint(*node);
  if (!hint) return std::unexpected(hint.error().text(text));
  return std::move(*hint);
}

}  // namespace vantu::spellings
