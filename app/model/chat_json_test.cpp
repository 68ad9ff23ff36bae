/*
 * Drives the whole JSON-mode call against a scripted local gateway, then the body-building helpers
 * on their own. A test queues answers in the order the call should use them, runs the call on its
 * own thread, and reads back the outcome, the requests received, the check's count and the
 * exchange records. Requests, checks and records add up over a test, so a second phase either
 * resets a counter or expects the running total. Held answers stand for a silent provider; a test
 * that queues one releases the gateway once the call has returned, except where the fixture's end
 * does it.
 */
#include "app/model/chat_json.h"

#include <gtest/gtest.h>

#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "app/model/request_route.h"
#include "app/net/http_client.h"
#include "app/base/logging.h"
#include "app/base/scoped_stop_token.h"
#include "core/prompt/answer.h"
#include "testing/fake_model_gateway.h"
#include "testing/scoped_builtin.h"
#include "testing/scoped_env.h"

namespace vantu::llm {
namespace chat_json_test {

using Answer = vantu::testing::FakeModelGateway::Answer;
using vantu::testing::FakeModelGateway;
using vantu::testing::ScopedEnv;

// On the own key this model gets a provider order, together then deepinfra, so a stalled request
// has somewhere to go next. kOtherModel gets no order, which makes it the case without a second
// provider.
constexpr std::string_view kFamilyModel = "google/gemini-3.1-flash-lite";
constexpr std::string_view kOtherModel = "test/other-model";
// Parses as a complete reply, so a test that scripts it expects no re-ask. Its quotes need
// escaping wherever it is placed inside another JSON text by hand.
constexpr std::string_view kUsable =
    R"({"actions":[{"type":"create_task","project":"Inbox","title":"Buy milk"}],"summary":"Added a task"})";
// Short, because the own-key tests with a silent provider really wait it out, once or twice. The
// service route stretches it to 2 × 200 + 10,000 = 10,400 ms, so a prompt answer there is in no
// danger of timing out.
constexpr std::uint64_t kDeadline = 200;

// Both routes pointed at one fake gateway, a capture input, a check that
// counts its calls and can refuse at a chosen one, and the records seen.
struct JsonCall : ::testing::Test {
  // Must stay the first member: the two address overrides below call base_url() while the fixture
  // is being built, and members are built in the order they are declared. It is also destroyed
  // last, after the client that talks to it.
  FakeModelGateway gateway;
  ScopedEnv openrouter{"VANTU_OPENROUTER_URL", gateway.base_url().c_str()};
  vantu::testing::ScopedBuiltinValue builtin{"VANTU_BUILTIN_SYNC_URL", gateway.base_url().c_str()};
  net::HttpClient client;
  net::AiRoute own{net::AiRoute::OwnKey{"sk-test"}};
  net::AiRoute service{net::AiRoute::Service{"id-token", std::nullopt}};
  // Holds a key-shaped word on purpose, so that the first test can see it replaced before sending.
  // It is declared ahead of the input because the input's initialiser reads it.
  const std::string transcript = "buy milk, the key is sk-or-v1-abcdefghij0123456789abcd";
  prompt::PromptInput input{.transcript = transcript, .now = "Monday 2026-12-14 09:00"};
  int checks = 0;
  // Compared with the count after it has been raised, so the first call is number 1 and 0 can't
  // match. The number is absolute: a test that sets it for a second phase has to put `checks` back
  // to 0 first.
  int refuse_at = 0;  // 0: never
  CaptureCheck check = [this]() -> std::expected<void, std::string> {
    if (++checks == refuse_at) return std::unexpected(std::string("Capture cancelled."));
    return {};
  };
  std::vector<net::CompletionRecord> records;
  AttemptObserver observer = [this](const net::CompletionRecord& r) { records.push_back(r); };

