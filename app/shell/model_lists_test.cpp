/*
 * Exercises the fetching, filtering and caching of model lists against a fake gateway that plays
 * back scripted answers. The answers are used up in request order, so a test scripts the
 * transcription catalogue before the full one. Request counts then show whether a call went out,
 * stopped early or was served from the cache.
 */
#include "app/shell/model_lists.h"

#include <gtest/gtest.h>

#include "app/net/http_client.h"
#include "app/shell/test_app.h"
#include "testing/fake_model_gateway.h"

namespace vantu::lib {
namespace {

using testing::FakeModelGateway;

json::Value record(std::string_view id, std::vector<std::string> in, std::vector<std::string> out) {
  return json::Value{{"id", id}, {"architecture", {{"input_modalities", in}, {"output_modalities", out}}}};
}

std::string catalogue(std::vector<json::Value> records) { return json::dump(json::Value{{"data", records}}); }

struct ModelListsTest : ::testing::Test {
  FakeModelGateway gateway;
  test_support::TestApp app{{}, std::make_shared<net::HttpClient>()};

  void answer(int status, std::string body) { gateway.script({.status = status, .body = std::move(body)}); }
};

TEST_F(ModelListsTest, SpeechListJoinsBothCataloguesAndIsCached) {
  // "openrouter/whisper" stays in the speech list because this first catalogue is not filtered;
  // the same prefix keeps "openrouter/auto" in the second one out of it.
  answer(200, catalogue({record("openrouter/whisper", {"audio"}, {"text"}), record("b/ears", {"audio"}, {"text"})}));
  answer(
      200,
      catalogue({
          record("b/ears", {"audio"}, {"text"}),                    // listed once
          record("openrouter/auto", {"audio", "image"}, {"text"}),  // organiser only
          record("a/both", {"image", "audio"}, {"text"}),
          record("c/text", {"text"}, {"text"}),  // neither
          json::Value{{"id", 7}, {"architecture", {{"input_modalities", {"image"}}, {"output_modalities", {"text"}}}}},
          json::Value{{"architecture", {{"input_modalities", {"audio"}}, {"output_modalities", {"text"}}}}},
      }));
  // The extra slash must be trimmed, or the targets checked below would begin with two.
  auto lists = list_models(app.app, gateway.base_url() + "/");
  ASSERT_TRUE(lists) << lists.error();
  EXPECT_EQ(json::dump(to_json(*lists)),
            R"({"stt":["a/both","b/ears","openrouter/whisper"],"llm":["a/both","openrouter/auto"]})");

  auto requests = gateway.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, "/models?output_modalities=transcription");
  EXPECT_EQ(requests[1].target, "/models");
  for (const auto& request : requests) EXPECT_EQ(request.header("authorization"), std::nullopt);

  ASSERT_TRUE(list_models(app.app, gateway.base_url()));
  EXPECT_EQ(gateway.request_count(), 2u);
}

TEST_F(ModelListsTest, FailuresAreNotCached) {
  answer(503, R"({"error":"busy"})");  // JSON, but no model list
  EXPECT_EQ(list_models(app.app, gateway.base_url()).error(), "models fetch: the model list answered HTTP 503");
  EXPECT_EQ(gateway.request_count(),
            1u);  // the second catalogue is not asked for

  answer(200, "<html>");
  EXPECT_TRUE(list_models(app.app, gateway.base_url()).error().starts_with("models parse: "));

  // Both bodies parse, but one has no "data" and the other holds text there, so the call succeeds
  // with empty lists.
  answer(200, R"({"object":"list"})");
  answer(200, R"({"data":"none"})");
  auto empty = list_models(app.app, gateway.base_url());
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(json::dump(to_json(*empty)), R"({"stt":[],"llm":[]})");
  // One request for the 503, one for the parse failure and two for this success: neither failure
  // left anything in the cache.
  EXPECT_EQ(gateway.request_count(), 4u);
}

TEST(ModelListsFetch, NoAnswerIsAFetchFailure) {
  net::HttpClient http;
  // Counts on nothing listening at port 1 of the loopback address, so that no HTTP status ever
  // arrives.
  auto fetched = fetch_model_catalogue(http, "http://127.0.0.1:1/models");
  ASSERT_FALSE(fetched);
  EXPECT_TRUE(fetched.error().starts_with("models fetch: ")) << fetched.error();
}

}  // namespace
}  // namespace vantu::lib
