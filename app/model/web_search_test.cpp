/*
 * Runs web_search against a fake gateway on a real HTTP client, so that the request sent and the
 * reading of the answer are checked together. VANTU_OPENROUTER_URL leads the own-key route to the
 * fake, each search scripts its answer first, and one last test aims at an address where no answer
 * is expected.
 */
#include "app/model/web_search.h"

#include <gtest/gtest.h>

#include <string>

#include "app/model/request_route.h"
#include "app/net/http_client.h"
#include "core/language/research.h"
#include "shared/base/json.h"
#include "testing/fake_model_gateway.h"
#include "testing/scoped_env.h"

namespace vantu::llm {
namespace web_search_test {

using vantu::testing::FakeModelGateway;

// The gateway has to stay the first member: the variable after it is filled from its base_url().
struct Search : ::testing::Test {
  FakeModelGateway gateway;
  vantu::testing::ScopedEnv base{"VANTU_OPENROUTER_URL", gateway.base_url().c_str()};
  net::HttpClient client;
  net::AiRoute route{net::AiRoute::OwnKey{"sk-test"}};

  SearchResult search(FakeModelGateway::Answer answer, std::string_view question = "q") {
    gateway.script(std::move(answer));
    return web_search(client, route, question);
  }
};

TEST_F(Search, SendsTheResearchRequestOfTheCleanedQuestion) {
  // The tab and the zero-width space each become one space, so the model is asked "a b c".
  auto found = search({.body = FakeModelGateway::chat_answer("Opening hours are 9-5 [1].")}, "a\tb\u200bc");
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(*found, "Opening hours are 9-5 [1].");
  auto sent = gateway.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].path, "/chat/completions");
  EXPECT_EQ(sent[0].header("authorization"), "Bearer sk-test");
  EXPECT_EQ(sent[0].header("content-type"), "application/json");
  // Compared with the body research_request gives for the cleaned text, so the test follows
  // changes in that request's shape.
  EXPECT_EQ(sent[0].body, json::dump(research::research_request("a b c")));
}

TEST_F(Search, AnswersAndFailuresOfTheGateway) {
  struct Case {
    FakeModelGateway::Answer answer;
    SearchResult expected;
  };
  const std::string cut = FakeModelGateway::chat_answer("a long answer that never arrives whole");
  // The statuses 299 and 300 mark both sides of the success range. The last case declares a
  // success but breaks off halfway; its body is then read as empty, which is not JSON, hence
  // "unreadable" and not "no answer".
  const Case cases[] = {
      {{.body = FakeModelGateway::chat_answer("")}, ""},
      {{.body = R"({"choices":[{"message":{"content":"first"}},{"message":{"content":"second"}}]})"}, "first"},
      {{.status = 299, .body = FakeModelGateway::chat_answer("fine")}, "fine"},
      {{.status = 404, .body = FakeModelGateway::chat_answer("ignored")},
       std::unexpected("The search could not be completed (HTTP 404).")},
      {{.status = 300, .body = FakeModelGateway::chat_answer("ignored")},
       std::unexpected("The search could not be completed (HTTP 300).")},
      {{.body = FakeModelGateway::chat_answer(std::nullopt)}, std::unexpected("The search returned no answer.")},
      {{.body = R"({"choices":[{"message":{"content":[{"type":"text","text":"x"}]}}]})"},
       std::unexpected("The search returned no answer.")},
      {{.body = R"({"choices":[]})"}, std::unexpected("The search returned no answer.")},
      {{.body = R"(["not an object"])"}, std::unexpected("The search returned no answer.")},
      {{.body = "<html>busy</html>"}, std::unexpected("The search returned an unreadable answer.")},
      {{.body = cut, .cut_after = cut.size() / 2}, std::unexpected("The search returned an unreadable answer.")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(search(c.answer), c.expected) << c.answer.status << " " << c.answer.body;
  }
}

TEST(SearchTransport, NoAnswerNamesTheRequest) {
  vantu::testing::ScopedEnv nowhere{"VANTU_OPENROUTER_URL", "http://127.0.0.1:1"};
  net::HttpClient client;
  auto refused = web_search(client, net::AiRoute{net::AiRoute::OwnKey{"sk"}}, "q");
  ASSERT_FALSE(refused);
  // Only the prefix is fixed, since the rest is the transport's own wording; the next check makes
  // sure that there is some.
  EXPECT_TRUE(refused.error().starts_with("research request: ")) << refused.error();
  EXPECT_GT(refused.error().size(), std::string("research request: ").size());
}

}  // namespace web_search_test
}  // namespace vantu::llm
