// The capture diagnostics rows and the guard report sent to the HTTP fake of
// the sync service.
#include "app/capture/checks/guard_report.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "app/accounts/signed_in_app_test_fixture.h"
#include "app/capture/run/diagnostics.h"
#include "app/base/logging.h"
#include "app/base/state.h"
#include "shared/capture_checks.h"
#include "testing/scoped_builtin.h"
#include "testing/scoped_env.h"

namespace vantu::capture_support {
namespace {

// Fixture for a signed-in app whose requests reach an HTTP fake. The sleeper records each wait
// instead of sleeping, so the retry timing can be compared exactly and the tests stay fast.
class CaptureReports : public accounts_test::SignedInApp {
 protected:
  std::vector<std::chrono::seconds> waits;
  Sleeper sleeper = [this](std::chrono::seconds s) { waits.push_back(s); };

  capture_recovery::Pending payload() {
    capture_recovery::Pending p;
    p.capture_id = "cap-1";
    p.account = stamp();
    return p;
  }
  // Reading the reports also checks the bearer token of each one, so a test that calls this covers
  // the authorization header too.
  std::vector<json::Value> reports() {
    std::vector<json::Value> bodies;
    for (const auto& request : http.requests("POST /captures/guards")) {
      EXPECT_EQ(request.header("authorization"), "Bearer token-u1");
      bodies.push_back(json::parse(request.body).value());
    }
    return bodies;
  }
  static pipeline::Guard guard(std::string name) { return pipeline::Guard{std::move(name), std::nullopt, std::nullopt}; }
};

TEST_F(CaptureReports, EveryModelRequestOfACaptureLeavesARow) {
  net::CompletionRecord record;
  // Just three fields are set; the expected body below shows that the unset ones are written as
  // null and not left out.
  record.requested_model = "m";
  record.http_status = 500;
  record.elapsed_ms = 12;
  capture_recovery::save_diagnostic(app->app, payload(), record);
  auto row = store::query_row(
      *app->state().store.lock(), "SELECT owner_id, body, created_at FROM capture_diagnostics WHERE capture_id = 'cap-1'",
      [](const store::Row& r) { return std::tuple(r.text(0), r.text(1), r.text(2)); });
  ASSERT_TRUE(row) << row.error().message;
  auto [owner, body, created_at] = *row;
  EXPECT_EQ(owner, "u1");
  EXPECT_EQ(body,
            R"({"requested_model":"m","actual_model":null,"served_by":null,"finish_reason":null,)"
            R"("requested_max_tokens":null,"effective_max_tokens":null,"prompt_tokens":null,"completion_tokens":null,)"
            R"("reasoning_tokens":null,"elapsed_ms":12,"http_status":500})");
  EXPECT_TRUE(captures::is_canonical_timestamp(created_at)) << created_at;
  // A fractional timestamp must not end in a zero: "05.120Z" would fail here, while "05.12Z" and a
  // whole second such as "10Z" pass.
  EXPECT_FALSE(created_at.ends_with("0Z") && created_at.find('.') != std::string::npos) << created_at;

  // The account moved on since the capture began: no row, one warning.
  capture_recovery::Pending stale = payload();
  sign_out();
  logging::LogCapture log;
  capture_recovery::save_diagnostic(app->app, stale, record);
  // The single row is the one saved above; the stale save added none.
  EXPECT_EQ(count("SELECT count(*) FROM capture_diagnostics"), 1);
  EXPECT_EQ(log.count("capture diagnostic could not be saved"), 1u);
}

TEST_F(CaptureReports, TheReportKeepsSixteenWellNamedGuardsWithClippedTexts) {
  // Each input sits on a limit: an uppercase letter, a name one character over 64, a text one over
  // 2000 and a text of exactly 2000.
  std::vector<pipeline::Guard> guards = {guard("Upper"), guard(std::string(65, 'a')),
                                         pipeline::Guard{"long_before", std::string(2001, 'x'), std::string(2000, 'y')}};
  for (int i = 0; i < 20; ++i) guards.push_back(guard(fmt::format("g{}", i)));
  auto body = build_guard_report("cap-1", guards);
  ASSERT_TRUE(body);
  ASSERT_EQ(body->guards.size(), 16u);
  EXPECT_EQ(body->guards[0].guard, "long_before");
  // 1960 characters are kept of 2001, so the marker reports 41 cut; the text of 2000 below comes
  // through whole.
  EXPECT_EQ(*body->guards[0].before, std::string(1960, 'x') + "…[cut 41 characters]");
  EXPECT_EQ(*body->guards[0].after, std::string(2000, 'y'));
  // The two badly named guards take no place. "long_before" has index 0 and g0 to g14 fill 1 to
  // 15, so g15 to g19 are dropped.
  EXPECT_EQ(body->guards[15].guard, "g14");

  EXPECT_FALSE(build_guard_report(std::string(129, 'a'), guards));
  EXPECT_FALSE(build_guard_report("cap 1", guards));
  // An empty list still gives a body, unlike an invalid id, which gives none.
  EXPECT_EQ(build_guard_report("cap-1", {})->guards.size(), 0u);
}

TEST_F(CaptureReports, DeliveryRetriesServerFailuresAndGivesUpQuietly) {
  // The report goes to the service the user chose, never the built-in one.
  testing::ScopedBuiltinValue builtin{"VANTU_BUILTIN_SYNC_URL", "http://127.0.0.1:9"};
  struct Case {
    std::vector<int> statuses;  // scripted answers, then the fake's own 201
    std::size_t sent;
    std::vector<std::chrono::seconds> waits;
    std::string logged;
  } cases[] = {
      {{503, 503}, 3, {std::chrono::seconds(1), std::chrono::seconds(2)}, ""},
      {{404}, 1, {}, "capture support: the guard report was refused (Some(404)) - dropped"},
      {{500, 502, 503, 504},
       4,
       {std::chrono::seconds(1), std::chrono::seconds(2), std::chrono::seconds(4)},
       "capture support: the guard report could not be delivered - dropped"},
  };
  for (const Case& c : cases) {
    // The cases share one fixture, so the requests and waits of the case before must be cleared.
    // Each case scripts no more failures than its attempts use up, so none spills over into the
    // next.
    http.clear_requests();
    waits.clear();
    for (int status : c.statuses) http.fail("POST /captures/guards", status, "no");
    logging::LogCapture log;
    send_guard_report(app->app, "cap-1", {guard("date_fix")}, sleeper);
    EXPECT_EQ(reports().size(), c.sent);
    EXPECT_EQ(waits, c.waits);
    auto lines = log.texts(kSupportTarget);
    // An empty string in the table stands for no log line at all, as after the success on the
    // third attempt.
    EXPECT_EQ(lines.empty() ? "" : lines.front(), c.logged);
  }
  // The last case's four requests are still recorded. The guard's absent texts are left out of the
  // JSON, not sent as null.
  EXPECT_EQ(json::dump(reports().back()), R"({"capture_id":"cap-1","guards":[{"guard":"date_fix"}]})");
}

TEST_F(CaptureReports, NothingIsSentForABadIdOrWhenSignedOut) {
  logging::LogCapture log;
  // Still signed in here, so it is the id that stops the report; after sign_out() the id is valid
  // and the missing account stops it.
  send_guard_report(app->app, std::string(129, 'a'), {}, sleeper);
  sign_out();
  send_guard_report(app->app, "cap-1", {}, sleeper);
  EXPECT_TRUE(http.requests().empty());
  EXPECT_TRUE(log.texts(kSupportTarget).empty());
}

}  // namespace
}  // namespace vantu::capture_support
