// The crop step's answer and the re-plan over the real organizer, the fake
// model gateway and a temporary store.
#include "app/capture/commands/live_crop.h"

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "app/capture/checks/plan_text.h"
#include "app/capture/records/awaiting.h"
#include "app/capture/run/context_image.h"
#include "app/capture/run/context_test_images.h"
#include "app/capture/run/control.h"
#include "app/capture/run/held_screenshot.h"
#include "testing/capture_harness.h"

namespace vantu::lib {
namespace live_crop_test {

using testing::FakeModelGateway;

// The table runs along x alone, with y at 0 and h at 1, so a wrong left edge or width shows up by
// itself.
TEST(CropRect, KeepsTheSelectionInsideTheImage) {
  struct Case {
    double x, w;
    std::uint32_t left, width;
  };
  // On 1000 pixels, 0.9 starts at 900 and the edge cuts the half width from 500 to 100. A width of
  // 0.01 is 10 pixels and is raised to 32. 1.2 clamps to 1 and the left edge stays on the last
  // pixel, 999, which leaves 1. -1 with 2 clamps to the whole width.
  for (auto c : {Case{0.9, 0.5, 900, 100}, Case{0.0, 0.01, 0, 32}, Case{1.2, 0.5, 999, 1}, Case{-1, 2, 0, 1000},
                 Case{0.25, 0.5, 250, 500}}) {
    // The image is 10 pixels high, below the minimum side of 32, so the edge wins over the minimum
    // and the height stays 10.
    EXPECT_EQ(crop_rect(1000, 10, c.x, 0, c.w, 1), (CropRect{c.left, 0, c.width, 10})) << c.x << " " << c.w;
  }
  EXPECT_EQ(crop_rect(1, 1, 0.5, 0.5, 1, 1), (CropRect{0, 0, 1, 1}));
}

TEST(ReplanRequest, RunsTheFixedPromptOrTheSpokenWords) {
  auto fixed = plan::replan_request(std::nullopt);
  EXPECT_EQ(fixed.transcript, plan::kScheduledPlanPrompt);
  EXPECT_EQ(fixed.input.input_kind, "plan");
  EXPECT_TRUE(fixed.input.include_agents && fixed.input.plan_only);
  // The answers given with the spoken words must reach the capture as question and answer pairs,
  // next to the input kind.
  auto spoken = plan::replan_request(pipeline::SpokenReplan{"plan again", {{"Which?", "Both"}}, "voice"});
  EXPECT_EQ(spoken.transcript, "plan again");
  EXPECT_EQ(spoken.input.answers, (std::vector<std::pair<std::string, std::string>>{{"Which?", "Both"}}));
  EXPECT_EQ(spoken.input.input_kind, "voice");
  EXPECT_TRUE(spoken.input.include_agents && spoken.input.plan_only);
}

struct Crop : ::testing::Test {
  testing::CaptureHarness h;

