/*
 * Pins down how capture records are read from JSON and written back: which fields may be absent,
 * the exact text of read errors, and the two key orders. The tests share a small body text and a
 * fully filled Body. json_text writes keys in field order, canonical_text sorts them at every
 * depth, and both texts must read back to an equal record. Error messages are compared with their
 * column, so editing the base text shifts the expected numbers.
 */
#include "shared/capture_records.h"

#include <algorithm>
#include <functional>
#include <string>

#include <gtest/gtest.h>

namespace vantu::captures {
namespace {

// Holds just the four fields that have no default. The text is 101 characters long, with the
// closing brace at column 101, and many expected error columns below are counted from that.
constexpr std::string_view kMinimalBody =
    R"({"transcript":"buy milk","created_at":"2024-05-01T09:30:00Z","platform":"linux","input_kind":"voice"})";

// Gives each optional field a value, so one that is dropped in writing or reading makes the round
// trip unequal.
Body full_body() {
  Body body;
  body.transcript = "call \"Ana\" about C:\\temp";
  body.created_at = "2024-05-01T09:30:00Z";
  body.platform = "linux";
  body.input_kind = "typed";
  body.original_transcript = "call anna";
  body.summary = "Added a task";
  body.actions_json = R"([{"type":"create_task","title":"Call Ana"}])";
  body.answers_json = R"([["Which Ana?","Ana from work"]])";
  body.rule_usage_json = R"({"rules":[]})";
  body.undone_at = "2024-05-01T10:00:00Z";
  // Present but empty, which must stay distinct from an absent message: this is written as "" and
  // not as null.
  body.error_message = "";
  body.stt_ms = 120;
  body.llm_ms = 900;
  body.total_ms = 1100;
  body.result_lines = {{"ok", "Added Call Ana"}, {"dim", "Nothing else"}};
  body.had_image = true;
  body.had_screenshot = false;
  return body;
}

// The second change lacks a summary and result lines, so one mutation text carries filled values
// as well as the null and [] forms.
Mutation two_change_mutation() {
  Body second = full_body();
  second.summary.reset();
  second.result_lines.clear();
  return Mutation{"01HZOP", {{"01HZA", 0, full_body()}, {"01HZB", 3, second}}};
}

// Folds both outcomes into one string, so a table row can expect either "ok" or an exact error
// message.
std::string body_error(std::string_view text) {
  auto body = body_from_json(text);
  return body ? "ok" : body.error();
}

TEST(CaptureBodyJson, MinimalBodyReadsWithDefaultsAndWritesAllKeys) {
  auto body = body_from_json(kMinimalBody);
  ASSERT_TRUE(body) << body.error();
  EXPECT_EQ(body->transcript, "buy milk");
  EXPECT_EQ(body->input_kind, "voice");
  // Each optional is tested for presence, not content, so a field that came back as an empty
  // string would fail here.
  EXPECT_FALSE(body->original_transcript || body->summary || body->actions_json || body->answers_json ||
               body->rule_usage_json || body->undone_at || body->error_message);
  EXPECT_FALSE(body->stt_ms || body->llm_ms || body->total_ms);
  EXPECT_TRUE(body->result_lines.empty());
  EXPECT_FALSE(body->had_image);
  EXPECT_FALSE(body->had_screenshot);

  EXPECT_EQ(json_text(*body),
            R"({"transcript":"buy milk","created_at":"2024-05-01T09:30:00Z","platform":"linux","input_kind":"voice",)"
            R"("original_transcript":null,"summary":null,"actions_json":null,"answers_json":null,)"
            R"("rule_usage_json":null,"undone_at":null,"error_message":null,"stt_ms":null,"llm_ms":null,)"
            R"("total_ms":null,"result_lines":[],"had_image":false,"had_screenshot":false})");
  // The same 17 keys sorted by name: actions_json comes first, and transcript, the first key
  // above, is now second to last.
  EXPECT_EQ(canonical_text(*body),
            R"({"actions_json":null,"answers_json":null,"created_at":"2024-05-01T09:30:00Z","error_message":null,)"
            R"("had_image":false,"had_screenshot":false,"input_kind":"voice","llm_ms":null,)"
            R"("original_transcript":null,"platform":"linux","result_lines":[],"rule_usage_json":null,)"
            R"("stt_ms":null,"summary":null,"total_ms":null,"transcript":"buy milk","undone_at":null})");
}

TEST(CaptureBodyJson, FullBodyRoundTripsThroughBothTexts) {
  Body body = full_body();
  EXPECT_EQ(body_from_json(json_text(body)), body);
  EXPECT_EQ(body_from_json(canonical_text(body)), body);
  EXPECT_EQ(body_json(body), json_text(body));
  // A result line in canonical order has its text first.
  EXPECT_NE(canonical_text(body).find(R"("result_lines":[{"text":"Added Call Ana","tone":"ok"})"), std::string::npos);
}

TEST(CaptureBodyJson, ReadingRules) {
  // Puts extra just before the closing brace, so it must begin with a comma, which lands at column
  // 101. For ,"stt_ms":-1 the number then fills columns 111 and 112, and the error names 112.
  auto with = [](std::string_view extra) {
    std::string text(kMinimalBody);
    text.insert(text.size() - 1, extra);
    return text;
  };
  struct Case {
    std::string text;
    std::string error;  // "ok" when the body reads
  };
  // A wrong value is reported at its last character, an unknown or repeated key at the end of that
  // key, and a missing field at the closing brace of its object. 18446744073709551615 is the
  // largest u64; one more is read as floating point and refused, as are 1.5 and 1e3. The array
  // form needs the first four values, may leave out the rest and may not go beyond 17.
  const Case cases[] = {
      {R"({"transcript":"a","created_at":"x","input_kind":"voice"})", "missing field `platform` at line 1 column 56"},
      {with(R"(,"summary":null)"), "ok"},
      {with(R"(,"stt_ms":null)"), "ok"},
      {with(R"(,"stt_ms":18446744073709551615)"), "ok"},
      {with(R"(,"stt_ms":0)"), "ok"},
      {with(R"(,"stt_ms":-1)"), "invalid value: integer `-1`, expected u64 at line 1 column 112"},
      {with(R"(,"stt_ms":1.5)"), "invalid type: floating point `1.5`, expected u64 at line 1 column 113"},
      {with(R"(,"stt_ms":1e3)"), "invalid type: floating point `1000.0`, expected u64 at line 1 column 113"},
      {with(R"(,"stt_ms":18446744073709551616)"),
       "invalid type: floating point `18446744073709552000.0`, expected u64 at line 1 column 130"},
      {with(R"(,"stt_ms":"5")"), "invalid type: string \"5\", expected u64 at line 1 column 113"},
      {with(R"(,"result_lines":null)"), "invalid type: null, expected a sequence at line 1 column 120"},
      {with(R"(,"had_image":null)"), "invalid type: null, expected a boolean at line 1 column 117"},
      {R"({"transcript":null,"created_at":"x","platform":"p","input_kind":"k"})",
       "invalid type: null, expected a string at line 1 column 18"},
      {with(R"(,"result_lines":[{"tone":"ok"}])"), "missing field `text` at line 1 column 130"},
      {with(R"(,"summary":"a","summary":"b")"), "duplicate field `summary` at line 1 column 124"},
      {with(R"(,"Summary":"a")"),
       "unknown field `Summary`, expected one of `transcript`, `created_at`, `platform`, `input_kind`, "
       "`original_transcript`, `summary`, `actions_json`, `answers_json`, `rule_usage_json`, `undone_at`, "
       "`error_message`, `stt_ms`, `llm_ms`, `total_ms`, `result_lines`, `had_image`, `had_screenshot` "
       "at line 1 column 110"},
      {with(R"(,"result_lines":[{"tone":"ok","text":"t","color":1}])"),
       "unknown field `color`, expected `tone` or `text` at line 1 column 148"},
      {std::string(kMinimalBody) + " \n\t", "ok"},
      {std::string(kMinimalBody) + "{}", "trailing characters at line 1 column 102"},
      {std::string(kMinimalBody) + " x", "trailing characters at line 1 column 103"},
      {R"(["a","2024-05-01T09:30:00Z","linux","voice"])", "ok"},
      {R"(["a","2024-05-01T09:30:00Z","linux"])", "invalid length 3, expected struct Body with 17 elements at line 1 column 36"},
      {R"(["a","2024-05-01T09:30:00Z","linux","voice",null,null,null,null,null,null,null,null,null,null,[],false,false,1])",
       "invalid length 18, expected 17 elements in sequence at line 1 column 111"},
      {R"(["a","2024-05-01T09:30:00Z","linux",5])", "invalid type: integer `5`, expected a string at line 1 column 37"},
      {"null", "invalid type: null, expected struct Body at line 1 column 4"},
  };
  for (const auto& c : cases) EXPECT_EQ(body_error(c.text), c.error) << c.text;
}

TEST(CaptureBodyJson, NullOptionalReadsAsAbsent) {
  std::string text(kMinimalBody);
  text.insert(text.size() - 1, R"(,"summary":null,"stt_ms":null,"result_lines":[],"had_image":false)");
  // Null for an optional, [] for the lines and false for a flag equal leaving the key out. Null
  // for the lines or a flag is an error, as ReadingRules shows.
  EXPECT_EQ(body_from_json(text), body_from_json(kMinimalBody));
}

// The array form holds the values in field order, read by the same rules:
// the full array and the object of the same body are one body.
TEST(CaptureBodyJson, ArrayOfValuesReadsLikeTheObject) {
  Body body = full_body();
  json::Value object = to_json(body);
  json::Value values = json::Value::array();
  // Only the values are kept, so position alone tells the fields apart. This leans on items()
  // yielding field order: sorted keys would put the actions_json text where transcript is read.
  for (const auto& [key, value] : object.items()) values.push_back(value);
  auto read = body_from_json(json::dump(values));
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, body);

