/*
 * Checks a single chat exchange, first over HTTP against a scripted gateway and then through the
 * functions that read its parts. An answer passes from status to envelope to text, and the record
 * is made on the way, so a refused or cut-off answer still leaves one while a failed transport or
 * an unreadable success leaves none. The last tests feed those reading steps directly with
 * statuses, bodies and headers at the edges of what they accept, and cover the provider slot and
 * the recovery sentences.
 */
#include "app/model/chat.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "app/model/request_route.h"
#include "app/net/http_client.h"
#include "testing/fake_model_gateway.h"
#include "testing/scoped_env.h"

namespace vantu::llm {
namespace chat_test {

using testing::FakeModelGateway;

// A gateway behind the own-key route, one client, and the records the
// observer received.
struct Exchange : ::testing::Test {
  // Comes before the address override, whose initialiser needs its base_url(), and so outlives
  // both the override and the client.
  FakeModelGateway gateway;
  vantu::testing::ScopedEnv base{"VANTU_OPENROUTER_URL", gateway.base_url().c_str()};
  net::HttpClient client;
  net::AiRoute route{net::AiRoute::OwnKey{"sk-test"}};
  std::vector<net::CompletionRecord> records;
  AttemptObserver observer = [this](const net::CompletionRecord& r) { records.push_back(r); };

  // Builds a fresh value for each call, so a test can compare the sent body with a second copy of
  // the same request.
  static ChatRequest request() {
    return json::Value::parse(R"({"model":"test/model","messages":[{"role":"user","content":"hi"}],"max_tokens":3000})");
  }
  // Queues the answer before posting, because post_chat blocks until the exchange is over. Tests
  // that need a stop token, a limit or another address call post_chat themselves.
  ChatResult send(FakeModelGateway::Answer answer) {
    gateway.script(std::move(answer));
    return post_chat(client, route, request(), observer);
  }
};

TEST_F(Exchange, SendsTheBodyToTheRouteAndReadsTheAnswer) {
  auto result = send({.body = FakeModelGateway::chat_answer("{\"a\":1}", "stop")});
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, (ChatAnswer{"{\"a\":1}", "stop"}));
  auto sent = gateway.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].path, "/chat/completions");
  EXPECT_EQ(sent[0].header("authorization"), "Bearer sk-test");
  EXPECT_EQ(sent[0].header("content-type"), "application/json");
  // This header is one the answer may carry to report the ceiling in force; an own-key request
  // must not send it.
  EXPECT_EQ(sent[0].header("x-vantu-max-tokens"), std::nullopt);
  // Compared as text, so the exchange may not add, drop or reorder a member of the caller's body.
  EXPECT_EQ(sent[0].body, json::dump(request()));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].http_status, 200);
  EXPECT_EQ(records[0].actual_model, "test/model");
}

// The sentence is trimmed of its outer spaces. The record takes model and ceiling from the
// request, since a refusal's body has none of the answer's fields; they stay absent instead of
// being filled with zeros or the requested model.
TEST_F(Exchange, RefusalGivesTheServiceSentenceAndARecordWithoutAnswerFields) {
  auto result = send({.status = 429, .body = R"({"error":"  Too many requests ","why":"rate"})"});
  EXPECT_EQ(result.error(), "Too many requests");
  ASSERT_EQ(records.size(), 1u);
  const net::CompletionRecord& record = records[0];
  EXPECT_EQ(record.http_status, 429);
  EXPECT_EQ(record.requested_model, "test/model");
  EXPECT_EQ(record.requested_max_tokens, 3000u);
  EXPECT_EQ(record.actual_model, std::nullopt);
  EXPECT_EQ(record.served_by, std::nullopt);
  EXPECT_EQ(record.finish_reason, std::nullopt);
  EXPECT_EQ(record.prompt_tokens, std::nullopt);
}

// The status is a success, so the body has to parse, and when it doesn't there is nothing to build
// a record from.
TEST_F(Exchange, SuccessWhoseBodyIsNotJsonMakesNoRecord) {
  auto result = send({.headers = {{"Content-Type", "text/html"}}, .body = "<html>gateway</html>"});
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("llm envelope parse: ")) << result.error();
  // The prefix alone is not enough: the parser's own message has to follow it.
  EXPECT_GT(result.error().size(), std::string("llm envelope parse: ").size());
  EXPECT_TRUE(records.empty());
}

