/*
 * Turns a capture payload into JSON text and back. Both directions rest on one table of keys,
 * whose positions are the field numbers: the writer emits the members in that order, and the
 * reader looks up a key or array position and hands its number to `read_member`, which fills the
 * matching member. The readers pass errors upwards as values, and `parse_pending` turns the first
 * one into a message with its position in the text. Transcription times take a path of their own
 * in both directions because they may exceed 64 bits.
 */
#include "app/capture/records/pending.h"

#include <fmt/format.h>

#include <array>
#include <chrono>
#include <cmath>

#include "app/base/clock.h"
#include "core/rules/snapshot_json.h"

namespace vantu::capture_recovery {

namespace {

using json::Node;
using json::Presence;
using json::Result;

// The position in this table is the field number used by `presence_of`, `read_member` and
// `serialize_pending`, and also the place in the array form. Moving or inserting a key means
// changing all three together, and shifts what older array texts mean.
constexpr std::array<std::string_view, kPendingFieldCount> kKeys = {
    "capture_id",     "created_at",         "account",
    "input_kind",     "recovery_retry",     "transcript",
    "clip_text",      "clip_image_png_b64", "screenshot_jpeg_b64",
    "code_context",   "github_history",     "clarifications",
    "answers",        "stt_ms",             "stt_audio_seconds",
    "stt_cost_usd",   "gen",                "rules_snapshot",
    "notes",          "held_research",      "include_agents",
    "reask_without_agents", "plan_only",    "guards",
    "language",
};

// Required in both forms; "by name" members may be missing from an object but
// hold a place in the array form; the last six may be missing from either.
Presence presence_of(std::size_t i) {
  switch (i) {
    // These are the five optional texts from `clip_text` to `github_history` and the two optional
    // figures after `stt_ms`. In the array form each still needs its place, filled with null when
    // there is no value.
    case 6: case 7: case 8: case 9: case 10: case 14: case 15:
      return Presence::OptionalByName;
    default:
      // With the limit at 19, `notes` (18) is the last required member and `held_research` (19)
      // the first that may be left off the end.
      return i < kPendingRequiredPositions ? Presence::Required : Presence::Optional;
  }
}

// The error carries the end of the offending node, from which the position in the final message is
// worked out.
std::unexpected<json::Error> invalid_type(const Node& node, std::string_view expected) {
  return std::unexpected(
      json::Error{fmt::format("invalid type: {}, expected {}", json::describe(node), expected), node.end()});
}

// ---- Readers of the members' own forms ----

const std::vector<json::Field<AccountStamp>>& account_fields() {
  // Built on the first call and shared afterwards; C++ makes this initialisation happen once even
  // with several threads.
  static const std::vector<json::Field<AccountStamp>> fields = {
      json::field("owner_id", &AccountStamp::owner_uid, json::read_opt_string, Presence::OptionalByName),
      json::field("generation", &AccountStamp::generation, json::read_u64),
  };
  return fields;
}
constexpr json::RecordShape kAccountShape{"struct AccountStamp", "struct AccountStamp with 2 elements"};
// The element counts in these texts are typed by hand and must follow the field tables when a
// member is added.
constexpr json::RecordShape kPendingShape{"struct Pending", "struct Pending with 25 elements"};

Result<AccountStamp> read_account(const Node& node) {
  return json::read_record<AccountStamp>(node, account_fields(), kAccountShape);
}

// An answer is an array of exactly two strings. The length is checked before either element is
// touched, so ["q"] gives "invalid length 1", and the question is read first, so its error wins
// over the answer's.
Result<std::pair<std::string, std::string>> read_answer(const Node& node) {
  if (!node.is_array()) return invalid_type(node, "a tuple of size 2");
  const auto& pair = node.elements();
  if (pair.size() != 2) {
    return std::unexpected(json::Error{fmt::format("invalid length {}, expected a tuple of size 2", pair.size()),
                                       node.end()});
  }
  auto question = json::read_string(pair[0]);
  if (!question) return std::unexpected(std::move(question.error()));
  auto answer = json::read_string(pair[1]);
  if (!answer) return std::unexpected(std::move(answer.error()));
  return std::pair<std::string, std::string>{std::move(*question), std::move(*answer)};
}

Result<std::optional<double>> read_opt_float(const Node& node) {
  switch (node.kind()) {
    case Node::Kind::Null: return std::optional<double>();
    // Whole numbers are accepted for a float member, so 12 reads as 12.0. Integers beyond 2^53 may
    // be rounded by the conversion.
    case Node::Kind::Int: return std::optional<double>(static_cast<double>(node.as_int()));
    case Node::Kind::UInt: return std::optional<double>(static_cast<double>(node.as_uint()));
    case Node::Kind::Float: return std::optional<double>(node.as_float());
    default: return invalid_type(node, "f64");
  }
}

Result<std::optional<prompt::ResearchRequest>> read_opt_research(const Node& node) {
  // Null means no request; anything else must read as a complete request, or its error is passed
  // on.
  if (node.is_null()) return std::optional<prompt::ResearchRequest>();
  auto request = prompt::read_research_request(node);
  if (!request) return std::unexpected(std::move(request.error()));
  return std::optional<prompt::ResearchRequest>(std::move(*request));
}

// A transcription time: a JSON integer of up to 128 bits. The parser turns
// integers past 64 bits into floats, so whole digits are read from the
// source text itself.
Result<SttMillis> read_stt_millis(const Node& node, std::string_view source_text) {
  // Ordinary values end here or on the next line. What remains is a negative integer, refused as
  // an invalid value, or a node that is not an integer.
  if (node.kind() == Node::Kind::Int && node.as_int() >= 0) return static_cast<SttMillis>(node.as_int());
  if (node.kind() == Node::Kind::UInt) return static_cast<SttMillis>(node.as_uint());
  if (node.kind() == Node::Kind::Int) {
    return std::unexpected(json::Error{fmt::format("invalid value: integer `{}`, expected u128", node.as_int()),
                                       node.end()});
  }
  // A float node counts as an integer only if its source is digits throughout:
  // 18446744073709551616 passes, while 1.5 and 1e3 are refused for the point and the letter. The
  // check for empty text is needed because a search in an empty string also returns npos, which
  // would let it through as 0.
  bool whole_digits = node.kind() == Node::Kind::Float && !source_text.empty() &&
                      source_text.find_first_not_of("0123456789") == std::string_view::npos;
  if (!whole_digits) return invalid_type(node, "u128");
  SttMillis value = 0;
  constexpr SttMillis kMax = ~SttMillis{0};
  for (char c : source_text) {
    auto digit = static_cast<SttMillis>(c - '0');
    // Tests for overflow before multiplying, since unsigned arithmetic would wrap silently. The
    // largest value ends in 455: with a last digit of 5 the limit is exactly the digits read so
    // far, so it fits; with a 6 the limit drops by one and the number is refused.
    if (value > (kMax - digit) / 10) {
      return std::unexpected(
          json::Error{fmt::format("invalid value: integer `{}`, expected u128", source_text), node.end()});
    }
    value = value * 10 + digit;
  }
  return value;
}

// Reads member `i` straight from the cursor into `p`.
Result<void> read_member(Pending& p, std::size_t i, json::Cursor& at, std::string_view text) {
  // Parses one value and moves it into the member only if the reader succeeds; on an error the
  // member keeps its default.
  auto set = [&](auto& member, auto reader) {
    return json::read_parsed(at, [&](const Node& node) -> Result<void> {
      auto value = reader(node);
      if (!value) return std::unexpected(std::move(value.error()));
      member = std::move(*value);
      return {};
    });
  };
  // A list read element by element from the text, so its first bad element wins.
  auto set_list = [&]<class E>(std::vector<E>& member, auto reader) -> Result<void> {
    auto list = json::read_list_text<E>(at, reader);
    if (!list) return std::unexpected(std::move(list.error()));
    member = std::move(*list);
    return {};
  };
  // The case numbers are positions in `kKeys`, so the compiler does not notice if the two drift
  // apart, provided the types still fit.
  switch (i) {
    case 0: return set(p.capture_id, json::read_string);
    case 1: return set(p.created_at, json::read_string);
    case 2: return set(p.account, read_account);
    case 3: return set(p.input_kind, json::read_string);
    case 4: return set(p.recovery_retry, json::read_bool);
    case 5: return set(p.transcript, json::read_string);
    case 6: return set(p.clip_text, json::read_opt_string);
    case 7: return set(p.clip_image_png_b64, json::read_opt_string);
    case 8: return set(p.screenshot_jpeg_b64, json::read_opt_string);
    case 9: return set(p.code_context, json::read_opt_string);
    case 10: return set(p.github_history, json::read_opt_string);
    case 11: return set_list(p.clarifications, prompt::read_clarification);
    case 12: return set_list(p.answers, read_answer);
    // This member bypasses `set` because its reader needs the source characters as well as the
    // node. `text` must be the same text the cursor runs over, since the offsets are used to cut
    // from it.
    case 13: {
      std::size_t start = at.offset();
      auto node = at.value();
      if (!node) return std::unexpected(std::move(node.error()));
      std::string_view source = text.substr(start, node->end() - start);
      // The slice may begin with blanks before the number, and these would fail the digits-only
      // test. The min covers a slice of blanks alone, where the search returns npos and
      // remove_prefix would run past the end.
      source.remove_prefix(std::min(source.find_first_not_of(" \t\n\r"), source.size()));
      auto value = read_stt_millis(*node, source);
      if (!value) return std::unexpected(std::move(value.error()));
      p.stt_ms = *value;
      return {};
    }
    case 14: return set(p.stt_audio_seconds, read_opt_float);
    case 15: return set(p.stt_cost_usd, read_opt_float);
    case 16: return set(p.gen, json::read_u64);
    case 17: return set(p.rules_snapshot, rules::read_rule_snapshot);
    case 18: return set(p.notes, json::read_string_list);
    case 19: return set(p.held_research, read_opt_research);
    case 20: return set(p.include_agents, json::read_bool);
    case 21: return set(p.reask_without_agents, json::read_bool);
    case 22: return set(p.plan_only, json::read_bool);
    case 23: return set_list(p.guards, pipeline::read_guard);
    // Stands for field 24. A field added to the table without its own case would end up here and
    // be read into `language`.
    default: return set(p.language, json::read_opt_string);
  }
}

// ---- Writing ----

class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}
  void key(std::string_view name) {
    out_ += first_ ? "\"" : ",\"";
    first_ = false;
    // Key names are copied without escaping, which is enough for the plain identifiers in `kKeys`.
    out_ += name;
    out_ += "\":";
  }
  void value(const json::Value& v) { out_ += json::dump(v); }
  void text(const std::string& s) { value(json::Value(s)); }
  void opt_text(const std::optional<std::string>& s) {
    if (s) {
      text(*s);
    } else {
      out_ += "null";
    }
  }
  void flag(bool b) { out_ += b ? "true" : "false"; }
  void opt_float(const std::optional<double>& d) {
    // JSON has no form for NaN or infinity, so they are written as null and read back as no value.
    if (d && std::isfinite(*d)) {
      out_ += json::float_text(*d);
    } else {
      out_ += "null";
    }
  }
  // Copies text as it stands, so it must already be valid JSON; it is used for the digits of
  // `stt_ms` and `gen`.
  void raw(std::string_view s) { out_ += s; }

