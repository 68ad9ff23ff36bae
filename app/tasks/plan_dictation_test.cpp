// Dictating a plan message on the fake microphone and the gateway fake.
#include "app/tasks/plan_dictation.h"

#include <gtest/gtest.h>

#include "app/voice/recorder.h"
#include "testing/capture_harness.h"

namespace vantu::lib {
namespace plan_dictation_test {

using testing::FakeModelGateway;

struct Dictation : ::testing::Test {
  testing::CaptureHarness h;
  // Looks at the slot alone, which is what starting fills and finishing empties.
  bool dictating() {
    return h.state().plan_recorder.with([](const std::shared_ptr<audio::Recorder>& r) { return r != nullptr; });
  }
};

TEST_F(Dictation, FinishingWithNothingRecordingSaysSo) {
  EXPECT_EQ(finish_plan_dictation(h.app()).error(), "Nothing was being recorded");
  // Cancelling with an empty slot must change nothing, so finishing gives the same error again.
  cancel_plan_dictation(h.app());
  EXPECT_EQ(finish_plan_dictation(h.app()).error(), "Nothing was being recorded");
}

TEST_F(Dictation, AVoiceCaptureHoldsTheMicrophoneButConsentIsAskedFirst) {
  // The flag alone is enough to hold the microphone; no capture recorder is placed.
  h.state().recording_flag_a.store(true);
  EXPECT_EQ(start_plan_dictation(h.app()).error(),
            "Vantu is listening for a capture. Finish that first, then speak here.");
  h.state().settings.with([](settings::Settings& s) { s.ai_consent_at.reset(); });
  // The flag is still raised, so both refusals apply and the one for consent has to win.
  EXPECT_EQ(start_plan_dictation(h.app()).error(), "AI_CONSENT_NEEDED");
  EXPECT_FALSE(dictating());
}

TEST_F(Dictation, TheRecordingComesBackAsTrimmedText) {
  // 8000 samples at 16000 per second make half a second of sound.
  h.desktop().audio_input->load_samples(std::vector<std::int16_t>(8000, 1200), 16000);
  ASSERT_TRUE(start_plan_dictation(h.app()));
  ASSERT_TRUE(dictating());
  // A second start keeps the running dictation, even without consent now.
  h.state().settings.with([](settings::Settings& s) { s.ai_consent_at.reset(); });
  EXPECT_TRUE(start_plan_dictation(h.app()));
  // Finishing before the samples arrive could find an empty recording and fail for that reason.
  ASSERT_TRUE(h.desktop().audio_input->wait_delivered());
  // The spaces and the escaped line break around the sentence are there for the trimming to
  // remove.
  h.gateway.script({.status = 200, .body = R"({"text":"  move the dentist to Thursday \n"})"});
  auto text = finish_plan_dictation(h.app());
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, "move the dentist to Thursday");
  EXPECT_FALSE(dictating());
  EXPECT_EQ(h.gateway.requests().at(0).path, "/audio/transcriptions");
  // The first finish took the recorder out of the slot, so nothing is left for a second.
  EXPECT_EQ(finish_plan_dictation(h.app()).error(), "Nothing was being recorded");
}

}  // namespace plan_dictation_test
}  // namespace vantu::lib
