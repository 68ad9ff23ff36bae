/*
 * Feeds literal JSON bodies and statuses to the answer readers and checks which of the three
 * outcomes comes back: a record, a refusal or an error sentence.
 */
#include "core/rules/answers.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

namespace vantu::rules {
namespace {

// The extra key colour makes each answer that embeds this rule also check that unknown keys inside
// a rule are skipped.
constexpr auto kRule =
    R"({"id":"r1","instruction":"Keep titles short","state":"active","revision":2,)"
    R"("created_at":"2025-03-01T10:00:00.000Z","updated_at":"2025-03-02T10:00:00.000Z","colour":"red"})";

// Folds the three outcomes into one string, so a single comparison covers them; an error comes
// back as its own text.
template <class T>
std::string outcome(const Answer<T>& answer) {
  if (!answer) return answer.error();
  return std::holds_alternative<T>(*answer) ? "record" : "refusal";
}

TEST(RuleAnswers, PagesSkipUnknownKeysAndRefuseEverythingElse) {
  const std::string page = std::string(R"({"user_id":"u1","next":"x","rules":[)") + kRule + R"(],"cursor":5,"has_more":false})";
  auto read = pull_result_from_json(page);
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(read->rules.size(), 1u);
  EXPECT_EQ(read->rules[0].revision, 2u);
  EXPECT_EQ(read->cursor, 5u);

  EXPECT_EQ(outcome(read_pull_answer(200, page)), "record");
  // A number sent as a string is not converted: "12" in quotes fails the whole answer, though its
  // digits would fit a cursor.
  auto as_text = read_pull_answer(200, R"({"user_id":"u1","rules":[],"cursor":"12","has_more":false})");
  ASSERT_FALSE(as_text.has_value());
  EXPECT_TRUE(as_text.error().starts_with("Rules came back unreadable: invalid type: string \"12\"")) << as_text.error();
  EXPECT_TRUE(outcome(read_pull_answer(200, R"({"user_id":"u1","rules":[],"cursor":1,"cursor":1,"has_more":false})"))
                  .starts_with("Rules came back unreadable: duplicate field `cursor`"));
  // The rule has an unknown state and also lacks fields, so just the prefix is checked and not
  // which fault is reported first.
  EXPECT_TRUE(outcome(read_pull_answer(200, R"({"user_id":"u1","rules":[{"id":"r1","state":"gone"}],"cursor":1,"has_more":false})"))
                  .starts_with("Rules came back unreadable: "));

  // 201 is within 200 to 299, so it is read as a success like 200.
  auto ack = read_push_answer(201, std::string(R"({"user_id":"u1","op_id":"o1","rules":[)") + kRule + R"(],"cursor":99})");
  ASSERT_TRUE(ack.has_value()) << ack.error();
  EXPECT_EQ(std::get<RulePushResult>(*ack).op_id, "o1");
}

TEST(RuleAnswers, RefusalsNeedOneOfTheFourCodes) {
  auto conflict = read_push_answer(409, std::string(R"({"user_id":"u1","error":{"code":"conflict","message":"Changed.","current_rule":)") +
                                            kRule + "}}");
  ASSERT_TRUE(conflict.has_value()) << conflict.error();
  const auto& failure = std::get<RuleFailure>(*conflict);
  EXPECT_EQ(failure.error.code, RuleErrorCode::Conflict);
  EXPECT_EQ(failure.error.current_rule->id, "r1");
  // The code "expired" does not read as a rule error, so the body counts as holding no refusal;
  // the message falls back to the status and "Old." is not shown.
  EXPECT_EQ(outcome(read_push_answer(409, R"({"user_id":"u1","error":{"code":"expired","message":"Old."}})")),
            "Rules could not sync (HTTP 409).");
  EXPECT_EQ(outcome(read_pull_answer(500, "oops")), "Rules could not sync (HTTP 500).");
  // A null current_rule is accepted and does not spoil the refusal.
  EXPECT_EQ(outcome(read_pull_answer(400, R"({"user_id":"u1","error":{"code":"invalid","message":"No.","current_rule":null}})")),
            "refusal");
}

TEST(RuleAnswers, AnswersAreReadUpToTheCap) {
  std::string body = R"({"user_id":"u1","rules":[],"cursor":0,"has_more":false})";
  // Newlines after the closing brace are plain JSON whitespace, so the body stays readable while
  // it grows to exactly the cap. One more byte then tips it over, for a 200 and a 409 alike.
  body.resize(kMaxAnswerBytes, '\n');
  EXPECT_EQ(outcome(read_pull_answer(200, body)), "record");
  body.push_back('\n');
  EXPECT_EQ(outcome(read_pull_answer(200, body)), kTooMuchDataMessage);
  EXPECT_EQ(outcome(read_pull_answer(409, body)), kTooMuchDataMessage);
}

}  // namespace
}  // namespace vantu::rules