  // Passes no stop token, so a test that wants to stop the call has to do it through the thread's
  // scoped token. Input, check and observer are the fixture's, and may be changed before the call.
  std::expected<JsonChatOutcome, std::string> call(const net::AiRoute& route, std::string_view model,
                                                   std::optional<std::uint64_t> deadline = kDeadline,
                                                   bool recovery = false) {
    return chat_json(client, route, model, input, recovery, deadline, check, observer);
  }
  // Counts from 0 over the requests of the whole test, not of the latest call. at() throws when
  // there was no such request, which fails the test instead of reading past the end.
  json::Value sent(std::size_t i) const { return json::Value::parse(gateway.requests().at(i).body); }
  static Answer ok(std::string_view content, std::string_view finish = "stop") {
    return {.body = FakeModelGateway::chat_answer(content, finish)};
  }
  // The usable text would satisfy the call if it came through, so a time-out seen with this answer
  // is due to the holding alone.
  static Answer silent() { return {.body = FakeModelGateway::chat_answer(kUsable), .held = true}; }
};

// The two checks are the one before the request and the one before parsing; a usable first answer
// leads to no third.
TEST_F(JsonCall, FirstBodyCarriesRedactedContextImagesAndFamilyOptions) {
  input.clipboard_image = "iVBORw0";
  input.screenshot = "/9j/4AA";
  gateway.script(ok(kUsable));
  auto outcome = call(own, kFamilyModel);
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(outcome->answer_source, AnswerSource::FirstRequest);
  EXPECT_EQ(outcome->answers, std::vector<std::string>{std::string(kUsable)});
  EXPECT_EQ(outcome->finish_reasons, std::vector<std::string>{"stop"});
  EXPECT_EQ(checks, 2);

  // The keys are gathered in the order they were sent and compared as a list, so a moved member
  // fails as well as a missing or an extra one.
  json::Value body = sent(0);
  std::vector<std::string> keys;
  for (const auto& [key, value] : body.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"model", "messages", "response_format", "temperature", "max_tokens",
                                            "reasoning", "provider"}));
  EXPECT_EQ(body["max_tokens"], 16384);
  EXPECT_EQ(body["temperature"], 0.2);
  EXPECT_EQ(body["provider"]["order"], json::Value::parse(R"(["together","deepinfra"])"));
  // Message 1 is the user's: the context text first, then one part for each image. The image data
  // must follow its prefix unchanged, since redaction is for the text only.
  const json::Value& parts = body["messages"][1]["content"];
  ASSERT_EQ(parts.size(), 3u);
  const std::string context = parts[0]["text"];
  EXPECT_NE(context.find("[REDACTED:openrouter-key]"), std::string::npos);
  EXPECT_EQ(context.find("sk-or-v1-"), std::string::npos);
  EXPECT_EQ(parts[1]["image_url"]["url"], "data:image/png;base64,iVBORw0");
  EXPECT_EQ(parts[2]["image_url"]["url"], "data:image/jpeg;base64,/9j/4AA");
  EXPECT_EQ(gateway.requests()[0].path, "/chat/completions");
  EXPECT_EQ(records.size(), 1u);
}

// The first request is held past 200 ms and abandoned, and the second answers. Two checks are
// expected although two requests went out, because the re-issue is sent without asking the check
// again.
TEST_F(JsonCall, StalledOwnKeyRequestIsReissuedOnceToTheNextProvider) {
  logging::LogCapture log;
  gateway.script(silent());
  // Written out by hand so that the answer names a provider. The outcome keeps that spelling,
  // "DeepInfra", while the request pins "deepinfra".
  gateway.script({.body = R"({"provider":"DeepInfra","choices":[{"message":{"content":)" +
                               json::dump(json::Value(std::string(kUsable))) + R"(},"finish_reason":"stop"}]})"});
  auto outcome = call(own, kFamilyModel);
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(outcome->answer_source, AnswerSource::SecondProvider);
  EXPECT_EQ(outcome->served_provider, "DeepInfra");
  EXPECT_EQ(checks, 2);
  EXPECT_EQ(records.size(), 1u);  // the abandoned exchange left none
  json::Value reissued = sent(1);
  EXPECT_EQ(json::dump(reissued["provider"]),
            R"({"order":["deepinfra"],"allow_fallbacks":false,"data_collection":"deny","zdr":true})");
  EXPECT_EQ(json::dump(reissued["reasoning"]), R"({"enabled":false})");
  EXPECT_EQ(log.count("llm: no answer in 200 ms - re-issuing once to deepinfra"), 1u);
}

// One re-issue is the limit: with both providers silent the call ends after about 400 ms with two
// requests, and the sentence names both. The other model ends after the first wait, so the running
// total becomes 3, not 4.
TEST_F(JsonCall, SilentTwiceOrWithNoSecondProviderEnds) {
  gateway.script(silent());
  gateway.script(silent());
  EXPECT_EQ(call(own, kFamilyModel).error(), "llm: no answer from together in 200 ms, nor from deepinfra in 200 ms");
  EXPECT_EQ(gateway.request_count(), 2u);
  gateway.release();

  gateway.script(silent());
  EXPECT_EQ(call(own, kOtherModel).error(),
            "llm: no answer in 200 ms and the request asked for no provider order, so there is no second one");
  EXPECT_EQ(gateway.request_count(), 3u);
  EXPECT_TRUE(records.empty());
  gateway.release();
}

