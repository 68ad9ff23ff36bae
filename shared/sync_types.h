// The records in which rows of shared projects travel to and from the sync
// service, and the limits every stored operation must meet. The service is
// built from this library too, so both ends of the wire check alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shared/base/json.h"

namespace vantu::sync_types {

// The kind of row an operation is about. The enumerator's position is its
// index, which is what code compares; JSON and the store carry its name.
struct Entity {
  enum Kind : std::uint8_t { Project, Folder, Task, TaskLink, Attachment, Comment, Occurrence };
  static constexpr std::size_t kCount = 7;

  Kind kind = Project;

  constexpr Entity() = default;
  constexpr Entity(Kind k) : kind(k) {}  // implicit: an Entity is its kind
  constexpr operator Kind() const { return kind; }

  // The Entity of exactly that name (case-sensitive), or none.
  static std::optional<Entity> from_name(std::string_view name);
  // "project", "folder", "task", "task_link", "attachment", "comment", "occurrence".
  std::string_view name() const;
  std::size_t index() const { return kind; }
};

// One changed row of one shared project, as the outbox keeps it and a push sends it.
struct StoredOp {
  std::string op_id;
  std::string project_id;
  Entity entity;
  std::string entity_id;  // for an occurrence "<task_id>@<slot>"
  json::Value fields = json::Value::object();
  bool deleted = false;
  std::string client_ts;

  bool operator==(const StoredOp&) const = default;
};

// One operation of a pull page: a stored operation with its place in the
// project's log and the account that made it.
struct Op : StoredOp {
  std::uint64_t seq = 0;
  std::string author_id;

  bool operator==(const Op&) const = default;
};

struct PullResult {
  std::vector<Op> ops;
  bool more = false;
  std::vector<std::string> capabilities;

  bool operator==(const PullResult&) const = default;
};

struct PushResult {
  std::vector<std::string> stored;
  std::vector<std::string> duplicates;
  std::uint64_t head = 0;

  bool operator==(const PushResult&) const = default;
};

// ---- Wire limits --------------------------------------------------------------

inline constexpr std::size_t kIdentifierLimit = 256;  // bytes, each of the four identifiers
inline constexpr std::size_t kFieldsLimit = 65536;    // bytes of the compact JSON of "fields"

// Why an operation fails the wire limits. `key` and `length` are set for the
// variants that carry them, `occurrence` for OccurrenceInvalid.
struct OpLimitError {
  enum class Kind {
    OpIdEmpty,
    ProjectIdEmpty,
    EntityIdEmpty,
    ClientTsEmpty,
    IdentifierTooLong,
    FieldsNotObject,
    FieldsTooLarge,
    OccurrenceInvalid,
  };
  Kind kind = Kind::OpIdEmpty;
  std::string_view key;  // IdentifierTooLong: "op_id", "project_id", "entity_id" or "client_ts"
  std::size_t length = 0;
  std::string occurrence;

  bool operator==(const OpLimitError&) const = default;
};

// The one shape check of an operation: the first failure, in a fixed order
// (every emptiness before any length, then fields, then occurrences). Never
// changes the operation.
std::expected<void, OpLimitError> check_wire_limits(const StoredOp& op);
// The sentence for a failed check ("op_id is empty", "client_ts is 257 bytes, limit is 256").
std::string describe_op_error(const OpLimitError& error);

// ---- JSON -----------------------------------------------------------------------
// Writers give every key, in wire order. Readers follow the strict record
// rules: unknown keys skipped, repeated keys refused, no value coerced.

json::Value to_json(Entity entity);
json::Value to_json(const StoredOp& op);
json::Value to_json(const Op& op);
json::Value to_json(const PullResult& page);
json::Value to_json(const PushResult& answer);
// A push body: the compact JSON array of the operations.
std::string push_body(std::span<const StoredOp> ops);

json::Result<Entity> read_entity(const json::Node& node);
json::Result<StoredOp> read_stored_op(const json::Node& node);
json::Result<Op> read_op(const json::Node& node);
json::Result<PullResult> read_pull_result(const json::Node& node);
json::Result<PushResult> read_push_result(const json::Node& node);

// From text: the whole text is one value; errors end with " at line L column C".
std::expected<StoredOp, std::string> stored_op_from_json(std::string_view text);
std::expected<Op, std::string> op_from_json(std::string_view text);
std::expected<PullResult, std::string> pull_result_from_json(std::string_view text);
std::expected<PushResult, std::string> push_result_from_json(std::string_view text);

}  // namespace vantu::sync_types
