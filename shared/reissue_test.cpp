/*
 * Compares the routing objects and rewritten bodies as compact JSON text, so key order is checked
 * along with the values.
 */
#include "shared/reissue.h"

#include <gtest/gtest.h>

namespace vantu::reissue {
namespace {

TEST(Reissue, ProviderPreferencesKeepTheirOrder) {
  EXPECT_EQ(json::dump(provider_preferences({"b", "a"}, false)),
            R"({"order":["b","a"],"allow_fallbacks":false,"data_collection":"deny","zdr":true})");
}

TEST(Reissue, AddsDefaultsOnlyToANonEmptyObject) {
  json::Value empty = json::Value::object();
  add_provider_preferences(empty);
  // An empty object gains no "provider" key, so empty options stay empty.
  EXPECT_EQ(json::dump(empty), "{}");

  json::Value list = json::Value::array();
  add_provider_preferences(list);
  EXPECT_EQ(json::dump(list), "[]");

  // The caller's own provider order is replaced as a whole, not merged, and the key stays ahead of
  // "temperature".
  auto options = *json::parse(R"({"provider":{"order":["x"]},"temperature":0.2})");
  add_provider_preferences(options);
  EXPECT_EQ(json::dump(options),
            R"({"provider":{"order":["together","deepinfra"],"allow_fallbacks":true,"data_collection":"deny",)"
            R"("zdr":true},"temperature":0.2})");
}

TEST(Reissue, RewritesTheBodyForTheNextProvider) {
  // The old "provider" has no fallback or data keys; the rewrite supplies the full object in the
  // same place and appends "reasoning" at the end.
  auto body = R"({"model":"m","messages":[],"temperature":0.2,"max_tokens":10,"provider":{"order":["together"]}})";
  EXPECT_EQ(reissue_to_next_provider(body, "deepinfra"),
            R"({"model":"m","messages":[],"temperature":0.2,"max_tokens":10,)"
            R"("provider":{"order":["deepinfra"],"allow_fallbacks":false,"data_collection":"deny","zdr":true},)"
            R"("reasoning":{"enabled":false}})");

  // An existing "reasoning" is replaced where it stands; a missing
  // "provider" goes after the existing keys.
  EXPECT_EQ(reissue_to_next_provider(R"({"reasoning":{"effort":"high"},"model":"m"})", "p"),
            R"({"reasoning":{"enabled":false},"model":"m",)"
            R"("provider":{"order":["p"],"allow_fallbacks":false,"data_collection":"deny","zdr":true}})");
}

TEST(Reissue, RefusesWhatIsNotAnObject) {
  // Valid JSON of another type, malformed text, a truncated object and an empty body all give no
  // result.
  for (const char* body : {"[]", "null", "\"x\"", "1", "not json", "{\"a\":", ""}) {
    EXPECT_EQ(reissue_to_next_provider(body, "deepinfra"), std::nullopt) << body;
  }
}

}  // namespace
}  // namespace vantu::reissue