// The text itself is complete JSON, yet finish reason "length" makes the exchange fail. The
// observer has been told by then, so the cut-off shows in the record too.
TEST_F(Exchange, CutOffAnswerFailsAfterItsRecord) {
  auto result = send({.headers = {{"x-vantu-max-tokens", "+4096"}, {"x-vantu-max-tokens", "8192"}},
                      .body = FakeModelGateway::chat_answer("{\"actions\":[]}", "length")});
  EXPECT_EQ(result.error(), kCutOffText);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].finish_reason, "length");
  EXPECT_EQ(records[0].effective_max_tokens, 4096u);  // the first header decides
}

TEST_F(Exchange, TransportFailuresNameTheirStageAndMakeNoRecord) {
  // The head promises more than the body brings.
  auto cut = send({.body = FakeModelGateway::chat_answer("a long enough answer"), .cut_after = 10});
  ASSERT_FALSE(cut);
  EXPECT_TRUE(cut.error().starts_with("llm body: ")) << cut.error();

  // 16 << 20 is 16,777,216 bytes, the largest body accepted, and this one is a single byte longer.
  // The error is about size although the body is not JSON either, so the limit is applied before
  // parsing.
  gateway.script({.body = std::string((16u << 20) + 1, ' ')});
  auto large = post_chat(client, route, request(), observer);
  EXPECT_EQ(large.error(), "llm body: the answer is larger than 16777216 bytes");

  // Overrides the fixture's address until the end of the test, so the cases that need the gateway
  // have to come before it. Nothing is expected to listen on port 1, and the failure is in the
  // request stage.
  vantu::testing::ScopedEnv nowhere{"VANTU_OPENROUTER_URL", "http://127.0.0.1:1"};
  auto refused = post_chat(client, route, request(), observer);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("llm request: ")) << refused.error();

  vantu::testing::ScopedEnv plain{"VANTU_OPENROUTER_URL", "http://gateway.example"};
  auto insecure = post_chat(client, route, request(), observer);
  ASSERT_FALSE(insecure);
  EXPECT_TRUE(insecure.error().starts_with("llm request: ")) << insecure.error();
  // Covers the four failures together: none of them reached a complete answer.
  EXPECT_TRUE(records.empty());
}

// post_chat blocks on the held answer, so the stop has to come from another thread. That thread
// first waits for the request to arrive, which makes this a stop in mid-exchange and not one
// before sending.
TEST_F(Exchange, StopTokenAbandonsTheExchangeWithoutARecord) {
  gateway.script({.body = FakeModelGateway::chat_answer("late"), .held = true});
  std::stop_source stop;
  std::jthread canceller([&] {
    gateway.wait_for_requests(1);
    stop.request_stop();
  });
  auto result = post_chat(client, route, request(), observer, stop.get_token());
  EXPECT_FALSE(result);
  EXPECT_TRUE(records.empty());
  gateway.release();
}

// The result has two layers. An empty optional means that the timer won; a filled one holds the
// exchange's own result, which may still be an error. That keeps a time-out apart from a failed
// request.
TEST_F(Exchange, WithinALimitTheTimerOrTheAnswerWins) {
  gateway.script({.body = FakeModelGateway::chat_answer("late"), .held = true});
  auto timed_out = post_chat_within(std::chrono::milliseconds(200), client, route, request(), observer);
  EXPECT_FALSE(timed_out.has_value());
  EXPECT_TRUE(records.empty());
  // Lets the abandoned answer go before the next one is queued.
  gateway.release();

  // A 100 ms delay against a 30-second limit leaves so much room that a slow machine won't turn
  // this into a time-out.
  gateway.script({.body = FakeModelGateway::chat_answer("in time"), .delay = std::chrono::milliseconds(100)});
  auto answered = post_chat_within(std::chrono::seconds(30), client, route, request(), observer);
  ASSERT_TRUE(answered.has_value());
  ASSERT_TRUE(*answered);
  EXPECT_EQ((*answered)->text, "in time");
  EXPECT_EQ(records.size(), 1u);
}