  std::string record = R"(["a",3,7,)" + json::dump(values) + "]";
  auto as_array = record_from_json(record);
  ASSERT_TRUE(as_array) << as_array.error();
  EXPECT_EQ(*as_array, (Record{"a", 3, 7, body}));
  // The body can't be left off, and a revision given as the string "3" is refused although the
  // four-value body beside it would read.
  EXPECT_FALSE(record_from_json(R"(["a",3,7])"));
  EXPECT_FALSE(record_from_json(R"(["a","3",7,["t","c","p","k"]])"));
}

TEST(CaptureBodyJson, TextsAreEscapedOnlyWhereJsonRequires) {
  Body body = *body_from_json(kMinimalBody);
  // A \x escape takes in every hex digit after it, so g, h and k also serve to end the escapes; a
  // letter from a to f there would change the byte.
  body.transcript = "a\tb\nc\rd\be\ff\x01g\x1fh\"i\\j\x7fk/é😀";
  body.summary = "either/or";
  std::string text = canonical_text(body);
  EXPECT_NE(text.find(R"("transcript":"a\tb\nc\rd\be\ff\u0001g\u001fh\"i\\j)"
                      "\x7f"
                      R"(k/é😀")"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(R"("summary":"either/or")"), std::string::npos);
  EXPECT_EQ(body_from_json(text), body);
}

TEST(CaptureRecordsJson, ChangeNeedsItsExpectedRevision) {
  std::string body(kMinimalBody);
  EXPECT_EQ(change_from_json(R"({"id":"c1","expected_revision":0,"body":)" + body + "}"),
            (Change{"c1", 0, *body_from_json(body)}));
  auto missing = change_from_json(R"({"id":"c1","body":)" + body + "}");
  ASSERT_FALSE(missing);
  // The text is 18 characters up to the body, then 101 of body, so the closing brace, where the
  // missing field is reported, is column 120.
  EXPECT_EQ(missing.error(), "missing field `expected_revision` at line 1 column 120");
  auto null = change_from_json(R"({"id":"c1","expected_revision":null,"body":)" + body + "}");
  ASSERT_FALSE(null);
  EXPECT_EQ(null.error(), "invalid type: null, expected u64 at line 1 column 35");
}

TEST(CaptureRecordsJson, MutationTextsDifferOnlyInOrder) {
  Mutation mutation = two_change_mutation();
  std::string text = json_text(mutation);
  std::string canonical = canonical_text(mutation);
  EXPECT_EQ(text.size(), canonical.size());
  EXPECT_NE(text, canonical);
  // Sorting the characters takes the order out of the comparison. Equal results mean both texts
  // hold the same bytes, with no space, key or escape added or lost.
  std::string sorted_text = text, sorted_canonical = canonical;
  std::sort(sorted_text.begin(), sorted_text.end());
  std::sort(sorted_canonical.begin(), sorted_canonical.end());
  EXPECT_EQ(sorted_text, sorted_canonical);
  EXPECT_TRUE(text.starts_with(R"({"op_id":"01HZOP","changes":[{"id":"01HZA","expected_revision":0,"body":{)"));
  // Sorting reaches nested objects, so body comes before expected_revision and id. The changes
  // keep their list order, and 01HZB with revision 3 is still last.
  EXPECT_TRUE(canonical.starts_with(R"({"changes":[{"body":{"actions_json":)"));
  EXPECT_TRUE(canonical.ends_with(R"(},"expected_revision":3,"id":"01HZB"}],"op_id":"01HZOP"})"));
  EXPECT_EQ(mutation_from_json(text), mutation);
  EXPECT_EQ(mutation_from_json(canonical), mutation);
  // An empty list of changes is a readable mutation, but null does not stand for an empty list.
  EXPECT_EQ(mutation_from_json(R"({"op_id":"x","changes":[]})"), (Mutation{"x", {}}));
  EXPECT_FALSE(mutation_from_json(R"({"op_id":"x","changes":null})"));
}

TEST(CaptureRecordsJson, CanonicalJsonSortsEveryDepthByBytes) {
  auto value = json::parse(R"({"b":1,"a":[{"z":1,"y":{"é":1,"e":2,"E":3}}],"B":null,"":true})");
  ASSERT_TRUE(value);
  // By bytes the empty key comes first, capitals come before small letters (B is 0x42, a is 0x61),
  // and é follows e because its UTF-8 form starts with 0xC3.
  EXPECT_EQ(json::dump(canonical_json(*value)), R"({"":true,"B":null,"a":[{"y":{"E":3,"e":2,"é":1},"z":1}],"b":1})");
  EXPECT_EQ(json::dump(canonical_json(json::Value("x"))), R"("x")");
}

TEST(CaptureRecordsJson, ServiceAnswersRead) {
  std::string body(kMinimalBody);
  std::string record = R"({"id":"01HZA","revision":2,"seq":7,"body":)" + body + "}";
  auto page = pull_result_from_json(R"({"user_id":"u1","captures":[)" + record + R"(],"cursor":7,"has_more":false})");
  ASSERT_TRUE(page) << page.error();
  EXPECT_EQ(*page, (PullResult{"u1", {Record{"01HZA", 2, 7, *body_from_json(body)}}, 7, false}));
  EXPECT_EQ(pull_result_from_json(json_text(*page)), page);

  auto push = push_result_from_json(R"({"user_id":"u1","op_id":"op","captures":[)" + record + R"(],"cursor":9})");
  ASSERT_TRUE(push) << push.error();
  EXPECT_EQ(push->captures.size(), 1u);
  EXPECT_EQ(push->cursor, 9u);

  EXPECT_EQ(delete_result_from_json(R"({"user_id":"u1","op_id":"op","id":"01HZA"})"),
            (DeleteResult{"u1", "op", "01HZA"}));
  EXPECT_FALSE(delete_result_from_json(R"({"user_id":"u1","op_id":"op"})"));
  EXPECT_EQ(json_text(DeleteRequest{"op", "01HZA"}), R"({"op_id":"op","id":"01HZA"})");
}

TEST(CaptureRecordsJson, ExtraKeysRefuseEveryRecordButFailures) {
  std::string body(kMinimalBody);
  // Drops the closing brace and adds an unknown key in its place, giving a body that is refused
  // only because of x.
  std::string extra_body = body.substr(0, body.size() - 1) + R"(,"x":1})";
  std::string record = R"({"id":"a","revision":1,"seq":1,"body":)" + body + "}";
  // The readers return different types, so each is wrapped to answer only whether the read
  // succeeded. Two rows hide the extra key in a nested body, inside a mutation and inside a page.
  const std::pair<std::string, std::function<bool(const std::string&)>> cases[] = {
      {extra_body, [](const std::string& t) { return body_from_json(t).has_value(); }},
      {R"({"id":"a","expected_revision":0,"body":)" + body + R"(,"x":1})",
       [](const std::string& t) { return change_from_json(t).has_value(); }},
      {R"({"op_id":"o","changes":[],"x":1})", [](const std::string& t) { return mutation_from_json(t).has_value(); }},
      {R"({"op_id":"o","changes":[{"id":"a","expected_revision":0,"body":)" + extra_body + "}]}",
       [](const std::string& t) { return mutation_from_json(t).has_value(); }},
      {R"({"id":"a","revision":1,"seq":1,"body":)" + body + R"(,"x":1})",
       [](const std::string& t) { return record_from_json(t).has_value(); }},
      {R"({"user_id":"u","captures":[],"cursor":0,"has_more":false,"x":1})",
       [](const std::string& t) { return pull_result_from_json(t).has_value(); }},
      {R"({"user_id":"u","captures":[{"id":"a","revision":1,"seq":1,"body":)" + extra_body +
           R"(}],"cursor":1,"has_more":false})",
       [](const std::string& t) { return pull_result_from_json(t).has_value(); }},
      {R"({"user_id":"u","op_id":"o","captures":[],"cursor":0,"x":1})",
       [](const std::string& t) { return push_result_from_json(t).has_value(); }},
      {R"({"user_id":"u","op_id":"o","id":"a","x":1})",
       [](const std::string& t) { return delete_result_from_json(t).has_value(); }},
  };
  for (const auto& [text, reads] : cases) EXPECT_FALSE(reads(text)) << text;
  EXPECT_TRUE(record_from_json(record));

  // Failures are lenient at both levels: retry inside error and trace beside it are skipped, and
  // an absent id reads as nullopt.
  auto failure = failure_from_json(
      R"({"user_id":"u","error":{"code":"account_deleted","message":"Gone.","retry":false},"trace":"t"})");
  ASSERT_TRUE(failure) << failure.error();
  EXPECT_EQ(*failure, (Failure{"u", CaptureError{"account_deleted", "Gone.", std::nullopt}}));
  auto with_id = failure_from_json(R"({"user_id":"u","error":{"code":"invalid","message":"M.","id":"a"}})");
  ASSERT_TRUE(with_id);
  EXPECT_EQ(with_id->error.id, "a");
  EXPECT_FALSE(failure_from_json(R"({"user_id":"u","error":{"code":"invalid"}})"));
  EXPECT_FALSE(failure_from_json(R"({"user_id":"u","error":null})"));
}

TEST(CaptureRecordsJson, ReadsFromValuesWithoutPosition) {
  auto value = json::parse(R"({"tone":"ok","text":"t","extra":1})");
  ASSERT_TRUE(value);
  auto line = read_result_line(json::from_value(*value));
  ASSERT_FALSE(line);
  EXPECT_EQ(line.error().text(""), "unknown field `extra`, expected `tone` or `text`");
}

}  // namespace
}  // namespace vantu::captures