// The program's end stops the exchange a pool's job is waiting on: that is
// no time-out, so nothing is re-issued and the call says why it ended.
TEST_F(JsonCall, AnExchangeTheProgramsEndStoppedIsNotReissued) {
  logging::LogCapture log;
  // The second answer is there to expose a wrong re-issue: it would make the call succeed and fail
  // the test, where an empty script might only look like another failure.
  gateway.script(silent());
  gateway.script(ok(kUsable));
  std::stop_source ending;
  // Waits for the request to arrive before stopping, so the stop meets an exchange in flight and
  // not a call that has yet to begin.
  std::jthread stopper([&] {
    gateway.wait_for_requests(1);
    ending.request_stop();
  });
  // Starts out holding a default outcome, which counts as success, so the assertion below passes
  // only if the call really returned an error.
  std::expected<JsonChatOutcome, std::string> outcome;
  {
    lib::ScopedStopToken scope(ending.get_token());
    // The 20-second deadline is far beyond the test's run, which leaves the stop as the one thing
    // that can end the held exchange.
    outcome = call(own, kFamilyModel, 20000);
  }
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), kClosingText);
  EXPECT_EQ(gateway.request_count(), 1u);
  EXPECT_EQ(log.count("re-issuing"), 0u);
  EXPECT_EQ(log.count("no answer"), 0u);
  gateway.release();
}

// The 400 ms delay is twice the fixture's usual deadline, which would have caused a re-issue.
// Passing none must leave a single request waiting until it is answered.
TEST_F(JsonCall, WithoutADeadlineASlowAnswerIsAwaited) {
  gateway.script({.body = FakeModelGateway::chat_answer(kUsable), .delay = std::chrono::milliseconds(400)});
  auto outcome = call(own, kFamilyModel, std::nullopt);
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(gateway.request_count(), 1u);
}

// The cut-off first answer has a record but is not checked, as it fails before parsing. Its body
// asked for 3000 tokens, so the retry asks for max(2 × 3000, 6000) = 6000.
TEST_F(JsonCall, ServiceRouteCutOffAnswerRetriesOnceWithAWiderCeiling) {
  gateway.script(ok(kUsable, "length"));
  gateway.script(ok(kUsable));
  auto outcome = call(service, kFamilyModel);
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(outcome->answer_source, AnswerSource::CeilingRetry);
  EXPECT_EQ(gateway.requests()[0].path, "/ai/chat/completions");
  EXPECT_EQ(sent(0)["max_tokens"], 3000);
  EXPECT_EQ(json::dump(sent(0)["metadata"]), R"({"vantu_purpose":"capture-v1"})");
  EXPECT_EQ(sent(1)["max_tokens"], 6000);
  EXPECT_EQ(checks, 2);  // none before the retry, one after its answer
  EXPECT_EQ(records.size(), 2u);

  // Second phase: the wider answer is cut off too. The call then ends with the cut-off text
  // instead of widening from 6000 again, and the log tells that it was the retry that failed.
  logging::LogCapture log;
  gateway.script(ok(kUsable, "length"));
  gateway.script(ok(kUsable, "length"));
  EXPECT_EQ(call(service, kFamilyModel).error(), kCutOffText);
  EXPECT_EQ(log.count("llm: the retry failed too: " + std::string(kCutOffText)), 1u);
}

// Three checks: before the request, before parsing and before the re-ask. The re-ask's own answer
// is parsed without a fourth. Both answer texts are kept in order, while the source stays that of
// the first exchange.
TEST_F(JsonCall, UnusableThenUsableIsReaskedAtTemperatureZero) {
  gateway.script(ok("Sure! Here you go."));
  gateway.script(ok(kUsable));
  auto outcome = call(own, kFamilyModel);
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(outcome->answers, (std::vector<std::string>{"Sure! Here you go.", std::string(kUsable)}));
  EXPECT_EQ(outcome->answer_source, AnswerSource::FirstRequest);
  EXPECT_EQ(checks, 3);
  // The re-ask repeats the first two messages and adds the unusable reply and a complaint, making
  // four. The complaint quotes the parser's error, taken here from the parser itself so that its
  // wording can change freely.
  json::Value reask = sent(1);
  ASSERT_EQ(reask["messages"].size(), 4u);
  EXPECT_EQ(reask["messages"][2]["content"], "Sure! Here you go.");
  const std::string parse_error = prompt::parse_llm_response("Sure! Here you go.").error();
  EXPECT_EQ(reask["messages"][3]["content"], "Your reply was not the required bare JSON object (" + parse_error +
                                                  "). Reply again with ONLY the JSON object.");
  EXPECT_EQ(reask["messages"][1], sent(0)["messages"][1]);
  // Searches the raw text, since it is the written form 0.0 that is fixed here and not just a
  // number equal to zero.
  EXPECT_NE(gateway.requests()[1].body.find(R"("temperature":0.0)"), std::string::npos);
}