  // A capture parked at the crop step holding `image`.
  void park(std::optional<platform::RgbaImage> image) {
    // The screenshot was taken because the settings allowed it, and still do.
    h.state().settings.with([](settings::Settings& s) { s.triage.enabled = s.triage.screenshots = true; });
    // The payload is saved as well as parked, so the run that apply_crop starts carries on a
    // capture the store knows.
    auto p = h.payload("Add what is on my screen");
    h.store(p);
    h.state().awaiting.set(std::make_shared<pipeline::AwaitingCapture>(pipeline::AwaitingCapture{p}));
    if (image) h.state().context_slot.set(std::make_shared<pipeline::HeldScreenshot>(pipeline::HeldScreenshot{*image}));
    // No capture was really started here, so the busy mark that goes with a waiting one is set by
    // hand.
    h.state().capture_busy.store(true);
  }
  // The size of the screenshot the organizer sent the model.
  std::pair<std::uint32_t, std::uint32_t> sent_size() {
    const std::string body = h.gateway.requests().at(0).body;
    // The picture travels inside the JSON body as a data URL. Base64 holds no quote, so the next
    // quote after the mark ends it. A body without a picture gives 0 x 0.
    const std::string mark = "data:image/jpeg;base64,";
    auto at = body.find(mark);
    if (at == std::string::npos) return {0, 0};
    auto end = body.find('"', at);
    auto bytes = context_test_images::from_base64(body.substr(at + mark.size(), end - at - mark.size()));
    auto image = images::decode_image(bytes.value_or(""));
    return image ? std::pair{image->width, image->height} : std::pair<std::uint32_t, std::uint32_t>{0, 0};
  }
  static FakeModelGateway::Answer answer() {
    return {.status = 200, .body = FakeModelGateway::chat_answer(R"({"actions":[],"summary":"Nothing to add."})")};
  }
};

TEST_F(Crop, ASelectionWithoutNumbersSendsTheWholeScreenAtTheSelectionSize) {
  park(context_test_images::solid(2560, 1440, 90, 120, 200));
  h.gateway.script(answer());
  auto done = apply_crop(h.app(), "selection", std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  ASSERT_TRUE(done) << done.error();
  // Absent fractions select the whole screen, yet the picture is scaled as a selection: the long
  // side goes from 2560 to 1568, and 1440 x 1568 / 2560 is 882.
  EXPECT_EQ(sent_size(), (std::pair<std::uint32_t, std::uint32_t>{1568, 882}));
  EXPECT_EQ(h.widget_states().front(), (std::pair<std::string, json::Value>{"processing", {{"stage", "organizing"}}}));
}

TEST_F(Crop, TheWholeScreenIsSentAtTheFullSize) {
  park(context_test_images::solid(2560, 1440, 90, 120, 200));
  h.gateway.script(answer());
  // The fractions must be ignored in this mode: the result is the whole screen at half size, not
  // the tenth of it they describe.
  ASSERT_TRUE(apply_crop(h.app(), "full", 0.5, 0.5, 0.1, 0.1));
  EXPECT_EQ(sent_size(), (std::pair<std::uint32_t, std::uint32_t>{1280, 720}));
}

TEST_F(Crop, NothingWaitingOrNoPixelsEndsTheCaptureQuietly) {
  EXPECT_EQ(apply_crop(h.app(), "full", {}, {}, {}, {}).error(), "No pending capture");
  for (auto mode : {"full", "selection"}) {
    // A width of 0 leaves no pixels to cut or encode, and crop_rect needs both sides above 0, so
    // both modes have to stop before it.
    park(platform::RgbaImage{0, 1440, {}});
    EXPECT_EQ(apply_crop(h.app(), mode, {}, {}, {}, {}).error(), "No screenshot held") << mode;
    // The failure still empties both slots, so a later answer cannot pick up this capture or its
    // picture.
    EXPECT_FALSE(h.state().awaiting.copy());
    EXPECT_FALSE(h.state().context_slot.copy());
  }
  EXPECT_TRUE(h.state().capture_busy.load());
  EXPECT_TRUE(h.widget_states().empty());
  EXPECT_EQ(h.gateway.request_count(), 0u);
}

// A capture dismissed while its picture is encoded is over: the widget stays
// hidden, nothing more is shown, and the model is never asked.
TEST_F(Crop, ACaptureDismissedWhileItsPictureIsEncodedShowsNothingMore) {
  park(context_test_images::solid(2560, 1440, 90, 120, 200));
  h.gateway.script(answer());
  // Every thread of the test program's blocking pool (16) held: the
  // encoding waits behind them until the dismissal has happened.
  constexpr int kPoolThreads = 16;
  // One shared future reaches all the pool tasks, so a single set_value lets the 16 threads go
  // together.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> holding = 0;
  for (int i = 0; i < kPoolThreads; ++i) {
    h.app().runtime().blocking.post([&holding, released] {
      ++holding;
      released.wait();
    });
  }
  auto eventually = [](const auto& done) {
    for (int i = 0; i < 2000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return done();
  };
  // The crop may start only once all the threads are held. With one free, the picture could be
  // encoded before the dismissal.
  ASSERT_TRUE(eventually([&] { return holding.load() == kPoolThreads; }));
  auto crop = std::async(std::launch::async, [&] { return apply_crop(h.app(), "full", {}, {}, {}, {}); });
  // An empty slot shows that apply_crop has taken the capture, so the dismissal meets a run under
  // way and not a parked capture.
  ASSERT_TRUE(eventually([&] { return !h.state().awaiting.copy(); }));
  dismiss_widget(h.app());
  release.set_value();

  auto done = crop.get();
  // For the caller a dismissed capture is no failure. Its one state is the dismissal's own
  // "hidden", with no "processing" before or after it.
  ASSERT_TRUE(done) << done.error();
  EXPECT_FALSE(h.desktop().windows->window("widget").visible);
  EXPECT_EQ(h.widget_states(), (std::vector<std::pair<std::string, json::Value>>{{"hidden", json::Value::object()}}));
  EXPECT_EQ(h.gateway.request_count(), 0u);
}

TEST_F(Crop, AReplanWithoutConsentLeavesTheWidgetAlone) {
  h.state().settings.with([](settings::Settings& s) { s.ai_consent_at.reset(); });
  EXPECT_EQ(replan_with_agents(h.app(), std::nullopt).error(), "AI_CONSENT_NEEDED");
  EXPECT_FALSE(h.desktop().windows->window("widget").visible);
  EXPECT_FALSE(h.state().capture_busy.load());
  // With consent back in place, the second refusal can come only from the busy mark.
  h.state().settings.with([](settings::Settings& s) { s.ai_consent_at = "2026-03-02T08:00:00Z"; });
  h.state().capture_busy.store(true);
  EXPECT_EQ(replan_with_agents(h.app(), std::nullopt).error(), "Another capture is being processed.");
}

}  // namespace live_crop_test
}  // namespace vantu::lib