// The same well-formed answer is read under each status, so the status alone decides: 200 and 299
// succeed, while 199 and 300 just outside the range do not. The body has no error sentence, hence
// the general text with the number, and a record is made all the same.
TEST(ChatEnvelope, StatusDecidesThePath) {
  const auto started = std::chrono::steady_clock::now();
  const ChatRequest request = json::Value::parse(R"({"model":"m"})");
  const std::string ok = testing::FakeModelGateway::chat_answer("x");
  for (std::uint16_t status : {200, 299}) {
    auto reading = read_chat_envelope(request, status, std::nullopt, ok, started);
    EXPECT_TRUE(reading.result) << status;
  }
  for (std::uint16_t status : {199, 300, 304, 502}) {
    auto reading = read_chat_envelope(request, status, std::nullopt, ok, started);
    EXPECT_EQ(reading.result.error(),
              "The AI service could not finish this request (HTTP " + std::to_string(status) + ").");
    ASSERT_TRUE(reading.record);
    EXPECT_EQ(reading.record->http_status, status);
  }
}

TEST(ChatEnvelope, AnswerTextCases) {
  struct Case {
    std::string_view answer;
    ChatResult expected;
  };
  // An empty text is still an answer, while null, a number or a list of parts counts as none. Only
  // lower-case "length" is a cut-off; "LENGTH" passes through for the caller to judge. A finish
  // reason that is not a text is dropped without harming the answer.
  const Case cases[] = {
      {R"({"choices":[]})", std::unexpected(std::string(kNoAnswerText))},
      {R"({"choices":[{"message":{"content":""},"finish_reason":"stop"}]})", ChatAnswer{"", "stop"}},
      {R"({"choices":[{"message":{"content":"x"},"finish_reason":"LENGTH"}]})", ChatAnswer{"x", "LENGTH"}},
      {R"({"choices":[{"message":{"content":"x"},"finish_reason":"length"}]})",
       std::unexpected(std::string(kCutOffText))},
      {R"({"choices":[{"message":{"content":"x"},"finish_reason":7}]})", ChatAnswer{"x", std::nullopt}},
      {R"({"choices":[{"message":{"content":null}}]})", std::unexpected(std::string(kNoAnswerText))},
      {R"({"choices":[{"message":{"content":12}}]})", std::unexpected(std::string(kNoAnswerText))},
      {R"({"choices":[{"message":{"content":[{"type":"text","text":"x"}]}}]})",
       std::unexpected(std::string(kNoAnswerText))},
      {R"({"choices":[{}]})", std::unexpected(std::string(kNoAnswerText))},
      {R"([1,2])", std::unexpected(std::string(kNoAnswerText))},
  };
  for (const auto& c : cases) EXPECT_EQ(answer_text(json::Value::parse(c.answer)), c.expected) << c.answer;
}

// The service's sentence is used only when both "error" and "why" are texts with more than spaces
// in them. Otherwise, as with a proxy's HTML page, the user gets the general sentence with the
// status.
TEST(ChatEnvelope, ServiceErrorText) {
  const std::string general500 = "The AI service could not finish this request (HTTP 500).";
  EXPECT_EQ(service_error_text(500, R"({"error":"Overloaded"})"), general500);
  EXPECT_EQ(service_error_text(500, R"({"error":"   ","why":"x"})"), general500);
  EXPECT_EQ(service_error_text(500, R"({"error":"Overloaded","why":"  "})"), general500);
  EXPECT_EQ(service_error_text(500, R"({"error":5,"why":"x"})"), general500);
  EXPECT_EQ(service_error_text(502, "<html>bad gateway</html>"),
            "The AI service could not finish this request (HTTP 502).");
  EXPECT_EQ(service_error_text(503, R"({"error":" Busy ","why":"quota"})"), "Busy");
  // 400 characters are cut to 299 plus the ellipsis, 300 in total. The ellipsis counts as one
  // character, though it takes three bytes in UTF-8.
  std::string long_error(400, 'x');
  std::string clipped = service_error_text(500, R"({"error":")" + long_error + R"(","why":"x"})");
  EXPECT_EQ(clipped, std::string(299, 'x') + "\u2026");
}

