/*
 * Checks the JSON forms of the capture records: what the writers emit, which unknown, missing,
 * repeated or mistyped input the readers refuse, and how lists fail. Most reads go through a
 * helper that runs the same input as text and as a parsed value and expects the same outcome from
 * both. Error wording is checked on the text route, where messages also carry a position.
 */
#include "app/capture/records/records.h"

#include <gtest/gtest.h>

namespace vantu::pipeline {
namespace {

using prompt::Clarification;
using prompt::ResearchRequest;

TEST(CaptureRecords, WritersKeepKeysAndLeaveOutOnlyGuardValues) {
  auto clarification = record_from_text<Clarification>(R"({"id":"a","question":"Q"})", prompt::read_clarification);
  // Stops here on failure, since the next line dereferences the result.
  ASSERT_TRUE(clarification) << clarification.error();
  // The input had no `options`, yet the writer still emits the key with an empty array.
  EXPECT_EQ(json::dump(to_json(*clarification)), R"({"id":"a","question":"Q","options":[]})");

  // A null reads as absent, so writing the guard again drops the key instead of restoring the
  // null.
  auto guard = record_from_text<Guard>(R"({"guard":"g","before":null})", read_guard);
  ASSERT_TRUE(guard) << guard.error();
  EXPECT_EQ(*guard, (Guard{"g", std::nullopt, std::nullopt}));
  EXPECT_EQ(json::dump(to_json(*guard)), R"({"guard":"g"})");
  EXPECT_EQ(json::dump(to_json(Guard{"g", "b", "a"})), R"({"guard":"g","before":"b","after":"a"})");
  EXPECT_EQ(json::dump(to_json(Guard{"g", std::nullopt, "a"})), R"({"guard":"g","after":"a"})");

  auto research = record_from_text<ResearchRequest>(R"({"question":"Why"})", prompt::read_research_request);
  ASSERT_TRUE(research) << research.error();
  EXPECT_EQ(json::dump(to_json(*research)), R"({"question":"Why","needs":[]})");
  EXPECT_EQ(json::dump(list_to_json(std::vector<captures::ResultLine>{{"ok", "Done"}})),
            R"([{"tone":"ok","text":"Done"}])");
}

// Records read the same from text and from a value tree.
template <class T>
std::expected<T, std::string> read_both(std::string_view text, NodeReader<T> read) {
  auto from_text = record_from_text<T>(text, read);
  // `text` has to be valid JSON even for records meant to be refused, because the parsed value is
  // dereferenced next.
  auto value = json::parse(text);
  EXPECT_TRUE(value) << text;
  auto from_value = record_from_value<T>(*value, read);
  // Only success or failure is compared, not the messages, which differ by the position that the
  // text route adds.
  EXPECT_EQ(from_text.has_value(), from_value.has_value()) << text;
  if (from_text && from_value) {
    EXPECT_EQ(*from_text, *from_value) << text;
  }
  return from_text;
}

TEST(CaptureRecords, LenientRecordsSkipUnknownKeysStrictOnesRefuseThem) {
  EXPECT_TRUE(read_both<Clarification>(R"({"id":"a","x":{"y":[1]},"question":"Q"})", prompt::read_clarification));
  EXPECT_TRUE(read_both<ResearchRequest>(R"({"question":"Q","x":[{}]})", prompt::read_research_request));
  auto pair = read_both<store::AnswerPair>(R"({"id":"a","answer":"yes","extra":null})", read_answer_pair);
  ASSERT_TRUE(pair);
  EXPECT_EQ(*pair, (store::AnswerPair{"a", "yes"}));
  // An empty `answers` list is accepted; the last check of this test shows that leaving the key
  // out is not.
  auto replan = read_both<SpokenReplan>(R"({"transcript":"t","answers":[],"input_kind":"voice","x":1})",
                                        read_spoken_replan);
  ASSERT_TRUE(replan);
  EXPECT_TRUE(replan->answers.empty());

  // `is_guard` selects the reader, because the two readers return different types and cannot share
  // one column.
  struct Case {
    const char* text;
    bool is_guard;
    const char* error_start;
  };
  // The first two rows fail on an unknown key. The last two contain known keys only, so they pass
  // the guard's key check and fail when the fields themselves are read.
  const Case refused[] = {
      {R"({"guard":"g","note":"n"})", true, "unknown field `note`, expected one of `guard`, `before`, `after`"},
      {R"({"tone":"ok","text":"t","extra":1})", false, "unknown field `extra`"},
      {R"({"before":"b"})", true, "missing field `guard`"},
      {R"({"guard":1})", true, "invalid type: integer `1`, expected a string"},
  };
  for (const auto& c : refused) {
    bool failed = c.is_guard ? !read_both<Guard>(c.text, read_guard).has_value()
                             : !read_both<captures::ResultLine>(c.text, captures::read_result_line).has_value();
    EXPECT_TRUE(failed) << c.text;
    // Reads the text again because `failed` kept only the outcome, not the message.
    std::string error = c.is_guard ? record_from_text<Guard>(c.text, read_guard).error()
                                   : record_from_text<captures::ResultLine>(c.text, captures::read_result_line).error();
    // Compares the start only, since the position follows the message.
    EXPECT_TRUE(error.starts_with(c.error_start)) << error;
    // Each input is a single line, so the line number is fixed while the column is left open.
    EXPECT_NE(error.find(" at line 1 column "), std::string::npos) << error;
  }
  // A tone no writer uses passes through.
  auto line = read_both<captures::ResultLine>(R"({"tone":"sparkle","text":"t"})", captures::read_result_line);
  ASSERT_TRUE(line);
  EXPECT_EQ(line->tone, "sparkle");

  // Without "answers" a spoken re-plan is refused.
  EXPECT_FALSE(read_both<SpokenReplan>(R"({"transcript":"t","input_kind":"voice"})", read_spoken_replan));
}

TEST(CaptureRecords, ArrayFormsAndRepeatedKeys) {
  // Two values fill `id` and `question` and leave `options` empty. One value is too few, as
  // `question` is required, and four are more than the three fields.
  auto two = read_both<Clarification>(R"(["a","Q"])", prompt::read_clarification);
  ASSERT_TRUE(two);
  EXPECT_TRUE(two->options.empty());
  EXPECT_FALSE(read_both<Clarification>(R"(["a"])", prompt::read_clarification));
  EXPECT_FALSE(read_both<Clarification>(R"(["a","Q",[],"x"])", prompt::read_clarification));
  // The strict guard takes the array form too, with its last two values left off.
  auto guard = read_both<Guard>(R"(["g"])", read_guard);
  ASSERT_TRUE(guard);
  EXPECT_EQ(*guard, (Guard{"g", std::nullopt, std::nullopt}));

  // Both values are `"a"`, so the refusal is about the repeated key itself and not about
  // conflicting contents.
  auto repeated = record_from_text<Clarification>(R"({"id":"a","id":"a","question":"Q"})", prompt::read_clarification);
  ASSERT_FALSE(repeated);
  EXPECT_TRUE(repeated.error().starts_with("duplicate field `id`")) << repeated.error();
}

TEST(CaptureRecords, OneBadElementFailsTheWholeList) {
  // The first two elements are valid and the third lacks `guard`, so a reader that kept the good
  // part would be caught.
  const char* text = R"([{"guard":"a"},{"guard":"b","after":"x"},{"before":"y"}])";
  auto from_text = list_from_text<Guard>(text, read_guard);
  ASSERT_FALSE(from_text);
  EXPECT_TRUE(from_text.error().starts_with("missing field `guard`")) << from_text.error();
  // The value route must refuse the same list, though its message is not compared.
  EXPECT_FALSE(list_from_value<Guard>(*json::parse(text), read_guard));

  auto pairs = list_from_value<store::AnswerPair>(*json::parse(R"([{"id":"a","answer":"1"},{"id":"b","answer":"2"}])"),
                                                  read_answer_pair);
  ASSERT_TRUE(pairs) << pairs.error();
  EXPECT_EQ(pairs->size(), 2u);
  // The number 1 is not turned into the text `"1"`; it fails the element and with it the list.
  EXPECT_FALSE(list_from_value<store::AnswerPair>(*json::parse(R"([{"id":"a","answer":1}])"), read_answer_pair));
}

}  // namespace
}  // namespace vantu::pipeline
