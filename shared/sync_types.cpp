/*
 * Converts sync records between C++ structs and JSON, and checks stored operations against the
 * wire limits. Reading is table driven: a record's node reader and text reader hand the same field
 * list and shape to the json library. A pull page goes through read_ops and read_op, so one bad
 * operation fails the page. Writing adds keys one by one in a fixed order. Reading applies no
 * limits; check_wire_limits is a separate step, and describe_op_error turns its error into a
 * sentence.
 */
#include "shared/sync_types.h"

#include <array>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "shared/occurrences.h"

namespace vantu::sync_types {

namespace {

// Positions must follow Entity::Kind: name() indexes this table by kind and from_name() casts a
// position back, so "task" at 2 stands for Entity::Task. A missing last name would still compile
// and leave an empty view, which from_name("") would then match.
constexpr std::array<std::string_view, Entity::kCount> kEntityNames = {
    "project", "folder", "task", "task_link", "attachment", "comment", "occurrence",
};

OpLimitError limit_error(OpLimitError::Kind kind, std::string_view key = {}, std::size_t length = 0,
                         std::string occurrence = {}) {
  OpLimitError error;
  error.kind = kind;
  // The view is stored without copying its text. The keys check_wire_limits passes are string
  // literals, so an error stays valid after the operation it describes is gone.
  error.key = key;
  error.length = length;
  error.occurrence = std::move(occurrence);
  return error;
}

// ---- Readers ----

json::Result<json::Value> read_any(const json::Node& node) { return json::to_value(node); }

// Stops at the first element that fails and returns that element's error unchanged, with its
// position inside the list. No partial list is returned.
json::Result<std::vector<Op>> read_ops(const json::Node& node) {
  if (!node.is_array())
    return std::unexpected(
        json::Error{fmt::format("invalid type: {}, expected a sequence", json::describe(node)), node.end()});
  std::vector<Op> ops;
  ops.reserve(node.elements().size());
  for (const auto& element : node.elements()) {
    auto op = read_op(element);
    if (!op) return std::unexpected(op.error());
    ops.push_back(std::move(*op));
  }
  return ops;
}

// The seven keys of a stored operation, for StoredOp itself and for Op,
// which carries them at its own level.
template <class T>
void add_stored_op_fields(std::vector<json::Field<T>>& out) {
  using json::Presence;
  // &StoredOp::op_id is a pointer to a member of StoredOp even when T is Op. These typed locals
  // use the implicit conversion from base member to derived member, so json::field<T> gets
  // pointers that belong to T.
  std::string T::* op_id = &StoredOp::op_id;
  std::string T::* project_id = &StoredOp::project_id;
  Entity T::* entity = &StoredOp::entity;
  std::string T::* entity_id = &StoredOp::entity_id;
  json::Value T::* fields = &StoredOp::fields;
  bool T::* deleted = &StoredOp::deleted;
  std::string T::* client_ts = &StoredOp::client_ts;
  // Order matters here, because a record may also be given as an array that is read by position:
  // in [1] the 1 is taken as op_id and refused for not being a string.
  out.push_back(json::field<T>("op_id", op_id, json::read_string));
  out.push_back(json::field<T>("project_id", project_id, json::read_string));
  out.push_back(json::field<T>("entity", entity, read_entity));
  out.push_back(json::field<T>("entity_id", entity_id, json::read_string));
  // Takes any JSON value, even an array or null. That it must be an object is a wire limit, so
  // such an operation reads well and fails in check_wire_limits.
  out.push_back(json::field<T>("fields", fields, read_any));
  // Optional covers absence alone: without the key the struct's default false stays, while an
  // explicit null is refused as not a boolean.
  out.push_back(json::field<T>("deleted", deleted, json::read_bool, Presence::Optional));
  out.push_back(json::field<T>("client_ts", client_ts, json::read_string));
}

// The table is built on the first call and lives until the program ends, so the returned reference
// can be kept. Initialization of a local static is thread-safe.
const std::vector<json::Field<StoredOp>>& stored_op_fields() {
  static const auto fields = [] {
    std::vector<json::Field<StoredOp>> out;
    add_stored_op_fields(out);
    return out;
  }();
  return fields;
}

const std::vector<json::Field<Op>>& op_fields() {
  static const auto fields = [] {
    std::vector<json::Field<Op>> out;
    // These two come before the shared seven, the same order in which to_json writes an Op.
    out.push_back(json::field<Op>("seq", &Op::seq, json::read_u64));
    out.push_back(json::field<Op>("author_id", &Op::author_id, json::read_string));
    add_stored_op_fields(out);
    return out;
  }();
  return fields;
}

const std::vector<json::Field<PullResult>>& pull_result_fields() {
  static const std::vector<json::Field<PullResult>> fields = {
      json::field<PullResult>("ops", &PullResult::ops, read_ops),
      json::field<PullResult>("more", &PullResult::more, json::read_bool),
      json::field<PullResult>("capabilities", &PullResult::capabilities, json::read_string_list,
                              json::Presence::Optional),
  };
  return fields;
}

const std::vector<json::Field<PushResult>>& push_result_fields() {
  static const std::vector<json::Field<PushResult>> fields = {
      json::field<PushResult>("stored", &PushResult::stored, json::read_string_list),
      json::field<PushResult>("duplicates", &PushResult::duplicates, json::read_string_list),
      json::field<PushResult>("head", &PushResult::head, json::read_u64),
  };
  return fields;
}

// The count in the second text is written by hand and includes optional fields: Op has seq and
// author_id plus the seven stored keys, hence 9. A field added to a table needs its count changed
// here too.
constexpr json::RecordShape kStoredOpShape{"struct StoredOp", "struct StoredOp with 7 elements"};
constexpr json::RecordShape kOpShape{"struct Op", "struct Op with 9 elements"};
constexpr json::RecordShape kPullResultShape{"struct PullResult", "struct PullResult with 3 elements"};
constexpr json::RecordShape kPushResultShape{"struct PushResult", "struct PushResult with 3 elements"};

// Adds the keys to an object the caller has already created, after whatever it holds. The order of
// these assignments is the order of the keys in the dumped text.
void write_stored_op_keys(json::Value& out, const StoredOp& op) {
  out["op_id"] = op.op_id;
  out["project_id"] = op.project_id;
  // The name goes out rather than the index; read_entity refuses numbers.
  out["entity"] = to_json(op.entity);
  out["entity_id"] = op.entity_id;
  out["fields"] = op.fields;
  out["deleted"] = op.deleted;
  out["client_ts"] = op.client_ts;
}

}  // namespace

// ---- Entity ----

std::optional<Entity> Entity::from_name(std::string_view name) {
  for (std::size_t i = 0; i < kEntityNames.size(); ++i)
    if (kEntityNames[i] == name) return Entity(static_cast<Kind>(i));
  return std::nullopt;
}

// Indexes without a range check, so kind must be one of the seven enumerators. The returned view
// points at static text.
std::string_view Entity::name() const { return kEntityNames[kind]; }

// ---- Wire limits ----

std::expected<void, OpLimitError> check_wire_limits(const StoredOp& op) {
  using Kind = OpLimitError::Kind;
  // Holds pointers to the operation's own strings to avoid copying them. The order decides which
  // identifier is reported when several fail.
  const std::array<std::pair<std::string_view, const std::string*>, 4> identifiers = {{
      {"op_id", &op.op_id},
      {"project_id", &op.project_id},
      {"entity_id", &op.entity_id},
      {"client_ts", &op.client_ts},
  }};
  // Runs parallel to identifiers: entry i is the error for identifier i, so both lists must change
  // together.
  static constexpr std::array<Kind, 4> kEmpty = {Kind::OpIdEmpty, Kind::ProjectIdEmpty, Kind::EntityIdEmpty,
                                                 Kind::ClientTsEmpty};
  // Emptiness has a loop of its own. In a single loop a 300-byte op_id would be reported before an
  // empty client_ts, breaking the promised order.
  for (std::size_t i = 0; i < identifiers.size(); ++i)
    if (identifiers[i].second->empty()) return std::unexpected(limit_error(kEmpty[i]));
  // The limit is inclusive and size() counts bytes: 256 passes, 257 fails, and 129 two-byte
  // characters make 258 and fail.
  for (const auto& [key, value] : identifiers)
    if (value->size() > kIdentifierLimit)
      return std::unexpected(limit_error(Kind::IdentifierTooLong, key, value->size()));
  if (!op.fields.is_object()) return std::unexpected(limit_error(Kind::FieldsNotObject));
  // Measures the value as dumped again, not the text it was read from, so whitespace in the
  // incoming JSON does not count. This serializes the whole value on each call that gets this far.
  std::size_t fields_length = json::dump(op.fields).size();
  if (fields_length > kFieldsLimit)
    return std::unexpected(limit_error(Kind::FieldsTooLarge, {}, fields_length));
  if (op.entity == Entity::Occurrence) {
    // The deleted flag is passed along because a deleted occurrence may have empty fields and an
    // id of another form. The validator's sentence is carried in the error as it is.
    auto valid = occurrences::validate_occurrence_op(op.entity_id, op.fields, op.deleted);
    if (!valid) return std::unexpected(limit_error(Kind::OccurrenceInvalid, {}, 0, valid.error()));
  }
  return {};
}

std::string describe_op_error(const OpLimitError& error) {
  using Kind = OpLimitError::Kind;
  // With no default case, a compiler can warn when a new Kind lacks a sentence. The return after
  // the switch serves values outside the enumerators.
  switch (error.kind) {
    case Kind::OpIdEmpty: return "op_id is empty";
    case Kind::ProjectIdEmpty: return "project_id is empty";
    case Kind::EntityIdEmpty: return "entity_id is empty";
    case Kind::ClientTsEmpty: return "client_ts is empty";
    case Kind::IdentifierTooLong: return fmt::format("{} is {} bytes, limit is {}", error.key, error.length, kIdentifierLimit);
    case Kind::FieldsNotObject: return "fields must be a JSON object";
    case Kind::FieldsTooLarge: return fmt::format("fields is {} bytes, limit is {}", error.length, kFieldsLimit);
    case Kind::OccurrenceInvalid: return error.occurrence;
  }
  return {};
}

// ---- Writers ----

json::Value to_json(Entity entity) { return std::string(entity.name()); }

json::Value to_json(const StoredOp& op) {
  json::Value out = json::Value::object();
  write_stored_op_keys(out, op);
  return out;
}

json::Value to_json(const Op& op) {
  json::Value out = json::Value::object();
  out["seq"] = op.seq;
  out["author_id"] = op.author_id;
  // Binds to the StoredOp part of the Op. Overloads are chosen by static type, so an Op passed as
  // a StoredOp reference would be written without seq and author_id.
  write_stored_op_keys(out, op);
  return out;
}

json::Value to_json(const PullResult& page) {
  json::Value out = json::Value::object();
  json::Value ops = json::Value::array();
  for (const auto& op : page.ops) ops.push_back(to_json(op));
  out["ops"] = std::move(ops);
  out["more"] = page.more;
  // Written even when empty, although the reader accepts a page without it.
  out["capabilities"] = page.capabilities;
  return out;
}

json::Value to_json(const PushResult& answer) {
  json::Value out = json::Value::object();
  out["stored"] = answer.stored;
  out["duplicates"] = answer.duplicates;
  out["head"] = answer.head;
  return out;
}

// An empty span gives "[]". The operations are written as they are, in the order given, with no
// limit check.
std::string push_body(std::span<const StoredOp> ops) {
  json::Value out = json::Value::array();
  for (const auto& op : ops) out.push_back(to_json(op));
  return json::dump(out);
}

// ---- Readers ----

json::Result<Entity> read_entity(const json::Node& node) {
  // Tells a wrong type from an unknown name: 2 gives "invalid type", "Task" gives "unknown
  // variant".
  if (!node.is_string())
    return std::unexpected(
        json::Error{fmt::format("invalid type: {}, expected variant identifier", json::describe(node)), node.end()});
  if (auto entity = Entity::from_name(node.as_string())) return *entity;
  // The separator closes one backtick and opens the next, and the format string supplies the
  // outermost pair, giving `project`, `folder` and so on.
  return std::unexpected(json::Error{
      fmt::format("unknown variant `{}`, expected one of `{}`", node.as_string(), fmt::join(kEntityNames, "`, `")),
      node.end()});
}

json::Result<StoredOp> read_stored_op(const json::Node& node) {
  return json::read_record<StoredOp>(node, stored_op_fields(), kStoredOpShape);
}

// Also reads the elements of a pull page, so an operation meets the same rules alone and inside a
// page.
json::Result<Op> read_op(const json::Node& node) { return json::read_record<Op>(node, op_fields(), kOpShape); }

json::Result<PullResult> read_pull_result(const json::Node& node) {
  return json::read_record<PullResult>(node, pull_result_fields(), kPullResultShape);
}

json::Result<PushResult> read_push_result(const json::Node& node) {
  return json::read_record<PushResult>(node, push_result_fields(), kPushResultShape);
}

// Uses the same table and shape as read_stored_op, so both accept the same records; here the error
// is one string that already includes the position.
std::expected<StoredOp, std::string> stored_op_from_json(std::string_view text) {
  return json::read_record_text<StoredOp>(text, stored_op_fields(), kStoredOpShape);
}

std::expected<Op, std::string> op_from_json(std::string_view text) {
  return json::read_record_text<Op>(text, op_fields(), kOpShape);
}

std::expected<PullResult, std::string> pull_result_from_json(std::string_view text) {
  return json::read_record_text<PullResult>(text, pull_result_fields(), kPullResultShape);
}

std::expected<PushResult, std::string> push_result_from_json(std::string_view text) {
  return json::read_record_text<PushResult>(text, push_result_fields(), kPushResultShape);
}

}  // namespace vantu::sync_types