// The two replies are broken in different ways, so the message shows which one it was built from:
// the second.
TEST_F(JsonCall, UnusableTwiceNamesTheSecondFault) {
  gateway.script(ok("first: not json"));
  gateway.script(ok("[1, 2"));
  EXPECT_EQ(call(own, kOtherModel).error(),
            "llm returned unusable JSON twice: " + prompt::parse_llm_response("[1, 2").error());
}

// The capitals matter. The exchange takes only lower-case "length" as a cut-off, so this answer
// gets through to the parser and fails there; the recovery text then ignores case and says the
// answer was too long.
TEST_F(JsonCall, RecoveryRetryFailsAtOnceOnAnUnusableAnswer) {
  gateway.script(ok("not json", "LENGTH"));
  EXPECT_EQ(call(own, kFamilyModel, kDeadline, true).error(),
            "The answer was too long to file; try shorter. Your words remain saved.");
  EXPECT_EQ(gateway.request_count(), 1u);
  EXPECT_EQ(sent(0)["max_tokens"], 8000);
}

// Refuses at check 1, 2 and 3 in turn. The request total of 2 at the end is one from the second
// phase and one from the third, so the re-ask was not sent.
TEST_F(JsonCall, RefusingChecksStopTheCallWhereTheyStand) {
  refuse_at = 1;
  EXPECT_EQ(call(own, kFamilyModel).error(), "Capture cancelled.");
  EXPECT_EQ(gateway.request_count(), 0u);

  // After an answer arrived: its record was made, it is not parsed, no re-ask.
  checks = 0;
  refuse_at = 2;
  gateway.script(ok("not json"));
  EXPECT_EQ(call(own, kFamilyModel).error(), "Capture cancelled.");
  EXPECT_EQ(gateway.request_count(), 1u);
  EXPECT_EQ(records.size(), 1u);

  // Before the re-ask: nothing more is sent.
  checks = 0;
  refuse_at = 3;
  gateway.script(ok("not json"));
  EXPECT_EQ(call(own, kFamilyModel).error(), "Capture cancelled.");
  EXPECT_EQ(gateway.request_count(), 2u);
}

// A 503 is neither a cut-off nor an empty answer, so it gets no retry, and the service's own
// sentence is returned without a prefix.
TEST_F(JsonCall, OtherFirstFailuresEndUnchanged) {
  gateway.script({.status = 503, .body = R"({"error":"Gateway busy","why":"load"})"});
  EXPECT_EQ(call(service, kFamilyModel).error(), "Gateway busy");
  EXPECT_EQ(gateway.request_count(), 1u);
}

TEST(WidenTokenCeiling, GrowsToTheCeilingOnce) {
  logging::LogCapture log;
  struct Case {
    std::string_view body;
    std::optional<std::uint64_t> widened;
  };
  // 5000 doubles to 10000; 9000 doubles to 18000 and is capped at 16384; 16384 and 20000 can't
  // grow under the cap. 3000.5 is not a whole number and counts as missing, so like the empty body
  // it starts from 3000 and gives 6000.
  const Case cases[] = {
      {R"({"max_tokens":5000})", 10000}, {R"({"max_tokens":9000})", 16384},   {R"({"max_tokens":16384})", std::nullopt},
      {R"({"max_tokens":20000})", std::nullopt}, {R"({"max_tokens":3000.5})", 6000}, {R"({})", 6000},
  };
  for (const auto& c : cases) {
    auto body = widen_token_ceiling(json::Value::parse(c.body), kCutOffText);
    EXPECT_EQ(body.has_value(), c.widened.has_value()) << c.body;
    if (body && c.widened) {
      EXPECT_EQ((*body)["max_tokens"], *c.widened) << c.body;
    }
  }
  // Two of the bodies are turned down, 16384 and 20000, yet this sentence is expected once, so the
  // number in it is not simply the cap.
  EXPECT_EQ(log.count("llm: " + std::string(kCutOffText) + " - already at the ceiling (16384), not retrying"), 1u);

  // With any failure but a cut-off the ceiling stays at 5000, and the body must come back
  // identical.
  auto same = widen_token_ceiling(json::Value::parse(R"({"model":"m","max_tokens":5000})"), kNoAnswerText);
  ASSERT_TRUE(same);
  EXPECT_EQ(json::dump(*same), R"({"model":"m","max_tokens":5000})");
  EXPECT_EQ(log.count("llm: The AI returned no answer. - retrying once"), 1u);
}

