/*
 * Pins the request options as serialized text, so key order and number format count as well as
 * values. The cases cover the family lookup, the bodies of each call on the own-key and gateway
 * routes, the deadline parser at its limits and the provider alias. Expected own-key bodies are
 * put together from a head and one shared provider block.
 */
#include "shared/inference.h"

#include <gtest/gtest.h>

namespace vantu::inference {
namespace {

// Both the capture calls and the plan call are expected to end with this block, although the code
// adds it in two different ways.
constexpr const char* kProvider =
    R"("provider":{"order":["together","deepinfra"],"allow_fallbacks":true,"data_collection":"deny","zdr":true})";

// `head` is the inside of an object without braces and must not be empty, or the text would start
// with a comma.
std::string with_provider(const std::string& head) { return "{" + head + "," + kProvider + "}"; }

TEST(InferenceConfig, IsHeldAsShippedAndReads) {
  // The size counts bytes, two for each line end, so an edit that changes the configuration's
  // length has to change this number too.
  EXPECT_EQ(organizer_config_text().size(), 386u);
  EXPECT_NE(organizer_config_text().find("\r\n"), std::string_view::npos);
  EXPECT_EQ(organizer_config()["model_family"], "google/gemini-3.1-flash-lite");
  EXPECT_TRUE(organizer_config()["options"]["temperature"].is_number_float());
}

TEST(InferenceConfig, FamilyOfAModel) {
  // The shared options as they come out when no family entry overrides them.
  const std::string main_options =
      R"({"reasoning":{"effort":"high","exclude":true},"temperature":0.2,"max_tokens":16384})";
  struct Case {
    const char* model;
    std::string options;
  } cases[] = {
      {"google/gemini-3.1-flash-lite", main_options},
      {"google/gemini-3.1-flash-lite-preview", main_options},
      {"google/gemini-3.1-flash-lite:free", "{}"},
      {"google/gemini-3.1-flash", "{}"},
      {"Google/gemini-3.1-flash-lite", "{}"},
      {"google/gemini-3.1-flash-lite-", main_options},
      // The family's entry replaces "reasoning" in its place.
      {"deepseek/deepseek-v4.1-flash-0611",
       R"({"reasoning":{"max_tokens":2000,"exclude":true},"temperature":0.2,"max_tokens":16384})"},
      {"", "{}"},
  };
  // Comparing dumps shows that an overridden key keeps its position: "reasoning" stays first for
  // the deepseek model.
  for (const auto& c : cases) EXPECT_EQ(json::dump(options_for_model(c.model)), c.options) << c.model;
}

// Each call differs from the configured options in at most one field: the repair sets temperature
// to 0.0, the recovery sets max_tokens to 8000, and the plain capture changes neither.
TEST(InferenceConfig, OwnKeyOptionsPerCall) {
  const std::string main = "google/gemini-3.1-flash-lite";
  EXPECT_EQ(json::dump(capture_request_options(main, true, false)),
            with_provider(R"("reasoning":{"effort":"high","exclude":true},"temperature":0.2,"max_tokens":16384)"));
  EXPECT_EQ(json::dump(capture_request_options(main, true, true)),
            with_provider(R"("reasoning":{"effort":"high","exclude":true},"temperature":0.0,"max_tokens":16384)"));
  EXPECT_EQ(json::dump(recovery_request_options(main, true)),
            with_provider(R"("reasoning":{"effort":"high","exclude":true},"temperature":0.2,"max_tokens":8000)"));
  // Checks the stored type directly, apart from the dumped text above.
  EXPECT_TRUE(recovery_request_options(main, true)["max_tokens"].is_number_integer());
  EXPECT_EQ(json::dump(capture_request_options("deepseek/deepseek-v4.1-flash", true, false)),
            with_provider(R"("reasoning":{"max_tokens":2000,"exclude":true},"temperature":0.2,"max_tokens":16384)"));
  EXPECT_EQ(json::dump(plan_request_options(true)), with_provider(R"("temperature":0.4)"));
}

// The empty object has to survive the repair and recovery adjustments and the provider step, so
// neither temperature, max_tokens nor "provider" may appear.
TEST(InferenceConfig, ModelOfNoFamilyGetsNothingOnOwnKey) {
  EXPECT_EQ(json::dump(capture_request_options("openai/gpt-x", true, false)), "{}");
  EXPECT_EQ(json::dump(capture_request_options("openai/gpt-x", true, true)), "{}");
  EXPECT_EQ(json::dump(recovery_request_options("openai/gpt-x", true)), "{}");
}

TEST(InferenceConfig, GatewayCarriesOnlyThePurpose) {
  // One model with a family and one without must give the same bodies, which shows that the model
  // plays no part on this route.
  for (const char* model : {"google/gemini-3.1-flash-lite", "openai/gpt-x"}) {
    EXPECT_EQ(json::dump(capture_request_options(model, false, false)),
              R"({"metadata":{"vantu_purpose":"capture-v1"}})");
    EXPECT_EQ(json::dump(capture_request_options(model, false, true)),
              R"({"metadata":{"vantu_purpose":"capture-repair-v1"}})");
    EXPECT_EQ(json::dump(recovery_request_options(model, false)),
              R"({"metadata":{"vantu_purpose":"capture-v1","vantu_recovery":"capture-recovery-v1"}})");
  }
  EXPECT_EQ(json::dump(plan_request_options(false)), R"({"metadata":{"vantu_purpose":"plan-v1"}})");
}

TEST(CaptureDeadline, ParsesTheVariable) {
  // Lies above the 5000 minimum and differs from the accepted values below, so a fallback cannot
  // be mistaken for a parsed number.
  constexpr std::uint64_t kDefault = 20000;
  // An empty `text` stands for an unset variable, an empty `result` for no deadline; the two must
  // not be confused.
  struct Case {
    std::optional<std::string_view> text;
    std::optional<std::uint64_t> result;
  } cases[] = {
      {std::nullopt, kDefault},
      {" 7000 ", 7000},
      {"\t7000\u00A0", 7000},
      {"+7000", 7000},
      {"0", std::nullopt},
      {"-0", std::nullopt},
      {"+0", std::nullopt},
      {"000", std::nullopt},
      {"4999", kDefault},
      {"5000", 5000},
      {"-7000", kDefault},
      {"7s", kDefault},
      {"+", kDefault},
      {"-", kDefault},
      {"", kDefault},
      {"+-0", kDefault},
      {"++7000", kDefault},
      {"7 000", kDefault},
      {"9223372036854775807", 9223372036854775807ull},
      {"9223372036854775808", kDefault},
      {"99999999999999999999999", kDefault},
  };
  for (const auto& c : cases) {
    // The message needs the conditional because reading an empty optional would be undefined.
    EXPECT_EQ(parse_deadline_ms(c.text, kDefault), c.result) << (c.text ? *c.text : "(unset)");
  }
}

// Names are compared exactly, so the capitalised form finds nothing.
TEST(ProviderAlias, OnlyTogetherHasOne) {
  EXPECT_EQ(provider_alias("together"), "deepinfra");
  EXPECT_EQ(provider_alias("deepinfra"), std::nullopt);
  EXPECT_EQ(provider_alias("Together"), std::nullopt);
  EXPECT_EQ(provider_alias(""), std::nullopt);
}

}  // namespace
}  // namespace vantu::inference
