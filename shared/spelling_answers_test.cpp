/*
 * Checks how answers are read, both from bare JSON text and through the status mapping. The
 * helpers build pull pages from a fixed hint and reduce an answer to one word or its error text,
 * so that many bodies can be compared in one table. The tests cover strict fields, refusals by
 * status and the size cap.
 */
#include "shared/spelling_answers.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

namespace vantu::spellings {
namespace {

constexpr auto kHint =
    R"({"heard":"kubernetis","written":"Kubernetes","context":"Deploy Kubernetes","source_task_id":"t1",)"
    R"("source_capture_id":"c1","source_project_id":"p1","created_at":"2025-03-01T10:00:00.000Z"})";

// The tail must bring the remaining page fields and the closing brace, which lets a case repeat,
// mistype or drop a field.
std::string page(std::string_view records, std::string_view tail = R"("cursor":2,"has_more":false})") {
  return std::string(R"({"user_id":"u1","spellings":[)") + std::string(records) + "]," + std::string(tail);
}

// An error gives its own text, so cases can compare against the exact message as well as "page" or
// "refusal".
std::string readable(const Answer<PullResult>& answer) {
  if (!answer) return answer.error();
  return std::holds_alternative<PullResult>(*answer) ? "page" : "refusal";
}

TEST(SpellingAnswers, RecordsRefuseUnknownKeysAndPagesSkipThem) {
  const std::string record = std::string(R"({"id":"s1","body":)") + kHint + R"(,"seq":2})";
  auto read = pull_result_from_json(page(record));
  ASSERT_TRUE(read.has_value()) << read.error();
  ASSERT_EQ(read->spellings.size(), 1u);
  EXPECT_EQ(read->spellings[0].seq, 2u);
  EXPECT_EQ(read->spellings[0].body->written, "Kubernetes");
  EXPECT_EQ(read->cursor, 2u);

  std::string hint_with_null_context = kHint;
  // The 19 characters are the 17 of the context text plus its two quotes, so the value becomes a
  // bare null while the key stays.
  hint_with_null_context.replace(hint_with_null_context.find(R"("Deploy Kubernetes")"), 19, "null");
  struct Case {
    std::string body;
    std::string expected;
  };
  // The first three bodies are read: no body, a null body with trailing white space, and a
  // repeated unknown key on the page. The others each break one rule, such as a cursor written as
  // 2.0 or text after the closing brace.
  const Case cases[] = {
      {page(R"({"id":"s1","seq":2})"), "page"},  // forgotten
      {page(R"({"id":"s1","body":null,"seq":2})") + " \r\n\t", "page"},
      {page(record, R"("next":1,"next":2,"cursor":2,"has_more":false})"), "page"},
      {page(R"({"id":"s1","seq":2,"next":1})"), std::string(kUnreadableMessage)},
      {page(std::string(R"({"id":"s1","body":)") + hint_with_null_context + R"(,"seq":2})"),
       std::string(kUnreadableMessage)},
      {page(record, R"("cursor":"2","has_more":false})"), std::string(kUnreadableMessage)},
      {page(record, R"("cursor":2.0,"has_more":false})"), std::string(kUnreadableMessage)},
      {page(record, R"("cursor":-1,"has_more":false})"), std::string(kUnreadableMessage)},
      {page(record, R"("cursor":2,"cursor":2,"has_more":false})"), std::string(kUnreadableMessage)},
      {page(record, R"("cursor":2})"), std::string(kUnreadableMessage)},
      {page(record) + " x", std::string(kUnreadableMessage)},
  };
  for (const auto& c : cases) EXPECT_EQ(readable(read_pull_answer(200, c.body)), c.expected) << c.body;

  // Goes round the status mapping, which would replace the detailed message with
  // kUnreadableMessage. Only the start is compared, because the position follows it.
  auto unknown = pull_result_from_json(page(R"({"id":"s1","seq":2,"next":1})"));
  ASSERT_FALSE(unknown.has_value());
  EXPECT_TRUE(unknown.error().starts_with("unknown field `next`, expected one of `id`, `body`, `seq`")) << unknown.error();
  auto twice = pull_result_from_json(page(record, R"("cursor":2,"cursor":2,"has_more":false})"));
  EXPECT_TRUE(twice.error().starts_with("duplicate field `cursor`")) << twice.error();
}

TEST(SpellingAnswers, OnlyPlainClientErrorsAreRefusals) {
  // The extra key x inside the error is skipped, since only spelling records and their bodies are
  // closed.
  const std::string refusal = R"({"user_id":"u1","error":{"code":"account_deleted","message":"Gone.","x":1}})";
  auto refused = read_pull_answer(409, refusal);
  ASSERT_TRUE(refused.has_value()) << refused.error();
  ASSERT_TRUE(std::holds_alternative<Failure>(*refused));
  EXPECT_EQ(std::get<Failure>(*refused), (Failure{"u1", {"account_deleted", "Gone."}}));
  // The body would read as a Failure each time, so it is the status alone that turns these into
  // errors.
  for (long status : {500L, 408L, 429L, 302L}) {
    EXPECT_EQ(readable(read_pull_answer(status, refusal)), could_not_sync_text(status));
  }
  // A status that allows a refusal is not enough; the body must also read as one.
  EXPECT_EQ(readable(read_pull_answer(404, "not json")), "Learned spellings could not sync (HTTP 404).");

  // The acknowledged spelling has no body, which a push answer accepts just as a page does.
  auto ack = read_push_answer(200, std::string(R"({"user_id":"u1","op_id":"o1","spellings":[{"id":"s1","seq":3}],"cursor":3})"));
  ASSERT_TRUE(ack.has_value()) << ack.error();
  EXPECT_EQ(std::get<PushResult>(*ack).op_id, "o1");
}

TEST(SpellingAnswers, AnswersAreReadUpToTheCap) {
  std::string body = page("", R"("cursor":0,"has_more":false})");
  // Pads a complete page with spaces to exactly the cap. Trailing white space is valid, so the
  // size is the only thing under test, and one more space tips it over.
  body.resize(kMaxAnswerBytes, ' ');
  EXPECT_EQ(readable(read_pull_answer(200, body)), "page");
  body.push_back(' ');
  EXPECT_EQ(readable(read_pull_answer(200, body)), kTooMuchDataMessage);
  // Status 409 gives the same message, which pins the size check ahead of the status check.
  EXPECT_EQ(readable(read_pull_answer(409, body)), kTooMuchDataMessage);
}

}  // namespace
}  // namespace vantu::spellings