// An order whose first entry is not a text gives no first provider, even if a text follows it.
TEST(ReissueBody, NamesWhyThereIsNoSecondProvider) {
  EXPECT_EQ(reissue_body(json::Value::parse(R"({"model":"m"})")).error(),
            "the request asked for no provider order, so there is no second one");
  EXPECT_EQ(reissue_body(json::Value::parse(R"({"provider":{"order":["deepinfra"]}})")).error(),
            "there is no provider after the one we asked for");
  EXPECT_EQ(first_provider(json::Value::parse(R"({"provider":{"order":[3,"x"]}})")), std::nullopt);
  // The order lists only together, yet deepinfra is found, so the successor does not have to be in
  // the body's own order. The provider member is replaced in its place, "x" is kept, and reasoning
  // goes to the end because the body had none.
  auto reissued = reissue_body(json::Value::parse(R"({"model":"m","provider":{"order":["together"]},"x":1})"));
  ASSERT_TRUE(reissued);
  EXPECT_EQ(reissued->provider, "deepinfra");
  EXPECT_EQ(json::dump(reissued->body),
            R"({"model":"m","provider":{"order":["deepinfra"],"allow_fallbacks":false,"data_collection":"deny",)"
            R"("zdr":true},"x":1,"reasoning":{"enabled":false}})");
}

TEST(CaptureDeadline, ReadsTheVariableWithItsDefault) {
  struct Case {
    const char* value;
    std::optional<std::uint64_t> expected;
  };
  // Text that is no number, a negative number and 4999 all fall back to 20000 instead of being
  // clamped. Spaces around the number and a plus sign are accepted. "0" alone gives no deadline,
  // and a byte that is not UTF-8 counts as unset.
  const Case cases[] = {{nullptr, 20000}, {"abc", 20000}, {"4999", 20000},  {"-7000", 20000},
                        {" 8000 ", 8000}, {"+8000", 8000}, {"0", std::nullopt}, {"\xff", 20000}};
  for (const auto& c : cases) {
    ScopedEnv deadline{"CAPTURE_DEADLINE_MS", c.value};
    EXPECT_EQ(capture_deadline_ms(), c.expected) << (c.value ? c.value : "(unset)");
  }
}

// The service body is compared as text, which fixes the order of its members as well. The own-key
// body carries a temperature and a provider in addition.
TEST(PlanChat, BodyAndActionsWithoutDeletions) {
  json::Value messages = json::Value::array({json::Value::parse(R"({"role":"user","content":"plan"})")});
  EXPECT_EQ(json::dump(plan_request_options("m", messages, false)),
            R"({"model":"m","messages":[{"role":"user","content":"plan"}],"response_format":{"type":"json_object"},)"
            R"("max_tokens":3000,"metadata":{"vantu_purpose":"plan-v1"}})");
  json::Value own = plan_request_options("m", messages, true);
  EXPECT_EQ(own["temperature"], 0.4);
  EXPECT_TRUE(own.contains("provider"));

  const std::vector<store::Action> actions = {
      store::Action::CreateTask{.project = "Inbox", .title = "A"},
      store::Action::DeleteTask{.task_id = "t1"},
      store::Action::DeleteFolder{},
      store::Action::TodoDeleteList{.list = "L"},
      store::Action::CompleteTask{},
  };
  // Of five actions the three deletions go, and the other two keep their order, so CompleteTask
  // moves from index 4 to index 1.
  auto kept = clone_plan_actions(actions);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0], actions[0]);
  EXPECT_EQ(kept[1].kind(), store::ActionKind::CompleteTask);
}

}  // namespace chat_json_test
}  // namespace vantu::llm
