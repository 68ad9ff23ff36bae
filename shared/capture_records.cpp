/*
 * Converts the history records to and from JSON. Reading goes from text through json::read_text()
 * to a reader, which hands its field table, shape and key policy to read_object(); the tables name
 * the readers of nested values, so a page leads through its records and bodies down to the result
 * lines. Writing goes through to_json() and json::dump(), with canonical_json() in between when
 * keys must be sorted. The tables and to_json() list the same keys separately and have to change
 * together. Only the form is handled here: ranges, id rules and sizes belong to the checks.
 */
#include "shared/capture_records.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

namespace vantu::captures {

namespace {

using json::Field;
using json::Node;
using json::Presence;

// Refuse makes read_object() stop at the first key that has no field. Skip leaves the keys
// unexamined and hands the node on as it is.
enum class UnknownKeys { Refuse, Skip };
// The history body and record may also come as an array of their values in
// field order, as every other record of the system may.
enum class Forms { ObjectOnly, ObjectOrArray };

// Returns the bare unexpected value, which converts to a Result of any type, so read_object() and
// read_list() can share it. The error is placed at the end of the refused node.
std::unexpected<json::Error> invalid_type(const Node& node, std::string_view expected) {
  return std::unexpected(
      json::Error{fmt::format("invalid type: {}, expected {}", json::describe(node), expected), node.end()});
}

// "unknown field `x`, expected one of `a`, `b`, `c`" (two names: "expected
// `a` or `b`"), naming the key that refused the record and what it may hold.
template <class T>
std::string unknown_field_message(std::string_view key, const std::vector<Field<T>>& fields) {
  std::string expected;
  if (fields.empty()) {
    expected = "there are no fields";
  } else if (fields.size() == 1) {
    expected = fmt::format("expected `{}`", fields[0].name);
  } else if (fields.size() == 2) {
    // A mutation with a key x ends up here: "unknown field `x`, expected `op_id` or `changes`".
    expected = fmt::format("expected `{}` or `{}`", fields[0].name, fields[1].name);
  } else {
    expected = "expected one of ";
    for (std::size_t i = 0; i < fields.size(); ++i) {
      // The comma goes before each name but the first, so none is left over at the end.
      if (i > 0) expected += ", ";
      expected += fmt::format("`{}`", fields[i].name);
    }
  }
  return fmt::format("unknown field `{}`, {}", key, expected);
}

// A record from an object (or, where allowed, an array of its values), by
// the shared record rules. Refused unknown keys are looked for before any
// value is read, so a record that carries one fails on it whatever else is
// wrong with it.
template <class T>
json::Result<T> read_object(const Node& node, const std::vector<Field<T>>& fields, const json::RecordShape& shape,
                            UnknownKeys unknown = UnknownKeys::Refuse, Forms forms = Forms::ObjectOnly) {
  // An array has no keys to examine, so it skips the scan below; its values are matched with the
  // fields by position.
  if (forms == Forms::ObjectOrArray && node.is_array()) return json::read_record<T>(node, fields, shape);
  // An array also ends here when the caller allows objects only. For a change the message then
  // closes with "expected struct Change".
  if (!node.is_object()) return invalid_type(node, shape.struct_name);
  if (unknown == UnknownKeys::Refuse) {
    const auto& members = node.members();
    // Members are taken in the order of the node, so the first unknown key is the one reported
    // when there are several.
    for (std::size_t m = 0; m < members.size(); ++m) {
      const std::string& key = members[m].first;
      // A plain search is enough: the longest table, that of Body, has 17 entries.
      bool known = std::any_of(fields.begin(), fields.end(), [&](const Field<T>& f) { return f.name == key; });
      if (known) continue;
      // key_ends() is matched with members() by index and may be shorter. The test keeps the
      // access in range and falls back to kNoOffset for a key without a recorded position.
      std::size_t key_end = m < node.key_ends().size() ? node.key_ends()[m] : json::kNoOffset;
      return std::unexpected(json::Error{unknown_field_message(key, fields), key_end});
    }
  }
  // The scan has compared names alone. Values and required keys are dealt with from here on.
  return json::read_record<T>(node, fields, shape);
}

template <class T>
json::Result<std::vector<T>> read_list(const Node& node, json::Result<T> (*read_one)(const Node&)) {
  // An empty array passes and gives an empty list. Any other kind of node is refused, null
  // included.
  if (!node.is_array()) return invalid_type(node, "a sequence");
  std::vector<T> out;
  out.reserve(node.elements().size());
  for (const auto& element : node.elements()) {
    auto value = read_one(element);
    // The first bad element ends the whole read: the elements already taken are dropped, and the
    // caller gets the error of that element.
    if (!value) return std::unexpected(std::move(value.error()));
    out.push_back(std::move(*value));
  }
  return out;
}

// These three fix the element reader, which leaves the form that a field table entry needs: a node
// in, a Result out. The readers they name are defined further down and declared in the header.
json::Result<std::vector<ResultLine>> read_result_lines(const Node& node) { return read_list(node, read_result_line); }
json::Result<std::vector<Change>> read_changes(const Node& node) { return read_list(node, read_change); }
json::Result<std::vector<Record>> read_records(const Node& node) { return read_list(node, read_record); }

// ---- Field tables, in the order the records are written ----

constexpr json::RecordShape kResultLineShape{"struct ResultLine", "struct ResultLine with 2 elements"};
// The count is plain text and is not taken from body_fields(), so a new field there means changing
// 17 to 18 by hand. The same holds for the other shapes.
constexpr json::RecordShape kBodyShape{"struct Body", "struct Body with 17 elements"};
constexpr json::RecordShape kChangeShape{"struct Change", "struct Change with 3 elements"};
constexpr json::RecordShape kMutationShape{"struct Mutation", "struct Mutation with 2 elements"};
constexpr json::RecordShape kRecordShape{"struct Record", "struct Record with 4 elements"};
constexpr json::RecordShape kPullResultShape{"struct PullResult", "struct PullResult with 4 elements"};
constexpr json::RecordShape kPushResultShape{"struct PushResult", "struct PushResult with 4 elements"};
constexpr json::RecordShape kDeleteResultShape{"struct DeleteResult", "struct DeleteResult with 3 elements"};
constexpr json::RecordShape kCaptureErrorShape{"struct CaptureError", "struct CaptureError with 3 elements"};
constexpr json::RecordShape kFailureShape{"struct Failure", "struct Failure with 2 elements"};

// The table is built on the first call and shared from then on. Being a local static, it is ready
// for its first use whatever the order in which source files are initialised, and the language
// handles a first use from several threads at once. The tables below work the same way.
const std::vector<Field<ResultLine>>& result_line_fields() {
  static const std::vector<Field<ResultLine>> fields = {
      json::field<ResultLine>("tone", &ResultLine::tone, json::read_string),
      json::field<ResultLine>("text", &ResultLine::text, json::read_string),
  };
  return fields;
}

// The order of the rows is part of the wire form, because a body may come as an array. The four
// required fields stand first, so ["buy milk","2024-05-01T09:30:00Z","linux","voice"] is a
// complete body. A new field belongs at the end and must be optional, or arrays already written
// would be misread or refused.
const std::vector<Field<Body>>& body_fields() {
  static const std::vector<Field<Body>> fields = {
      json::field<Body>("transcript", &Body::transcript, json::read_string),
      json::field<Body>("created_at", &Body::created_at, json::read_string),
      json::field<Body>("platform", &Body::platform, json::read_string),
      json::field<Body>("input_kind", &Body::input_kind, json::read_string),
      json::field<Body>("original_transcript", &Body::original_transcript, json::read_opt_string, Presence::Optional),
      json::field<Body>("summary", &Body::summary, json::read_opt_string, Presence::Optional),
      json::field<Body>("actions_json", &Body::actions_json, json::read_opt_string, Presence::Optional),
      json::field<Body>("answers_json", &Body::answers_json, json::read_opt_string, Presence::Optional),
      json::field<Body>("rule_usage_json", &Body::rule_usage_json, json::read_opt_string, Presence::Optional),
      json::field<Body>("undone_at", &Body::undone_at, json::read_opt_string, Presence::Optional),
      json::field<Body>("error_message", &Body::error_message, json::read_opt_string, Presence::Optional),
      json::field<Body>("stt_ms", &Body::stt_ms, json::read_opt_u64, Presence::Optional),
      json::field<Body>("llm_ms", &Body::llm_ms, json::read_opt_u64, Presence::Optional),
      json::field<Body>("total_ms", &Body::total_ms, json::read_opt_u64, Presence::Optional),
      json::field<Body>("result_lines", &Body::result_lines, read_result_lines, Presence::Optional),
      json::field<Body>("had_image", &Body::had_image, json::read_bool, Presence::Optional),
      json::field<Body>("had_screenshot", &Body::had_screenshot, json::read_bool, Presence::Optional),
  };
  return fields;
}

// The body is read by read_body() and may therefore be an array, even though the change around it
// must be an object. expected_revision is not optional, so a first upload has to write its 0.
const std::vector<Field<Change>>& change_fields() {
  static const std::vector<Field<Change>> fields = {
      json::field<Change>("id", &Change::id, json::read_string),
      json::field<Change>("expected_revision", &Change::expected_revision, json::read_u64),
      json::field<Change>("body", &Change::body, read_body),
  };
  return fields;
}

// An empty list of changes is read without complaint; validate_mutation() is what refuses it.
const std::vector<Field<Mutation>>& mutation_fields() {
  static const std::vector<Field<Mutation>> fields = {
      json::field<Mutation>("op_id", &Mutation::op_id, json::read_string),
      json::field<Mutation>("changes", &Mutation::changes, read_changes),
  };
  return fields;
}

// As an array a record reads id, revision, seq, body, for example ["a",1,11,{...}]. Two neighbours
// are unsigned integers, so exchanging their rows would still read such arrays, with the values
// swapped.
const std::vector<Field<Record>>& record_fields() {
  static const std::vector<Field<Record>> fields = {
      json::field<Record>("id", &Record::id, json::read_string),
      json::field<Record>("revision", &Record::revision, json::read_u64),
      json::field<Record>("seq", &Record::seq, json::read_u64),
      json::field<Record>("body", &Record::body, read_body),
  };
  return fields;
}

// has_more is required: a page without it is refused and not taken for the last one.
const std::vector<Field<PullResult>>& pull_result_fields() {
  static const std::vector<Field<PullResult>> fields = {
      json::field<PullResult>("user_id", &PullResult::user_id, json::read_string),
      json::field<PullResult>("captures", &PullResult::captures, read_records),
      json::field<PullResult>("cursor", &PullResult::cursor, json::read_u64),
      json::field<PullResult>("has_more", &PullResult::has_more, json::read_bool),
  };
  return fields;
}

// captures goes through the same read_records() as in a page, so a rule changed there applies to
// both answers.
const std::vector<Field<PushResult>>& push_result_fields() {
  static const std::vector<Field<PushResult>> fields = {
      json::field<PushResult>("user_id", &PushResult::user_id, json::read_string),
      json::field<PushResult>("op_id", &PushResult::op_id, json::read_string),
      json::field<PushResult>("captures", &PushResult::captures, read_records),
      json::field<PushResult>("cursor", &PushResult::cursor, json::read_u64),
  };
  return fields;
}

// All three are required, as check_delete_result() compares each of them with the user or the
// request.
const std::vector<Field<DeleteResult>>& delete_result_fields() {
  static const std::vector<Field<DeleteResult>> fields = {
      json::field<DeleteResult>("user_id", &DeleteResult::user_id, json::read_string),
      json::field<DeleteResult>("op_id", &DeleteResult::op_id, json::read_string),
      json::field<DeleteResult>("id", &DeleteResult::id, json::read_string),
  };
  return fields;
}

// id alone may be missing, so a failure that concerns no single record can still be read.
const std::vector<Field<CaptureError>>& capture_error_fields() {
  static const std::vector<Field<CaptureError>> fields = {
      json::field<CaptureError>("code", &CaptureError::code, json::read_string),
      json::field<CaptureError>("message", &CaptureError::message, json::read_string),
      json::field<CaptureError>("id", &CaptureError::id, json::read_opt_string, Presence::Optional),
  };
  return fields;
}

const std::vector<Field<Failure>>& failure_fields() {
  static const std::vector<Field<Failure>> fields = {
      json::field<Failure>("user_id", &Failure::user_id, json::read_string),
      json::field<Failure>("error", &Failure::error, read_capture_error),
  };
  return fields;
}

// ---- Writing ----

template <class T>
json::Value optional_value(const std::optional<T>& value) {
  // A default json::Value is null, so an absent value still gets its key. The test is for
  // presence: a time of 0 is written as 0.
  return value ? json::Value(*value) : json::Value();
}

template <class T>
json::Value list_value(const std::vector<T>& items) {
  // Starting from array() makes an empty vector come out as [] and not as null, which read_list()
  // would refuse.
  json::Value out = json::Value::array();
  for (const auto& item : items) out.push_back(to_json(item));
  return out;
}

}  // namespace

// ---- Values ----

json::Value to_json(const ResultLine& line) {
  json::Value out = json::Value::object();
  out["tone"] = line.tone;
  out["text"] = line.text;
  return out;
}

json::Value to_json(const Body& body) {
  // Members are written in the order in which they are first assigned, so this sequence has to
  // follow body_fields(). All 17 keys are written each time; an absent value still costs its key
  // and a null in the size of the body.
  json::Value out = json::Value::object();
  out["transcript"] = body.transcript;
  out["created_at"] = body.created_at;
  out["platform"] = body.platform;
  out["input_kind"] = body.input_kind;
  out["original_transcript"] = optional_value(body.original_transcript);
  out["summary"] = optional_value(body.summary);
  out["actions_json"] = optional_value(body.actions_json);
  out["answers_json"] = optional_value(body.answers_json);
  out["rule_usage_json"] = optional_value(body.rule_usage_json);
  out["undone_at"] = optional_value(body.undone_at);
  out["error_message"] = optional_value(body.error_message);
  out["stt_ms"] = optional_value(body.stt_ms);
  out["llm_ms"] = optional_value(body.llm_ms);
  out["total_ms"] = optional_value(body.total_ms);
  out["result_lines"] = list_value(body.result_lines);
  out["had_image"] = body.had_image;
  out["had_screenshot"] = body.had_screenshot;
  return out;
}

json::Value to_json(const Change& change) {
  json::Value out = json::Value::object();
  out["id"] = change.id;
  out["expected_revision"] = change.expected_revision;
  out["body"] = to_json(change.body);
  return out;
}

json::Value to_json(const Mutation& mutation) {
  json::Value out = json::Value::object();
  out["op_id"] = mutation.op_id;
  out["changes"] = list_value(mutation.changes);
  return out;
}

json::Value to_json(const Record& record) {
  json::Value out = json::Value::object();
  out["id"] = record.id;
  out["revision"] = record.revision;
  out["seq"] = record.seq;
  // With id a, revision 1 and seq 1 the text around the body takes 39 bytes. Longer ids and
  // numbers add to that, so whether a record fits depends on more than its body.
  out["body"] = to_json(record.body);
  return out;
}

json::Value to_json(const PullResult& page) {
  json::Value out = json::Value::object();
  out["user_id"] = page.user_id;
  out["captures"] = list_value(page.captures);
  out["cursor"] = page.cursor;
  out["has_more"] = page.has_more;
  return out;
}

// A deletion request is only written here and its answer only read, so this order has no field
// table to match.
json::Value to_json(const DeleteRequest& request) {
  json::Value out = json::Value::object();
  out["op_id"] = request.op_id;
  out["id"] = request.id;
  return out;
}

// Rebuilds objects from the innermost outwards, calling itself once for each level of nesting.
// Keys are compared as bytes, so capitals come before small letters and no locale plays a part.
json::Value canonical_json(json::Value value) {
  if (value.is_array()) {
    // The order of an array carries meaning and stays. Each element is moved into the call before
    // the result is put back in its place.
    for (auto& element : value) element = canonical_json(std::move(element));
    return value;
  }
  // Null, texts, numbers and booleans have no keys to sort.
  if (!value.is_object()) return value;
  auto& object = value.get_ref<json::Value::object_t&>();
  std::vector<std::pair<std::string, json::Value>> members;
  members.reserve(object.size());
  // Each member is made canonical and moved out into a plain pair that can be sorted. The old
  // object keeps only emptied values and is not used again.
  for (auto& [key, member] : object) members.emplace_back(key, canonical_json(std::move(member)));
  // Keys of a value are unique, so the order is total.
  std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  json::Value out = json::Value::object();
  auto& sorted = out.get_ref<json::Value::object_t&>();
  sorted.reserve(members.size());
  // Appending is enough, because the object keeps its members in the order they were added and the
  // keys are known to be unique.
  for (auto& [key, member] : members) sorted.emplace_back(std::move(key), std::move(member));
  return out;
}

// ---- Texts ----

std::string json_text(const Body& body) { return json::dump(to_json(body)); }
std::string json_text(const Change& change) { return json::dump(to_json(change)); }
std::string json_text(const Mutation& mutation) { return json::dump(to_json(mutation)); }
std::string json_text(const Record& record) { return json::dump(to_json(record)); }
std::string json_text(const PullResult& page) { return json::dump(to_json(page)); }
std::string json_text(const DeleteRequest& request) { return json::dump(to_json(request)); }

// A line written as {"tone":"ok","text":"x"} becomes {"text":"x","tone":"ok"}.
std::string canonical_text(const ResultLine& line) { return json::dump(canonical_json(to_json(line))); }
// actions_json, answers_json and rule_usage_json are strings at this point, so the sort does not
// reach inside them. Two bodies whose rule usage lists the same keys in a different order have
// different canonical texts.
std::string canonical_text(const Body& body) { return json::dump(canonical_json(to_json(body))); }
std::string canonical_text(const Change& change) { return json::dump(canonical_json(to_json(change))); }
std::string canonical_text(const Mutation& mutation) { return json::dump(canonical_json(to_json(mutation))); }

// ---- Readers ----

json::Result<ResultLine> read_result_line(const Node& node) {
  return read_object(node, result_line_fields(), kResultLineShape);
}

json::Result<Body> read_body(const Node& node) {
  // The key policy is spelled out only because the form comes after it in the parameter list;
  // Refuse is the default anyway.
  return read_object(node, body_fields(), kBodyShape, UnknownKeys::Refuse, Forms::ObjectOrArray);
}

json::Result<Change> read_change(const Node& node) { return read_object(node, change_fields(), kChangeShape); }

json::Result<Mutation> read_mutation(const Node& node) { return read_object(node, mutation_fields(), kMutationShape); }

json::Result<Record> read_record(const Node& node) {
  // Takes any unsigned revision and seq, 0 included; validate_record() is what refuses a zero.
  return read_object(node, record_fields(), kRecordShape, UnknownKeys::Refuse, Forms::ObjectOrArray);
}

json::Result<PullResult> read_pull_result(const Node& node) {
  // The page itself must be an object, though each record in it may be an array.
  return read_object(node, pull_result_fields(), kPullResultShape);
}

json::Result<PushResult> read_push_result(const Node& node) {
  return read_object(node, push_result_fields(), kPushResultShape);
}

json::Result<DeleteResult> read_delete_result(const Node& node) {
  return read_object(node, delete_result_fields(), kDeleteResultShape);
}

json::Result<CaptureError> read_capture_error(const Node& node) {
  // Keys added to an error later do not stop it from being read, but code and message must still
  // be there.
  return read_object(node, capture_error_fields(), kCaptureErrorShape, UnknownKeys::Skip);
}

json::Result<Failure> read_failure(const Node& node) {
  // Skipping here covers the keys beside error only. Those inside it are skipped because
  // read_capture_error() asks for that itself, so both calls are needed.
  return read_object(node, failure_fields(), kFailureShape, UnknownKeys::Skip);
}

// The reader is passed as a function and works on the parsed node. The offsets it puts into its
// errors are what the line and column at the end of the message can be worked out from.
std::expected<Body, std::string> body_from_json(std::string_view text) { return json::read_text(text, read_body); }

std::expected<Change, std::string> change_from_json(std::string_view text) {
  return json::read_text(text, read_change);
}

std::expected<Mutation, std::string> mutation_from_json(std::string_view text) {
  return json::read_text(text, read_mutation);
}

std::expected<Record, std::string> record_from_json(std::string_view text) {
  return json::read_text(text, read_record);
}

std::expected<PullResult, std::string> pull_result_from_json(std::string_view text) {
  return json::read_text(text, read_pull_result);
}

std::expected<PushResult, std::string> push_result_from_json(std::string_view text) {
  // Success means a well-formed answer, not a matching one: validate_acknowledgment() still has to
  // compare it with the pending mutation.
  return json::read_text(text, read_push_result);
}

std::expected<DeleteResult, std::string> delete_result_from_json(std::string_view text) {
  return json::read_text(text, read_delete_result);
}

std::expected<Failure, std::string> failure_from_json(std::string_view text) {
  // The text has to be a JSON object with user_id and error, so a failing answer in some other
  // form gives a read error here and no Failure.
  return json::read_text(text, read_failure);
}

}  // namespace vantu::captures
