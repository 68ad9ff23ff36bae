/*
 * Tests entity names, wire limits and the JSON form of sync records. The limit tests start from a
 * valid operation, spoil chosen parts and compare the resulting sentence, which covers
 * check_wire_limits and describe_op_error together. The JSON tests compare exact output text, read
 * written records back, and feed hand-written JSON to the readers to pin down missing, repeated,
 * unknown and mistyped keys. Errors from text are mostly compared by their beginning, which leaves
 * the column open; one test computes the exact column.
 */
#include "shared/sync_types.h"

#include <gtest/gtest.h>

#include <string>

namespace vantu::sync_types {
namespace {

// A valid operation to start from, so a failure comes from what the test changed. The null
// due_date shows that null is accepted as a value inside fields.
StoredOp task_op() {
  StoredOp op;
  op.op_id = "0123456789abcdef0123456789abcdef";
  op.project_id = "01HZPROJECT0000000000000000";
  op.entity = Entity::Task;
  op.entity_id = "01HZTASK000000000000000000";
  op.fields = json::Value::object();
  op.fields["title"] = "Buy milk";
  op.fields["due_date"] = nullptr;
  op.client_ts = "2024-03-05T09:30:00.000Z";
  return op;
}

// Takes the id apart from the fields so that a test can make them disagree. The other identifiers
// remain those of task_op.
StoredOp occurrence_op(std::string entity_id, json::Value fields, bool deleted = false) {
  StoredOp op = task_op();
  op.entity = Entity::Occurrence;
  op.entity_id = std::move(entity_id);
  op.fields = std::move(fields);
  op.deleted = deleted;
  return op;
}

// Folds success and failure into one string, so a single comparison checks both which limit was
// hit and how it is worded.
std::string check(const StoredOp& op) {
  auto result = check_wire_limits(op);
  return result ? "ok" : describe_op_error(result.error());
}

// ---- Entity ----

TEST(Entity, NamesMatchExactlyInIndexOrder) {
  // Spelled out again instead of derived from the code under test, so renaming or reordering an
  // entry there fails here.
  const char* names[] = {"project", "folder", "task", "task_link", "attachment", "comment", "occurrence"};
  for (std::size_t i = 0; i < std::size(names); ++i) {
    auto entity = Entity::from_name(names[i]);
    ASSERT_TRUE(entity) << names[i];
    EXPECT_EQ(entity->index(), i);
    EXPECT_EQ(entity->name(), names[i]);
  }
  EXPECT_EQ(Entity::from_name("task_link"), Entity(Entity::TaskLink));
  // Near misses: other case, a trailing space, a missing underscore and the empty string. None is
  // normalized into a match.
  EXPECT_FALSE(Entity::from_name("Task"));
  EXPECT_FALSE(Entity::from_name("task "));
  EXPECT_FALSE(Entity::from_name("tasklink"));
  EXPECT_FALSE(Entity::from_name(""));
}

// ---- Wire limits ----

TEST(WireLimits, EmptinessOfAllIdentifiersComesBeforeAnyLength) {
  StoredOp op = task_op();
  op.op_id = "";
  op.entity_id = std::string(300, 'e');
  EXPECT_EQ(check(op), "op_id is empty");

  // With two identifiers empty, key order decides: project_id is named, client_ts is not.
  op = task_op();
  op.project_id = "";
  op.client_ts = "";
  EXPECT_EQ(check(op), "project_id is empty");

  // The telling case: op_id is first in key order and too long, client_ts is last and empty.
  // Emptiness still wins, which needs a full pass over all four before any length is looked at.
  op = task_op();
  op.op_id = std::string(300, 'o');
  op.client_ts = "";
  EXPECT_EQ(check(op), "client_ts is empty");

  op = task_op();
  op.entity_id = "";
  EXPECT_EQ(check(op), "entity_id is empty");
}

TEST(WireLimits, IdentifierLengthsCountBytesUpToTheLimit) {
  // Pairs the key expected in the message with the member to overwrite, so the same two boundary
  // checks run for each identifier.
  struct Case {
    const char* key;
    std::string StoredOp::* member;
  };
  const Case cases[] = {{"op_id", &StoredOp::op_id},
                        {"project_id", &StoredOp::project_id},
                        {"entity_id", &StoredOp::entity_id},
                        {"client_ts", &StoredOp::client_ts}};
  for (const auto& c : cases) {
    StoredOp op = task_op();
    op.*c.member = std::string(256, 'x');
    EXPECT_EQ(check(op), "ok") << c.key;
    op.*c.member = std::string(257, 'x');
    EXPECT_EQ(check(op), fmt::format("{} is 257 bytes, limit is 256", c.key));
  }

  // Two-byte characters: 128 of them are 256 bytes, 129 are 258.
  StoredOp op = task_op();
  // Written as escapes, so the bytes do not depend on the encoding of the source. A limit counted
  // in characters would accept 129 of them.
  std::string e_acute = "\xC3\xA9";
  op.entity_id.clear();
  for (int i = 0; i < 128; ++i) op.entity_id += e_acute;
  EXPECT_EQ(check(op), "ok");
  op.entity_id += e_acute;
  EXPECT_EQ(check(op), "entity_id is 258 bytes, limit is 256");

  // The first identifier that is too long is reported, in key order.
  op = task_op();
  // The later key gets the longer value and is set first, yet project_id is reported: neither
  // length nor order of assignment matters.
  op.client_ts = std::string(400, 'c');
  op.project_id = std::string(300, 'p');
  EXPECT_EQ(check(op), "project_id is 300 bytes, limit is 256");
}

TEST(WireLimits, FieldsMustBeAnObject) {
  // One value of each JSON type other than object: null, array, string, number and boolean.
  for (const json::Value& fields : {json::Value(nullptr), json::Value::array(), json::Value("x"), json::Value(3),
                                    json::Value(true)}) {
    StoredOp op = task_op();
    op.fields = fields;
    EXPECT_EQ(check(op), "fields must be a JSON object") << fields.dump();
  }
  StoredOp op = task_op();
  op.fields = json::Value::object();
  EXPECT_EQ(check(op), "ok");

  // Identifier lengths are checked before the fields.
  op.fields = nullptr;
  op.op_id = std::string(257, 'o');
  EXPECT_EQ(check(op), "op_id is 257 bytes, limit is 256");
}

TEST(WireLimits, FieldsSizeIsTheCompactJsonInBytes) {
  // {"a":"..."} is 8 bytes around the string.
  StoredOp op = task_op();
  op.fields = json::Value::object();
  op.fields["a"] = std::string(65536 - 8, 'x');
  // Checks the test's own arithmetic: 65528 + 8 is exactly the limit. If dump added whitespace,
  // this line would fail and explain the next one.
  EXPECT_EQ(json::dump(op.fields).size(), 65536u);
  EXPECT_EQ(check(op), "ok");

  std::string wide;
  for (int i = 0; i < 32764; ++i) wide += "\xC3\xA9";  // 65528 bytes
  wide += "x";
  op.fields["a"] = wide;
  EXPECT_EQ(check(op), "fields is 65537 bytes, limit is 65536");
}

TEST(WireLimits, OccurrenceOperationsAreChecked) {
  // Takes JSON values rather than strings so that cases can pass a number or null. The done_at of
  // null and the extra origin key are both accepted, as the "ok" rows show.
  auto fields = [](json::Value task_id, json::Value slot) {
    json::Value f = json::Value::object();
    f["task_id"] = std::move(task_id);
    f["slot"] = std::move(slot);
    f["done_at"] = nullptr;
    f["origin"] = "voice";
    return f;
  };
  struct Case {
    std::string entity_id;
    json::Value fields;
    const char* expected;
  };
  // Variants of done_at: a number is refused, while a missing key, null and a timestamp string
  // pass. They are built ahead of the table because each changes a finished object.
  json::Value numeric_done = fields("T1", "2024-03-05");
  numeric_done["done_at"] = 5;
  json::Value no_done = fields("T1", "2024-03-05");
  no_done.erase("done_at");
  json::Value done_text = fields("T1", "2024-03-05T09:30");
  done_text["done_at"] = "2024-03-05T10:00:00.000Z";
  // In the rows with a bad slot the id repeats the same task_id and slot, so the slot's form alone
  // can fail. Dates are checked against the calendar: 29 February passes in 2024 and fails in
  // 2023. Then come ids that differ from the fields in task, in slot or in the separator. An empty
  // object lacks both keys and shows that task_id is reported before slot.
  const Case cases[] = {
      {"T1@2024-03-05", fields("T1", "2024-03-05"), "ok"},
      {"T1@2024-03-05T09:30", done_text, "ok"},
      {"T1@2024-03-05", no_done, "ok"},
      {"T1@2024-02-29", fields("T1", "2024-02-29"), "ok"},
      {"T1@2024-03-05", json::Value::object(), "occurrence needs a task_id"},
      {"T1@2024-03-05", fields("", "2024-03-05"), "occurrence needs a task_id"},
      {"T1@2024-03-05", fields(1, "2024-03-05"), "occurrence needs a task_id"},
      {"T1@2024-03-05", fields("T1", nullptr), "occurrence needs a slot"},
      {"T1@2023-02-29", fields("T1", "2023-02-29"), "occurrence slot is not YYYY-MM-DD or YYYY-MM-DDTHH:MM"},
      {"T1@2024-03-05T24:00", fields("T1", "2024-03-05T24:00"),
       "occurrence slot is not YYYY-MM-DD or YYYY-MM-DDTHH:MM"},
      {"T1@2024-03-05T9:30", fields("T1", "2024-03-05T9:30"),
       "occurrence slot is not YYYY-MM-DD or YYYY-MM-DDTHH:MM"},
      {"T1@2024-03-05 09:30", fields("T1", "2024-03-05 09:30"),
       "occurrence slot is not YYYY-MM-DD or YYYY-MM-DDTHH:MM"},
      {"T1@2024-3-05", fields("T1", "2024-3-05"), "occurrence slot is not YYYY-MM-DD or YYYY-MM-DDTHH:MM"},
      {"A@2024-03-05", fields("B", "2024-03-05"), "occurrence id must be <task_id>@<slot>"},
      {"T1@2024-03-05T09:30", fields("T1", "2024-03-05"), "occurrence id must be <task_id>@<slot>"},
      {"T1#2024-03-05", fields("T1", "2024-03-05"), "occurrence id must be <task_id>@<slot>"},
      {"T1@2024-03-05", numeric_done, "occurrence done_at must be a timestamp or null"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(check(occurrence_op(c.entity_id, c.fields)), c.expected) << c.entity_id << " " << c.fields.dump();
}

TEST(WireLimits, DeletedOccurrencesAndOtherEntitiesSkipTheOccurrenceCheck) {
  // This pair differs in the deleted flag alone: the same id and empty fields pass when deleted
  // and fail when not.
  EXPECT_EQ(check(occurrence_op("not-an-occurrence-id", json::Value::object(), true)), "ok");
  EXPECT_EQ(check(occurrence_op("not-an-occurrence-id", json::Value::object(), false)), "occurrence needs a task_id");
  // Built as an occurrence and then relabelled, so an id and fields that would fail as an
  // occurrence pass once the entity is Comment.
  StoredOp comment = occurrence_op("C1", json::Value::object());
  comment.entity = Entity::Comment;
  EXPECT_EQ(check(comment), "ok");
}

// ---- JSON ----

TEST(SyncJson, WritersGiveEveryKeyInWireOrder) {
  StoredOp op = task_op();
  // Compares the whole text, which fixes key order, the absence of whitespace, the null inside
  // fields, and deleted being written even when false.
  EXPECT_EQ(json::dump(to_json(op)),
            R"({"op_id":"0123456789abcdef0123456789abcdef","project_id":"01HZPROJECT0000000000000000",)"
            R"("entity":"task","entity_id":"01HZTASK000000000000000000","fields":{"title":"Buy milk","due_date":null},)"
            R"("deleted":false,"client_ts":"2024-03-05T09:30:00.000Z"})");

  Op pulled;
  // Assigns the seven stored members through the base reference and leaves seq and author_id to be
  // set separately.
  static_cast<StoredOp&>(pulled) = op;
  pulled.entity = Entity::TaskLink;
  pulled.seq = 42;
  pulled.author_id = "uid-1";
  pulled.fields = json::Value::object();
  EXPECT_EQ(json::dump(to_json(pulled)),
            R"({"seq":42,"author_id":"uid-1","op_id":"0123456789abcdef0123456789abcdef",)"
            R"("project_id":"01HZPROJECT0000000000000000","entity":"task_link",)"
            R"("entity_id":"01HZTASK000000000000000000","fields":{},"deleted":false,)"
            R"("client_ts":"2024-03-05T09:30:00.000Z"})");

  // A default page still writes its three keys, with empty lists as [] rather than leaving them
  // out.
  EXPECT_EQ(json::dump(to_json(PullResult{})), R"({"ops":[],"more":false,"capabilities":[]})");
  EXPECT_EQ(json::dump(to_json(PushResult{{"a"}, {"b", "c"}, 7})), R"({"stored":["a"],"duplicates":["b","c"],"head":7})");

  // The second operation differs from the first, so a body that repeated or swapped elements would
  // not match.
  StoredOp ops[] = {op, op};
  ops[1].deleted = true;
  ops[1].fields = json::Value::object();
  EXPECT_EQ(push_body(ops), "[" + json::dump(to_json(ops[0])) + "," + json::dump(to_json(ops[1])) + "]");
  EXPECT_EQ(push_body({}), "[]");
}

TEST(SyncJson, EveryRecordRoundTrips) {
  StoredOp op = task_op();
  // Non-ASCII bytes, quotes and a newline have to survive both escaping by the writer and
  // unescaping by the reader.
  op.fields["details"] = "caf\xC3\xA9 \"quoted\"\n";
  op.fields["estimate_minutes"] = 30;
  // Set to true because false is the default: a reader that ignored the key would otherwise go
  // unnoticed.
  op.deleted = true;
  auto stored = stored_op_from_json(json::dump(to_json(op)));
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_EQ(*stored, op);

  Op a;
  static_cast<StoredOp&>(a) = op;
  // The largest 64-bit unsigned value. Passing it through a double or a signed integer would
  // change it, and the comparison would fail.
  a.seq = 18446744073709551615u;
  a.author_id = "uid-a";
  // A second operation with another entity, id, seq and deleted flag, so the page comparison also
  // covers the order of operations.
  Op b = a;
  b.entity = Entity::Occurrence;
  b.entity_id = "T1@2024-03-05";
  b.seq = 1;
  b.deleted = false;
  auto single = op_from_json(json::dump(to_json(a)));
  ASSERT_TRUE(single) << single.error();
  EXPECT_EQ(*single, a);

  PullResult page{{a, b}, true, {"occurrences", "attachments"}};
  auto pulled = pull_result_from_json(json::dump(to_json(page)));
  ASSERT_TRUE(pulled) << pulled.error();
  EXPECT_EQ(*pulled, page);

  PushResult answer{{"x", "y"}, {"z"}, 12};
  auto pushed = push_result_from_json(json::dump(to_json(answer)));
  ASSERT_TRUE(pushed) << pushed.error();
  EXPECT_EQ(*pushed, answer);

  // The value path reads the same records.
  auto node = json::from_value(to_json(page));
  auto from_value = read_pull_result(node);
  ASSERT_TRUE(from_value) << from_value.error().message;
  EXPECT_EQ(*from_value, page);
}

TEST(SyncJson, StoredOpNeedsEveryKeyButDeleted) {
  // deleted is true here, so when the key is removed a result of false can come only from the
  // default.
  const std::string full =
      R"({"op_id":"o","project_id":"p","entity":"task","entity_id":"e","fields":{"title":"t"},"deleted":true,"client_ts":"c"})";
  // Parses a fresh copy for each call and erases one key, so what remains is valid JSON and the
  // missing key is the sole cause of failure.
  auto without = [&](const std::string& key) {
    json::Value v = json::parse(full).value();
    v.erase(key);
    return json::dump(v);
  };
  for (const char* key : {"op_id", "project_id", "entity", "entity_id", "fields", "client_ts"}) {
    auto op = stored_op_from_json(without(key));
    ASSERT_FALSE(op) << key;
    EXPECT_TRUE(op.error().starts_with(fmt::format("missing field `{}` at line 1 column", key))) << op.error();
  }
  auto op = stored_op_from_json(without("deleted"));
  ASSERT_TRUE(op) << op.error();
  EXPECT_FALSE(op->deleted);
  EXPECT_EQ(op->fields, json::parse(R"({"title":"t"})").value());
}

TEST(SyncJson, UnknownKeysAreSkippedRepeatedOnesRefused) {
  // "Deleted" with a capital is a different key: if it were taken for deleted, its string value
  // would be refused. "seq" belongs to Op, so for a StoredOp it is unknown and its value's type
  // does not matter.
  auto op = stored_op_from_json(
      R"({"extra":{"deep":[1,{"x":null}]},"op_id":"o","project_id":"p","entity":"comment","entity_id":"e",)"
      R"("fields":{},"client_ts":"c","Deleted":"yes","seq":"not read here"})");
  ASSERT_TRUE(op) << op.error();
  EXPECT_EQ(op->entity, Entity::Comment);
  EXPECT_FALSE(op->deleted);

  // Both values are the same, so it is the repetition itself that is refused, not a conflict
  // between values.
  auto twice = stored_op_from_json(
      R"({"op_id":"o","op_id":"o","project_id":"p","entity":"task","entity_id":"e","fields":{},"client_ts":"c"})");
  ASSERT_FALSE(twice);
  EXPECT_TRUE(twice.error().starts_with("duplicate field `op_id`")) << twice.error();

  auto answer = push_result_from_json(R"({"stored":[],"duplicates":[],"head":0,"took_ms":3,"note":null})");
  ASSERT_TRUE(answer) << answer.error();
  // The three known keys hold the default values, so equality with PushResult{} shows that took_ms
  // and note left no trace.
  EXPECT_EQ(*answer, PushResult{});

  auto page = pull_result_from_json(R"({"ops":[],"more":false,"next":5})");
  ASSERT_TRUE(page) << page.error();
}

TEST(SyncJson, ValuesAreNotCoerced) {
  struct Case {
    const char* text;
    const char* error;  // the message before the position
  };
  const Case cases[] = {
      {R"({"op_id":"o","project_id":"p","entity":"Task","entity_id":"e","fields":{},"client_ts":"c"})",
       "unknown variant `Task`, expected one of `project`, `folder`, `task`, `task_link`, `attachment`, "
       "`comment`, `occurrence`"},
      {R"({"op_id":"o","project_id":"p","entity":2,"entity_id":"e","fields":{},"client_ts":"c"})",
       "invalid type: integer `2`, expected variant identifier"},
      {R"({"op_id":1,"project_id":"p","entity":"task","entity_id":"e","fields":{},"client_ts":"c"})",
       "invalid type: integer `1`, expected a string"},
      {R"({"op_id":"o","project_id":"p","entity":"task","entity_id":"e","fields":{},"deleted":1,"client_ts":"c"})",
       "invalid type: integer `1`, expected a boolean"},
      {R"({"op_id":"o","project_id":"p","entity":"task","entity_id":"e","fields":{},"deleted":null,"client_ts":"c"})",
       "invalid type: null, expected a boolean"},
      {"[1]", "invalid type: integer `1`, expected a string"},
      {R"("op")", "invalid type: string \"op\", expected struct StoredOp"},
  };
  for (const auto& c : cases) {
    auto op = stored_op_from_json(c.text);
    ASSERT_FALSE(op) << c.text;
    EXPECT_TRUE(op.error().starts_with(std::string(c.error) + " at line 1 column")) << op.error();
  }
  // fields holds whatever JSON it was given; the wire limits judge it.
  auto op = stored_op_from_json(
      R"({"op_id":"o","project_id":"p","entity":"task","entity_id":"e","fields":[1,2],"client_ts":"c"})");
  // Reading and judging are separate steps: the array is read without error, and the limit check
  // then refuses it.
  ASSERT_TRUE(op) << op.error();
  EXPECT_EQ(check(*op), "fields must be a JSON object");
}

TEST(SyncJson, OpNeedsANonNegativeWholeSeqAndAnAuthor) {
  // Has no braces, so a test can put its own seq and author_id in front and close the object
  // itself.
  const std::string rest =
      R"("op_id":"o","project_id":"p","entity":"task","entity_id":"e","fields":{},"client_ts":"c")";
  auto op = op_from_json(R"({"seq":7,"author_id":"u",)" + rest + "}");
  ASSERT_TRUE(op) << op.error();
  EXPECT_EQ(op->seq, 7u);
  EXPECT_EQ(op->author_id, "u");
  EXPECT_FALSE(op->deleted);

  // 3e1 equals 30 but is still refused: seq must be written as a plain integer. The quoted 7 shows
  // that strings are not converted.
  for (const char* seq : {"-1", "1.5", "3e1", "\"7\"", "null"}) {
    // The doubled braces are fmt's escape for literal ones; the two single pairs take seq and
    // rest.
    auto bad = op_from_json(fmt::format(R"({{"seq":{},"author_id":"u",{}}})", seq, rest));
    EXPECT_FALSE(bad) << seq;
  }
  auto no_seq = op_from_json(R"({"author_id":"u",)" + rest + "}");
  ASSERT_FALSE(no_seq);
  EXPECT_TRUE(no_seq.error().starts_with("missing field `seq`")) << no_seq.error();
  auto no_author = op_from_json(R"({"seq":1,)" + rest + "}");
  ASSERT_FALSE(no_author);
  EXPECT_TRUE(no_author.error().starts_with("missing field `author_id`")) << no_author.error();
}

TEST(SyncJson, OneBadOperationFailsTheWholePage) {
  // The valid operation comes first, so the test shows that it is not kept when the second one
  // fails.
  const std::string good =
      R"({"seq":1,"author_id":"u","op_id":"o1","project_id":"p","entity":"task","entity_id":"e","fields":{},"client_ts":"c"})";
  const std::string no_client_ts =
      R"({"seq":2,"author_id":"u","op_id":"o2","project_id":"p","entity":"task","entity_id":"e","fields":{}})";
  const std::string text = R"({"ops":[)" + good + "," + no_client_ts + R"(],"more":true})";
  auto page = pull_result_from_json(text);
  ASSERT_FALSE(page);
  // The position is just past the operation that lacks the key.
  std::size_t column = std::string_view(R"({"ops":[)").size() + good.size() + 1 + no_client_ts.size();
  EXPECT_EQ(page.error(), fmt::format("missing field `client_ts` at line 1 column {}", column));

  auto unknown_entity = pull_result_from_json(
      R"({"ops":[{"seq":1,"author_id":"u","op_id":"o","project_id":"p","entity":"Task","entity_id":"e",)"
      R"("fields":{},"client_ts":"c"}],"more":false})");
  ASSERT_FALSE(unknown_entity);
  EXPECT_TRUE(unknown_entity.error().starts_with("unknown variant `Task`")) << unknown_entity.error();

  // An empty object is not accepted in place of an empty list.
  auto not_a_list = pull_result_from_json(R"({"ops":{},"more":false})");
  ASSERT_FALSE(not_a_list);
  EXPECT_TRUE(not_a_list.error().starts_with("invalid type: map, expected a sequence")) << not_a_list.error();
}

TEST(SyncJson, PageAndPushAnswerRequiredKeys) {
  auto page = pull_result_from_json(R"({"ops":[],"more":false})");
  ASSERT_TRUE(page) << page.error();
  EXPECT_TRUE(page->ops.empty());
  EXPECT_TRUE(page->capabilities.empty());

  // PullResult has a default for more, but the reader does not fall back on it: a page without the
  // key is an error instead of passing for more = false.
  auto no_more = pull_result_from_json(R"({"ops":[],"capabilities":["x"]})");
  ASSERT_FALSE(no_more);
  EXPECT_TRUE(no_more.error().starts_with("missing field `more`")) << no_more.error();
  auto no_ops = pull_result_from_json(R"({"more":false})");
  ASSERT_FALSE(no_ops);
  EXPECT_TRUE(no_ops.error().starts_with("missing field `ops`")) << no_ops.error();

  for (const char* key : {"stored", "duplicates", "head"}) {
    // Parsed anew in each round because erase changes the value; otherwise later rounds would lack
    // several keys.
    json::Value v = json::parse(R"({"stored":["a"],"duplicates":[],"head":3})").value();
    v.erase(key);
    auto answer = push_result_from_json(json::dump(v));
    ASSERT_FALSE(answer) << key;
    EXPECT_TRUE(answer.error().starts_with(fmt::format("missing field `{}`", key))) << answer.error();
  }
  // head is read as an unsigned number, so -1 is refused rather than wrapped to a huge value.
  auto negative_head = push_result_from_json(R"({"stored":[],"duplicates":[],"head":-1})");
  EXPECT_FALSE(negative_head);
  // The record itself is complete and valid; the "x" after it is what makes the text fail.
  auto trailing = push_result_from_json(R"({"stored":[],"duplicates":[],"head":1} x)");
  EXPECT_FALSE(trailing);
}

}  // namespace
}  // namespace vantu::sync_types
