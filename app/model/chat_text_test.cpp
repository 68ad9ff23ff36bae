/*
 * Runs chat_text once per case against a scripted local gateway and compares the whole result,
 * either the answer with its finish reason or the exact sentence. The requests the gateway
 * recorded are then checked together, so both halves of the exchange are covered.
 */
#include "app/model/chat_text.h"

#include <gtest/gtest.h>

#include <string>

#include "app/model/request_route.h"
#include "app/net/http_client.h"
#include "testing/fake_model_gateway.h"
#include "testing/scoped_env.h"

namespace vantu::llm {
namespace chat_text_test {

using vantu::testing::FakeModelGateway;

TEST(ChatText, SendsTheBodyUnchangedAndReadsOneAnswer) {
  FakeModelGateway gateway;
  // The gateway's address has to be in the environment before the first call, since the route
  // itself carries only a key.
  vantu::testing::ScopedEnv base{"VANTU_OPENROUTER_URL", gateway.base_url().c_str()};
  net::HttpClient client;
  const net::AiRoute route{net::AiRoute::OwnKey{"sk-test"}};
  const ChatRequest request = json::Value::parse(R"({"model":"m","messages":[],"max_tokens":3000})");
  struct Case {
    FakeModelGateway::Answer answer;
    ChatResult expected;
  };
  // An empty text with a normal stop still counts as an answer, while "half" is dropped because
  // its finish reason is "length". The two 503 cases differ in "why": with "load" the service's
  // own sentence is used, trimmed, and with a blank one the general sentence with the status is.
  const Case cases[] = {
      {{.body = FakeModelGateway::chat_answer("", "stop")}, ChatAnswer{"", "stop"}},
      {{.body = R"({"error":{"message":"upstream failed","code":502}})"}, std::unexpected(std::string(kNoAnswerText))},
      {{.body = FakeModelGateway::chat_answer("half", "length")}, std::unexpected(std::string(kCutOffText))},
      {{.status = 503, .body = R"({"error":"  Gateway busy  ","why":"load"})"}, std::unexpected("Gateway busy")},
      {{.status = 503, .body = R"({"error":"Gateway busy","why":" "})"},
       std::unexpected("The AI service could not finish this request (HTTP 503).")},
  };
  for (const Case& c : cases) {
    gateway.script(c.answer);
    EXPECT_EQ(chat_text(client, route, request), c.expected) << c.answer.body;
  }
  // One request per call, never retried or re-asked, the body as given.
  auto sent = gateway.requests();
  // A retry or a second question would make this more than one request per case.
  ASSERT_EQ(sent.size(), std::size(cases));
  for (const auto& r : sent) EXPECT_EQ(r.body, json::dump(request));
}

}  // namespace chat_text_test
}  // namespace vantu::llm