TEST(ChatEnvelope, TokenCeilingHeader) {
  struct Case {
    std::optional<std::string_view> header;
    std::optional<std::uint64_t> expected;
  };
  // Digits with at most one leading plus are accepted, up to the largest 64-bit value, ...615. The
  // next number, ...616, gives none instead of wrapping to 0, and a number followed by other
  // characters is refused whole, so "4k" is not read as 4.
  const Case cases[] = {
      {"4096", 4096},
      {"+4096", 4096},
      {"18446744073709551615", 18446744073709551615u},
      {"-1", std::nullopt},
      {"4,096", std::nullopt},
      {"4k", std::nullopt},
      {"+", std::nullopt},
      {"", std::nullopt},
      {"4 096", std::nullopt},
      {"++4", std::nullopt},
      {"18446744073709551616", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_token_ceiling(c.header), c.expected) << c.header.value_or("(none)");
}

// Only whole, non-negative numbers count. 3000.5 is passed over and max_completion_tokens supplies
// 800; 12.0 is absent because it is written as a fraction, even though its value is whole.
TEST(CompletionRecord, ReadsCountsStrictlyAndWritesElevenMembers) {
  auto answer = json::Value::parse(
      R"({"model":"a/b","provider":"together","choices":[{"finish_reason":"stop"}],
          "usage":{"prompt_tokens":12.0,"completion_tokens":40,"completion_tokens_details":{"reasoning_tokens":7}}})");
  auto record = net::completion_record(json::Value::parse(R"({"model":"m","max_tokens":3000.5,"max_completion_tokens":800})"),
                                       answer, 15, std::nullopt, 200);
  EXPECT_EQ(record.requested_max_tokens, 800u);
  EXPECT_EQ(record.prompt_tokens, std::nullopt);
  EXPECT_EQ(record.completion_tokens, 40u);
  EXPECT_EQ(record.reasoning_tokens, 7u);
  // The text fixes the order of the members and shows that an absent value is written as null and
  // not left out.
  EXPECT_EQ(json::dump(net::to_json(record)),
            R"({"requested_model":"m","actual_model":"a/b","served_by":"together","finish_reason":"stop",)"
            R"("requested_max_tokens":800,"effective_max_tokens":null,"prompt_tokens":null,"completion_tokens":40,)"
            R"("reasoning_tokens":7,"elapsed_ms":15,"http_status":200})");

  // A null answer stands for a refusal. The requested ceiling still comes from the request and is
  // not replaced by the effective 4096 given beside it; -1 gives no ceiling at all.
  EXPECT_EQ(net::completion_record(json::Value::parse(R"({"max_tokens":3000})"), nullptr, 0, 4096, 429)
                .requested_max_tokens,
            3000u);
  EXPECT_EQ(net::completion_record(json::Value::parse(R"({"max_tokens":-1})"), nullptr, 0, std::nullopt, 429)
                .requested_max_tokens,
            std::nullopt);
}

// The second record names no provider and must not erase "together", yet it is still passed on, so
// the outer observer counts two. take() empties the slot, which is why the second call gives none.
TEST(ServedProvider, SlotKeepsTheLastNamedProviderAndPassesRecordsOn) {
  ServedProviderSlot slot;
  int passed = 0;
  AttemptObserver outer = [&](const net::CompletionRecord&) { ++passed; };
  AttemptObserver note = note_served_provider(slot, outer);
  net::CompletionRecord named;
  named.served_by = "together";
  note(named);
  note(net::CompletionRecord{});
  EXPECT_EQ(passed, 2);
  EXPECT_EQ(slot.take(), "together");
  EXPECT_EQ(slot.take(), std::nullopt);
}

// Here "LENGTH" does count as too long, unlike in the reading of the answer text. With no finish
// reasons known, the general sentence is given.
TEST(ServedProvider, RetryFailureText) {
  const std::vector<std::string> too_long = {"stop", "LENGTH"};
  EXPECT_EQ(retry_failure_text(too_long), "The answer was too long to file; try shorter. Your words remain saved.");
  EXPECT_EQ(retry_failure_text({}),
            "The retry did not return a complete usable answer. Your words remain saved; you can copy them or try "
            "again.");
}

}  // namespace chat_test
}  // namespace vantu::llm
