#include "app/model/enhance_answer.h"

#include <gtest/gtest.h>

#include <string>

namespace vantu::llm {
namespace enhance_answer_test {

TEST(ParseFencedJson, FencesComeOffAndTheObjectReads) {
  const EnhanceResponse fix_login{.title = "Fix login"};
  struct Case {
    std::string answer;
    EnhanceResponse expected;
  };
  const Case cases[] = {
      {"```json\n{\"title\": \"Fix login\"}\n```", fix_login},
      {"```\n{\"title\": \"Fix login\"}\n```", fix_login},
      {"  {\"title\": \"Fix login\"}  ", fix_login},
      {"```json{\"title\": \"Fix login\"}``````", fix_login},
      {"{}", {}},
      {R"({"title": null, "summary": null})", {}},
      {R"({"title": "A", "confidence": 0.9})", {.title = "A"}},
      {R"({"title":"T","details":"D","priority":"high","due_date":"2025-01-01","summary":"S"})",
       {"T", "D", "high", "2025-01-01", "S"}},
      {R"(["T", null, "low"])", {.title = "T", .priority = "low"}},
  };
  for (const Case& c : cases) {
    auto read = parse_fenced_json(c.answer);
    ASSERT_TRUE(read) << c.answer << ": " << read.error();
    EXPECT_EQ(*read, c.expected) << c.answer;
  }
}

TEST(ParseFencedJson, UnreadableAnswersGiveTheReadersTextAndPosition) {
  struct Case {
    std::string answer;
    std::string error;
  };
  const Case cases[] = {
      {R"({"priority": 3})", "invalid type: integer `3`, expected"},
      {R"({"due_date": ["2025-01-01"]})", "invalid type: sequence, expected"},
      {R"({"title": "A", "title": "B"})", "duplicate field `title`"},
      {"```JSON\n{\"title\": \"A\"}\n```", ""},
      {"Here you go: {\"title\": \"A\"}", ""},
      {"```json\n{\"title\": \"A\"}\n``` thanks", ""},
      {"```json", ""},
      {R"(["a", "b", "c", "d", "e", "f"])", "invalid length 6"},
  };
  for (const Case& c : cases) {
    auto read = parse_fenced_json(c.answer);
    ASSERT_FALSE(read) << c.answer;
    EXPECT_TRUE(read.error().starts_with(c.error)) << c.answer << ": " << read.error();
    EXPECT_NE(read.error().find(" at line "), std::string::npos) << c.answer << ": " << read.error();
  }
}

}  // namespace enhance_answer_test
}  // namespace vantu::llm
