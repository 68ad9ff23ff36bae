/*
 * Runs check_retry_allowed on a test app's settings: a table pairs payloads with triage switches
 * while consent is given, and a second test leaves consent out.
 */
#include "app/capture/run/retry_check.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/capture/records/pending.h"
#include "app/shell/test_app.h"

namespace vantu::lib {
namespace retry_check_test {

using capture_recovery::Pending;
using settings::TriageSettings;

TEST(CheckRetryAllowed, EachContextSourceNeedsItsSwitchAndTriage) {
  TriageSettings all;
  all.enabled = all.screenshots = all.clipboard = all.codebase = all.github = true;
  // Takes a pointer to member, so one helper can clear any switch, `enabled` included, on a fresh
  // copy of `all`.
  auto without = [&all](bool TriageSettings::*source) {
    TriageSettings t = all;
    t.*source = false;
    return t;
  };
  struct Case {
    std::function<void(Pending&)> carry;
    TriageSettings triage;
    bool allowed;
  };
  // Rows that clear an unrelated switch, such as code context with `github` off, expect a pass and
  // so catch a source tied to the wrong switch.
  const Case cases[] = {
      {[](Pending&) {}, TriageSettings{}, true},
      {[](Pending& p) { p.clip_text = "x"; }, all, true},
      {[](Pending& p) { p.clip_text = "x"; }, without(&TriageSettings::clipboard), false},
      {[](Pending& p) { p.clip_image_png_b64 = "x"; }, without(&TriageSettings::clipboard), false},
      {[](Pending& p) { p.clip_image_png_b64 = "x"; }, without(&TriageSettings::screenshots), true},
      {[](Pending& p) { p.screenshot_jpeg_b64 = "x"; }, without(&TriageSettings::enabled), false},
      {[](Pending& p) { p.screenshot_jpeg_b64 = "x"; }, without(&TriageSettings::screenshots), false},
      {[](Pending& p) { p.code_context = "x"; }, without(&TriageSettings::codebase), false},
      {[](Pending& p) { p.code_context = "x"; }, without(&TriageSettings::github), true},
      {[](Pending& p) { p.github_history = "x"; }, without(&TriageSettings::github), false},
      {[](Pending& p) { p.github_history = "x"; }, all, true},
  };
  // Without consent every row would stop at kAiConsentNeeded, including those expected to pass.
  settings::Settings consenting;
  consenting.ai_consent_at = "2026-01-01T00:00:00Z";
  test_support::TestApp app{consenting};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    Pending pending;
    cases[i].carry(pending);
    // The app is shared by all rows, so each replaces the triage settings whole and inherits
    // nothing from the row before.
    app.state().settings.with([&](settings::Settings& s) { s.triage = cases[i].triage; });
    auto checked = check_retry_allowed(app.state(), pending);
    EXPECT_EQ(checked.has_value(), cases[i].allowed) << "case " << i;
    if (!checked) {
      EXPECT_EQ(checked.error(), kContextSourceDisabled);
    }
  }
}

TEST(CheckRetryAllowed, ConsentComesFirst) {
  test_support::TestApp app;
  Pending pending;
  // An empty payload has no source to refuse, so this error can come only from the consent test.
  EXPECT_EQ(check_retry_allowed(app.state(), pending).error(), kAiConsentNeeded);
}

}  // namespace retry_check_test
}  // namespace vantu::lib