 private:
  std::string& out_;
  bool first_ = true;
};

}  // namespace

// Written by hand because std::to_string has no overload for 128-bit integers. Digits come out
// lowest first and are reversed at the end: 120 is gathered as "021". Zero is handled apart, since
// the loop would give an empty string for it.
std::string stt_millis_text(SttMillis value) {
  if (value == 0) return "0";
  std::string digits;
  while (value > 0) {
    digits += static_cast<char>('0' + static_cast<int>(value % 10));
    value /= 10;
  }
  return std::string(digits.rbegin(), digits.rend());
}

std::optional<std::size_t> pending_field_index(std::string_view key) {
  for (std::size_t i = 0; i < kKeys.size(); ++i) {
    if (kKeys[i] == key) return i;
  }
  return std::nullopt;
}

std::expected<std::string, std::string> serialize_pending(const Pending& p) {
  std::string out;
  out.reserve(128);
  out += '{';
  Writer w(out);
  w.key(kKeys[0]); w.text(p.capture_id);
  w.key(kKeys[1]); w.text(p.created_at);
  w.key(kKeys[2]);
  {
    json::Value account = json::Value::object();
    account["owner_id"] = p.account.owner_uid ? json::Value(*p.account.owner_uid) : json::Value(nullptr);
    account["generation"] = p.account.generation;
    w.value(account);
  }
  w.key(kKeys[3]); w.text(p.input_kind);
  w.key(kKeys[4]); w.flag(p.recovery_retry);
  w.key(kKeys[5]); w.text(p.transcript);
  w.key(kKeys[6]); w.opt_text(p.clip_text);
  w.key(kKeys[7]); w.opt_text(p.clip_image_png_b64);
  w.key(kKeys[8]); w.opt_text(p.screenshot_jpeg_b64);
  w.key(kKeys[9]); w.opt_text(p.code_context);
  w.key(kKeys[10]); w.opt_text(p.github_history);
  w.key(kKeys[11]); w.value(pipeline::list_to_json(p.clarifications));
  w.key(kKeys[12]);
  {
    json::Value answers = json::Value::array();
    // Each pair becomes a two-element array, the form `read_answer` expects, for example [["Which
    // list?","Shopping"]].
    for (const auto& [question, answer] : p.answers) answers.push_back(json::Value::array({question, answer}));
    w.value(answers);
  }
  w.key(kKeys[13]); w.raw(stt_millis_text(p.stt_ms));
  w.key(kKeys[14]); w.opt_float(p.stt_audio_seconds);
  w.key(kKeys[15]); w.opt_float(p.stt_cost_usd);
  w.key(kKeys[16]); w.raw(std::to_string(p.gen));
  w.key(kKeys[17]); w.value(rules::serialize_rule_snapshot(p.rules_snapshot));
  w.key(kKeys[18]); w.value(json::Value(p.notes));
  w.key(kKeys[19]); w.value(p.held_research ? pipeline::to_json(*p.held_research) : json::Value(nullptr));
  w.key(kKeys[20]); w.flag(p.include_agents);
  w.key(kKeys[21]); w.flag(p.reask_without_agents);
  w.key(kKeys[22]); w.flag(p.plan_only);
  w.key(kKeys[23]); w.value(pipeline::list_to_json(p.guards));
  w.key(kKeys[24]); w.opt_text(p.language);
  out += '}';
  return out;
}

