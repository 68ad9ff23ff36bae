#include "core/prompt/answer.h"

#include <gtest/gtest.h>

namespace vantu::prompt {
namespace {

constexpr const char* kEmptyAnswer = "The AI returned an empty answer. Say it again and it will usually go through.";

std::string error_of(std::string_view text) {
  auto parsed = parse_llm_response(text);
  return parsed ? "(parsed)" : parsed.error();
}

TEST(ParseLlmResponse, UnwrapsFencesAndWhiteSpace) {
  for (const char* text : {"{\"summary\":\"s\"}", "  \n{\"summary\":\"s\"}\u3000", "```json\n{\"summary\":\"s\"}\n```",
                           "```\n{\"summary\":\"s\"}\n```", "```json\n{\"summary\":\"s\"}\n```\n\n\n",
                           "```json{\"summary\":\"s\"}``````", "```json\n{\"summary\":\"s\"}"}) {
    auto parsed = parse_llm_response(text);
    ASSERT_TRUE(parsed) << text << ": " << parsed.error();
    EXPECT_EQ(parsed->summary, "s") << text;
  }
  // Only an opening fence makes closing marks go; other info strings stay.
  EXPECT_EQ(error_of("{\"summary\":\"s\"}```"), "trailing characters at line 1 column 16");
  EXPECT_EQ(error_of("```JSON\n{}\n```"), "expected value at line 1 column 1");
  EXPECT_EQ(error_of("```jsonc\n{}\n```"), "expected value at line 1 column 1");
}

TEST(ParseLlmResponse, EmptyObjectHasEveryDefault) {
  auto parsed = parse_llm_response("{}");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(*parsed, LlmResponse{});
  EXPECT_FALSE(parsed->question);
  EXPECT_EQ(parsed->used_rule_ids, std::nullopt);
}

TEST(ParseLlmResponse, ReaderErrorsCarryTheirPosition) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {" \n\t ", "EOF while parsing a value at line 1 column 0"},
      {"Sure! {}", "expected value at line 1 column 1"},
      {"{\"summary\":\"s\"} thanks", "trailing characters at line 1 column 17"},
      {"\"text\"", "invalid type: string \"text\", expected struct LlmResponse at line 1 column 6"},
      {"{\"summary\":\"a\",\"summary\":\"b\"}", "duplicate field `summary` at line 1 column 24"},
      {"{\n  \"summary\": 1\n}", "invalid type: integer `1`, expected a string at line 2 column 14"},
      {"\uFEFF{}", "expected value at line 1 column 1"},
      // Text that is no one JSON value is read from the front: an unreadable
      // action ahead of the syntax fault is what is reported.
      {"```json\n{\"actions\":[{\"type\":\"complete_task\"},{\"type\":\"complete_task\",}]}\n```",
       "missing field `task_id` at line 1 column 36"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.error) << c.text;
}

TEST(ParseLlmResponse, EnvelopeObjects) {
  auto inner = parse_llm_response(R"({"type":"message","content":{"summary":"inner","summary":"last"}})");
  ASSERT_TRUE(inner) << inner.error();
  EXPECT_EQ(inner->summary, "last");  // a value tree keeps the last of repeated keys

  auto outer = parse_llm_response(R"({"summary":"outer","content":{"summary":"inner"}})");
  ASSERT_TRUE(outer);
  EXPECT_EQ(outer->summary, "outer");

  // Only one level is unwrapped; the inner envelope's keys are unknown keys.
  auto nested = parse_llm_response(R"({"type":"a","content":{"type":"b","content":{"summary":"x"}}})");
  ASSERT_TRUE(nested);
  EXPECT_EQ(*nested, LlmResponse{});

  for (const char* text : {R"({"type":"create_task","project":"Home","title":"Milk"})", R"({"type":"x","content":"y"})",
                           R"({"type":null})", R"({"type":"x","content":[{"summary":"s"}]})"}) {
    EXPECT_EQ(error_of(text), kEmptyAnswer) << text;
  }
  // Objects that are no answer and no envelope are read as they are.
  for (const char* text : {R"({"content":"y"})", R"({"error":{"message":"overloaded"}})"}) {
    auto parsed = parse_llm_response(text);
    ASSERT_TRUE(parsed) << text;
    EXPECT_EQ(*parsed, LlmResponse{}) << text;
  }
  // "language" and "task_ids" do not make an object an answer.
  auto tagged = parse_llm_response(R"({"language":"en","task_ids":[],"type":"x","content":{"summary":"s"}})");
  ASSERT_TRUE(tagged);
  EXPECT_EQ(tagged->summary, "s");
  EXPECT_EQ(tagged->language, std::nullopt);

  // The envelope's content is read from a value: no position on its errors.
  EXPECT_EQ(error_of(R"({"type":"a","content":{"summary":1}})"), "invalid type: integer `1`, expected a string");
  EXPECT_EQ(error_of(R"({"type":"a","content":{"rule_proposals":[{"instruction":"x","intent":1}]}})"),
            "invalid type: integer `1`, expected string or map");
}

TEST(ParseLlmResponse, InvisibleCharacterReexports) {
  EXPECT_EQ(replace_invisible("a\r\nb\u200Bc"), "a  b c");
  EXPECT_EQ(replace_invisible_multiline("a\r\nb"), "a \nb");
}

}  // namespace
}  // namespace vantu::prompt
