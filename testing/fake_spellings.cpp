/*
 * Keeps learned spellings per account in memory and answers pulls and pushes with a status and
 * JSON text. A push is parsed and validated first, then stored under the next number of its
 * account's sequence; add stores through the same helper without validation. Pulls read the newest
 * record of each spelling back in sequence order, a page at a time. One mutex guards the accounts
 * and the page size.
 */
#include "testing/fake_spellings.h"

#include <algorithm>
#include <charconv>

#include "shared/base/json.h"

namespace vantu::testing {

namespace {

json::Value record_json(const spellings::Record& record) {
  json::Value v = json::Value::object();
  v["seq"] = record.seq;
  v["id"] = record.id;
  v["body"] = record.body ? spellings::hint_to_value(*record.body) : json::Value(nullptr);
  return v;
}

FakeSpellings::Answer refusal(int status, const std::string& uid, std::string_view message) {
  json::Value v = json::Value::object();
  v["user_id"] = uid;
  v["error"] = json::Value{{"code", "invalid_request"}, {"message", std::string(message)}};
  return {status, json::dump(v)};
}

}  // namespace

// The caller holds mutex_. The count rises before use, so an account's first record is 1 and a
// pull after 0 returns everything. Storing a, b, then a again leaves b at 2 and a at 3.
spellings::Record FakeSpellings::store(Account& account, std::string id, std::optional<spellings::Hint> body) {
  spellings::Record record{++account.seq, id, std::move(body)};
  account.by_id[std::move(id)] = record;
  return record;
}

FakeSpellings::Answer FakeSpellings::pull(const std::string& uid, std::string_view after) {
  std::uint64_t cursor = 0;
  // An empty string, "-1", "12x" and a number too large for 64 bits all end in the 400.
  if (auto [end, ec] = std::from_chars(after.data(), after.data() + after.size(), cursor);
      ec != std::errc() || end != after.data() + after.size()) {
    return refusal(400, uid, "after must be a whole number");
  }
  std::lock_guard lock(mutex_);
  std::vector<spellings::Record> newer;
  for (const auto& [id, record] : accounts_[uid].by_id) {
    if (record.seq > cursor) newer.push_back(record);
  }
  // The map runs in id order, so sorting must come before the cut or a page could skip records.
  std::ranges::sort(newer, {}, &spellings::Record::seq);
  const bool has_more = newer.size() > page_size_;
  // With a page size of 2 and records 3, 5 and 9, the first page ends at cursor 5 and the next
  // holds 9.
  if (has_more) newer.resize(page_size_);
  json::Value page = json::Value::object();
  page["user_id"] = uid;
  page["spellings"] = json::Value::array();
  for (const auto& record : newer) page["spellings"].push_back(record_json(record));
  page["has_more"] = has_more;
  // An empty page hands back the caller's own cursor.
  page["cursor"] = newer.empty() ? cursor : newer.back().seq;
  return {200, json::dump(page)};
}

FakeSpellings::Answer FakeSpellings::push(const std::string& uid, std::string_view body) {
  auto value = json::parse(body);
  if (!value || !value->is_object()) return refusal(400, uid, "a spelling operation is needed");
  spellings::SpellingOperation operation;
  const json::Value& v = *value;
  if (!v.contains("op_id") || !v["op_id"].is_string() || !v.contains("id") || !v["id"].is_string()) {
    return refusal(400, uid, "op_id and id are needed");
  }
  operation.op_id = v["op_id"].get<std::string>();
  operation.id = v["id"].get<std::string>();
  // A missing or null body leaves the operation without a hint, and the record then carries null.
  if (v.contains("body") && !v["body"].is_null()) {
    auto hint = spellings::deserialize_hint(json::dump(v["body"]));
    if (!hint) return refusal(400, uid, hint.error());
    operation.body = std::move(*hint);
  }
  // Refusals return before the store, so they use up no sequence number.
  if (auto valid = spellings::validate_operation(operation); !valid) return refusal(400, uid, valid.error().message);
  std::lock_guard lock(mutex_);
  spellings::Record record = store(accounts_[uid], operation.id, operation.body);
  json::Value ack = json::Value::object();
  ack["user_id"] = uid;
  ack["op_id"] = operation.op_id;
  ack["spellings"] = json::Value::array();
  ack["spellings"].push_back(record_json(record));
  ack["cursor"] = record.seq;
  return {200, json::dump(ack)};
}

spellings::Record FakeSpellings::add(const std::string& uid, std::string id, std::optional<spellings::Hint> body) {
  std::lock_guard lock(mutex_);
  return store(accounts_[uid], std::move(id), std::move(body));
}

std::vector<spellings::Record> FakeSpellings::records(const std::string& uid) const {
  std::lock_guard lock(mutex_);
  std::vector<spellings::Record> out;
  if (auto it = accounts_.find(uid); it != accounts_.end()) {
    for (const auto& [id, record] : it->second.by_id) out.push_back(record);
  }
  std::ranges::sort(out, {}, &spellings::Record::seq);
  return out;
}

void FakeSpellings::set_page_size(std::size_t records) {
  std::lock_guard lock(mutex_);
  page_size_ = records;
}

}  // namespace vantu::testing
