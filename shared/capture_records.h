// The transcript-history records exchanged with the sync service's
// /captures endpoints, and their JSON forms.
//
// Writers give every key in the record's own order, an absent value as null.
// The canonical text is the same members with the keys of every object sorted
// by bytes: it is what the history stores and compares, so two equal records
// always store the same text.
//
// Readers are stricter than the other wire records: a record must be a JSON
// object (a body or a record may also be an array of its values in field
// order, the trailing optional ones of a body left off), a key it does not
// know refuses it (except in the service's failure answers, which may grow),
// and so does a repeated key, a null where the value is not optional, or an
// unsigned integer that is negative, fractional, written with an exponent or
// past 64 bits.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/base/json.h"

namespace vantu::captures {

// One line of a capture's outcome as the history shows it.
struct ResultLine {
  std::string tone;  // "ok", "dim" or "signal"
  std::string text;

  bool operator==(const ResultLine&) const = default;
};

// The body of one history record: one capture's transcript, provenance,
// timings and outcome. Equality is field by field, which is how
// acknowledgments are matched with their pending changes.
struct Body {
  std::string transcript;
  std::string created_at;  // canonical timestamp, UTC
  std::string platform;
  std::string input_kind;
  std::optional<std::string> original_transcript;
  std::optional<std::string> summary;
  std::optional<std::string> actions_json;     // a JSON array, as text
  std::optional<std::string> answers_json;     // a JSON array of text pairs, as text
  std::optional<std::string> rule_usage_json;  // a JSON object, as text
  std::optional<std::string> undone_at;
  std::optional<std::string> error_message;
  std::optional<std::uint64_t> stt_ms;
  std::optional<std::uint64_t> llm_ms;
  std::optional<std::uint64_t> total_ms;
  std::vector<ResultLine> result_lines;
  bool had_image = false;
  bool had_screenshot = false;

  bool operator==(const Body&) const = default;
};

// One record change sent to the service.
struct Change {
  std::string id;  // the capture's id
  std::uint64_t expected_revision = 0;  // 0: the service has never stored it
  Body body;

  bool operator==(const Change&) const = default;
};

// One operation of the transcript-history outbox.
struct Mutation {
  std::string op_id;
  std::vector<Change> changes;

  bool operator==(const Mutation&) const = default;
};

// One record as the service holds it.
struct Record {
  std::string id;
  std::uint64_t revision = 0;
  std::uint64_t seq = 0;
  Body body;

  bool operator==(const Record&) const = default;
};

// A pulled page of the account's history (GET /captures).
struct PullResult {
  std::string user_id;
  std::vector<Record> captures;
  std::uint64_t cursor = 0;
  bool has_more = false;

  bool operator==(const PullResult&) const = default;
};

// The answer to a push of one mutation (POST /captures).
struct PushResult {
  std::string user_id;
  std::string op_id;
  std::vector<Record> captures;
  std::uint64_t cursor = 0;

  bool operator==(const PushResult&) const = default;
};

// A request to delete one record at the service (POST /captures/delete).
struct DeleteRequest {
  std::string op_id;
  std::string id;

  bool operator==(const DeleteRequest&) const = default;
};

// The answer to a deletion.
struct DeleteResult {
  std::string user_id;
  std::string op_id;
  std::string id;

  bool operator==(const DeleteResult&) const = default;
};

// A failure of the transcript history: sent by the service inside a Failure,
// and returned by the checks.
struct CaptureError {
  std::string code;     // one lower-case word ("invalid", "account_deleted", ...)
  std::string message;  // a sentence for the user
  std::optional<std::string> id;

  bool operator==(const CaptureError&) const = default;
};

// The body of a failing answer to a pull, push or deletion.
struct Failure {
  std::string user_id;
  CaptureError error;

  bool operator==(const Failure&) const = default;
};

// ---- Values and texts ---------------------------------------------------------
// A record as a JSON value, members in the record's order.

json::Value to_json(const ResultLine& line);
json::Value to_json(const Body& body);
json::Value to_json(const Change& change);
json::Value to_json(const Mutation& mutation);
json::Value to_json(const Record& record);
json::Value to_json(const PullResult& page);
json::Value to_json(const DeleteRequest& request);

// The value with every object's members sorted by key in byte order, at every
// depth; arrays keep their order, other values are unchanged.
json::Value canonical_json(json::Value value);

// The compact JSON text that every writer of the system produces: no white
// space, members in record order, texts escaped only where JSON requires it.
// Writing cannot fail: texts that are not UTF-8 (which no reader lets in)
// have their bad bytes replaced.
std::string json_text(const Body& body);
std::string json_text(const Change& change);
std::string json_text(const Mutation& mutation);
std::string json_text(const Record& record);
std::string json_text(const PullResult& page);
std::string json_text(const DeleteRequest& request);
// The body's JSON text, whose length is its size on the wire.
inline std::string body_json(const Body& body) { return json_text(body); }

// The canonical text: the same members as the JSON text, keys sorted.
std::string canonical_text(const ResultLine& line);
std::string canonical_text(const Body& body);
std::string canonical_text(const Change& change);
std::string canonical_text(const Mutation& mutation);

// ---- Readers -------------------------------------------------------------------
// From a parsed node (nested records, or a value via json::from_value).

json::Result<ResultLine> read_result_line(const json::Node& node);
json::Result<Body> read_body(const json::Node& node);
json::Result<Change> read_change(const json::Node& node);
json::Result<Mutation> read_mutation(const json::Node& node);
json::Result<Record> read_record(const json::Node& node);
json::Result<PullResult> read_pull_result(const json::Node& node);
json::Result<PushResult> read_push_result(const json::Node& node);
json::Result<DeleteResult> read_delete_result(const json::Node& node);
json::Result<CaptureError> read_capture_error(const json::Node& node);
json::Result<Failure> read_failure(const json::Node& node);

// From text: one object, white space around it and nothing else; errors end
// with " at line L column C".
std::expected<Body, std::string> body_from_json(std::string_view text);
std::expected<Change, std::string> change_from_json(std::string_view text);
std::expected<Mutation, std::string> mutation_from_json(std::string_view text);
std::expected<Record, std::string> record_from_json(std::string_view text);
std::expected<PullResult, std::string> pull_result_from_json(std::string_view text);
std::expected<PushResult, std::string> push_result_from_json(std::string_view text);
std::expected<DeleteResult, std::string> delete_result_from_json(std::string_view text);
std::expected<Failure, std::string> failure_from_json(std::string_view text);

}  // namespace vantu::captures