std::expected<Pending, std::string> parse_pending(std::string_view text) {
  Pending p;
  json::Cursor cursor(text);
  // Members are filled one by one as they are met, so `p` may be half filled when an error occurs;
  // it is then dropped and only the message leaves.
  auto done = json::read_fields_text(
      cursor, kKeys.size(), [](std::size_t i) { return kKeys[i]; }, presence_of,
      [&](std::size_t i, json::Cursor& at) { return read_member(p, i, at, text); }, kPendingShape);
  // Runs only after the object or array was read. Blanks and line breaks may follow it, but any
  // other character is refused as "trailing characters".
  if (done) done = cursor.finish();
  if (!done) return std::unexpected(done.error().text(text));
  // A steady_clock reading has no meaning outside the running system, so it is not restored from
  // the text but taken anew.
  p.started = std::chrono::steady_clock::now();
  return p;
}

Pending clone_pending(const Pending& pending) {
  // Every member is a value type, so the copy shares nothing with `pending`.
  return pending;
}

}  // namespace vantu::capture_recovery

namespace vantu::pipeline {

std::string utc_now_rfc3339(std::chrono::system_clock::time_point now) {
  // Rounding down keeps a time in its own second: 43.9996 s becomes 43.999, not 44. It also limits
  // the fraction to three digits.
  return lib::consent_time_text(std::chrono::floor<std::chrono::milliseconds>(now));
}

}  // namespace vantu::pipeline
