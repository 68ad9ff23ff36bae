/*
 * Runs the microphone checks against a fake audio input and compares whole sentences, so a change
 * of wording in the code under test must be repeated here. Tables hold most cases; their loops set
 * up the fake, or pass the endpoints straight in, then compare the answer.
 */
#include "app/voice/devices.h"

#include <memory>

#include <gtest/gtest.h>

#include "app/platform/fake/desktop.h"

namespace vantu::audio {
namespace {

using Endpoints = std::vector<platform::MicrophoneEndpoint>;
constexpr const char* kNoMicrophone = "No microphone found. Connect one, or pick an input source, then try again.";

TEST(EnsureMicrophone, AnswersTheOneSentenceForWhatIsMissing) {
  struct Case {
    std::optional<std::string> name;
    // An entry without a value stands for a device whose name cannot be read.
    std::vector<std::optional<std::string>> devices;
    std::optional<std::size_t> default_device;
    Endpoints endpoints;
    std::optional<std::string> message;  // none: success
    // Rows that leave this out expect false; the two rows about switched-off endpoints set it.
    bool switched_off = false;
  };
  // The rows take ensure_microphone through its paths with and without a chosen name. Two
  // endpoints give the plural sentence and one gives the singular.
  const std::vector<Case> cases = {
      {"Desk Mic", {"Built-in"}, 0, {},
       "The microphone you chose, \"Desk Mic\", is not connected. Connect it, or pick another input source, then try "
       "again."},
      // The device is offered even though the library names no default.
      {"Desk Mic", {"Built-in", "Desk Mic"}, std::nullopt, {}, std::nullopt},
      {std::nullopt, {"Built-in"}, 0, {{"Array", "disabled"}}, std::nullopt},
      {std::nullopt, {"Built-in"}, std::nullopt, {},
       "No default microphone is set. Pick an input source, then try again."},
      {std::nullopt, {}, std::nullopt, {{"A", "disabled"}, {"B", "not_present"}},
       "Windows lists 2 microphones but none is switched on. Enable one under Settings > System > Sound > Input, then "
       "try again.",
       true},
      {"Desk Mic", {}, std::nullopt, {{"A", "unplugged"}},
       "Windows lists 1 microphone but it is not switched on. Enable it under Settings > System > Sound > Input, then "
       "try again.",
       true},
      // An active endpoint the library does not offer, or none at all.
      {std::nullopt, {}, std::nullopt, {{"A", "active"}}, kNoMicrophone},
      {"Desk Mic", {}, std::nullopt, {}, kNoMicrophone},
      // An unreadable name is never a match.
      {std::nullopt, {std::nullopt}, std::nullopt, {}, kNoMicrophone},
  };
  for (const auto& c : cases) {
    // A fresh fake for each row keeps one case's devices out of the next.
    auto input = std::make_shared<platform::fake::AudioInput>();
    input->set_devices(c.devices);
    input->set_default_device(c.default_device);
    input->set_endpoints(c.endpoints);
    auto checked = ensure_microphone(*input, c.name);
    if (!c.message) {
      EXPECT_TRUE(checked) << checked.error().message;
      continue;
    }
    // Stops the test on an unexpected success, because reading error() of an expected that holds a
    // value is undefined.
    ASSERT_FALSE(checked) << *c.message;
    EXPECT_EQ(checked.error().message, *c.message);
    EXPECT_EQ(checked.error().switched_off, c.switched_off) << *c.message;
  }
}

// A device and a default are both set, so the failed session is what empties the answer.
TEST(EnsureMicrophone, ALibraryThatCannotStartHasNoMicrophone) {
  auto input = std::make_shared<platform::fake::AudioInput>();
  input->set_devices(std::vector<std::optional<std::string>>{"Built-in"});
  input->set_default_device(0);
  input->fail("open_session", "no sound server");
  EXPECT_EQ(ensure_microphone(*input, std::nullopt).error().message, kNoMicrophone);
  EXPECT_TRUE(collect_device_names(*input).empty());
}

TEST(DisabledMicrophones, NamesThreeSortedThenCountsTheRest) {
  struct Case {
    Endpoints endpoints;
    std::optional<std::string> text;
  };
  // The first row's names arrive in reverse, which shows that sorting comes before the cut to
  // three: unsorted, it would read "E, D, C and 2 more".
  const std::vector<Case> cases = {
      {{{"E", "disabled"}, {"D", "disabled"}, {"C", "disabled"}, {"B", "disabled"}, {"A", "disabled"}},
       "Windows lists 5 microphones but none is switched on: A, B, C and 2 more. Enable one under Settings > System > "
       "Sound > Input, then try again."},
      {{{"A", "unplugged"}, {"Z", "disabled"}},
       "Windows lists 2 microphones but none is switched on: Z and A. Enable one under Settings > System > Sound > "
       "Input, then try again."},
      {{{"A", "unplugged"}, {"B", "active"}}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(describe_disabled_microphones(c.endpoints), c.text);
}

}  // namespace
}  // namespace vantu::audio
