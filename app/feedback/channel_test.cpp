// The feedback commands against the HTTP fake of the sync service, signed
// in as "u1": what is sent, what is refused before anything is sent, and how
// each kind of answer reaches the page.
#include <gtest/gtest.h>

#include <thread>

#include "app/accounts/signed_in_app_test_fixture.h"
#include "app/feedback/channel.h"
#include "app/ipc/feedback_bodies.h"
#include "app/ipc/test_support.h"
#include "app/base/handle.h"

namespace vantu::feedback {
namespace channel_test {

// Runs the feedback commands through the fixture's app and compares each result with the receipt
// or the exact failure record expected. Faults are set on the fake service just before the call
// they concern, and its log of requests shows whether anything was sent. That count matters as
// much as the returned error, since a local refusal and a refusal by the service can look the same
// to the page. The last test calls request() directly to use a short deadline.
constexpr std::string_view kId = "0123456789abcdef0123456789abcdef";

class FeedbackChannel : public accounts_test::SignedInApp {
 protected:
  // Unset, so that the address comes from the settings, which some tests change.
  testing::ScopedEnv no_sync_env{"VANTU_SYNC_URL", nullptr};

  ipc::CallContext ctx() { return ipc::CallContext{"feedback", "dashboard", &app->app}; }
  // The error object of a failed command, or "ok".
  static std::string error_of(const ipc::ValueOutcome& outcome) { return outcome ? "ok" : json::dump(outcome.error()); }
  // Builds the record as the page gets it. A missing status becomes JSON null, which marks a
  // failure that did not come with an HTTP status.
  static std::string failure_json(std::string_view message, std::optional<int> status, bool rejected) {
    return json::dump(json::Value{{"message", message},
                                  {"status", status ? json::Value(*status) : json::Value(nullptr)},
                                  {"definitelyRejected", rejected}});
  }
  // The defaults give the same body on each call, which lets a test repeat a submission as a
  // retry.
  json::Value submission(std::string_view id = kId, std::string_view title = "Crash on start") {
    return json::Value{{"category", "bug"}, {"title", title},     {"message", "It crashed."},
                       {"include_email", false}, {"request_id", id}, {"client", {{"platform", "linux"}, {"version", "1.0.74"}}}};
  }
  // Counts both methods, so 0 means that nothing reached the resource at all.
  std::size_t feedback_requests() { return http.requests("GET /feedback").size() + http.requests("POST /feedback").size(); }
};

TEST_F(FeedbackChannel, ASubmissionIsSentListedAndLookedUpWithOnlyTheBearerToken) {
  auto receipt = ipc::feedback_submit(ctx(), "u1", submission());
  ASSERT_TRUE(receipt) << error_of(receipt);
  EXPECT_EQ((*receipt)["request_id"], kId);
  EXPECT_EQ(ipc::feedback_submit(ctx(), "u1", submission()).value(), *receipt);  // a retry gets the same receipt

  auto list = ipc::feedback_list(ctx(), "u1");
  ASSERT_TRUE(list) << error_of(list);
  EXPECT_EQ(json::dump(*list), json::dump(json::Value{{"enabled", true}, {"requests", json::Value::array({*receipt})}}));
  EXPECT_EQ(ipc::feedback_get(ctx(), "u1", std::string(kId)).value(), *receipt);
  EXPECT_TRUE(ipc::feedback_get(ctx(), "u1", std::string(32, 'f')).value().is_null());  // 404: no such submission

  auto posts = http.requests("POST /feedback");
  // Both submissions went out: the channel does not recognise a retry, the same id makes the
  // service answer with the same receipt.
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_EQ(posts[0].header("authorization"), "Bearer token-u1");
  EXPECT_EQ(posts[0].header("content-type"), "application/json");
  EXPECT_EQ(posts[0].body, json::dump(submission()));
  auto gets = http.requests("GET /feedback");
  // One list and two lookups in the order of the calls, so index 1 is the lookup of kId.
  ASSERT_EQ(gets.size(), 3u);
  EXPECT_EQ(gets[1].params.at("request_id"), kId);
  for (const auto& request : http.requests()) {
    EXPECT_EQ(request.path, "/feedback");  // the base address ends in "///"
    // Absent headers read as empty text; these two must not be sent.
    EXPECT_EQ(request.header("x-vantu-sync-version"), "");
    EXPECT_EQ(request.header("x-vantu-client"), "");
  }
}

TEST_F(FeedbackChannel, ThePageReceivesTheFailureRecordAsTheCallsError) {
  // Goes through the route table instead of calling the command, to see the error in the form the
  // page receives. The id has the right length but upper-case letters.
  auto reply = ipc::testing::call(ipc::program_routes(), "feedback_get",
                                  ipc::Payload(std::string(R"({"ownerUid":"u1","requestId":")") + std::string(32, 'A') +
                                               "\"}"),
                                  &app->app);
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(json::dump(reply.value), failure_json(kNotAccepted, 400, true));
  EXPECT_EQ(feedback_requests(), 0u);
}

TEST_F(FeedbackChannel, MalformedLookupsAndOversizedBodiesAreRefusedBeforeSending) {
  // Wrong alphabet, one too short, one too long, and a path that would change the address if it
  // were put into it.
  for (std::string id : {std::string(32, 'A'), std::string(31, 'a'), std::string(33, 'a'), std::string("../feedback")}) {
    EXPECT_EQ(error_of(ipc::feedback_get(ctx(), "u1", id)), failure_json(kNotAccepted, 400, true)) << id;
  }
  json::Value big = submission();
  big["message"] = "";
  // With an empty message the dump's size is the overhead. Filling up with 'x', which JSON does
  // not escape, lands exactly on 65,536 bytes: an overhead of 200 would take 65,336 of them.
  big["message"] = std::string(kMaxBytes - json::dump(big).size(), 'x');
  ASSERT_EQ(json::dump(big).size(), kMaxBytes);
  json::Value over = big;
  over["message"] = over["message"].get<std::string>() + "x";
  // One byte more is 65,537 and is refused without a request, while the exact size below is sent.
  EXPECT_EQ(error_of(ipc::feedback_submit(ctx(), "u1", over)), failure_json(kNotAccepted, 413, true));
  EXPECT_EQ(feedback_requests(), 0u);
  EXPECT_TRUE(ipc::feedback_submit(ctx(), "u1", big));
  EXPECT_EQ(http.requests("POST /feedback").size(), 1u);
}

TEST_F(FeedbackChannel, RefusalsRedirectsAndBrokenAnswersKeepTheOutcomeOpen) {
  auto list = [&] { return error_of(ipc::feedback_list(ctx(), "u1")); };
  http.fail("POST /feedback", 409, R"({"error":{"code":"feedback_request_conflict"}})");
  // A conflict is not marked as definitely rejected, unlike the local 400 and 413.
  EXPECT_EQ(error_of(ipc::feedback_submit(ctx(), "u1", submission())), failure_json(kConflict, 409, false));

  http.feedback().redirect_next(http.base_url() + "/feedback");
  EXPECT_EQ(list(), failure_json(kCouldNotConfirm, 302, false));
  // The redirect points back at the same resource, so following it would show as a second GET.
  EXPECT_EQ(http.requests("GET /feedback").size(), 1u);  // not followed

  http.fail("GET /feedback", 404, "no such path");
  // A list has no "not found" result; only a lookup turns 404 into null.
  EXPECT_EQ(list(), failure_json(kCouldNotConfirm, 404, false));
  http.oversize("GET /feedback", kMaxBytes + 1);
  EXPECT_EQ(list(), failure_json(kTooLarge, std::nullopt, false));
  http.cut_off("GET /feedback", R"({"enabled":true,"requests":[]})");
  EXPECT_EQ(list(), failure_json(kInterrupted, std::nullopt, false));
  // Nothing, text that is not JSON and a literal null are equally unusable, even with status 200.
  for (std::string body : {"", "not json", "null"}) {
    http.fail("GET /feedback", 200, body);
    EXPECT_EQ(list(), failure_json(kUnreadable, std::nullopt, false)) << body;
  }
  std::string exact = R"({"enabled":true,"requests":[],"pad":")";
  // The 2 is for the closing quote and brace: 37 bytes of opening, 65,497 of padding and 2 make
  // 65,536, the largest answer that is read.
  exact += std::string(kMaxBytes - exact.size() - 2, 'x') + "\"}";
  ASSERT_EQ(exact.size(), kMaxBytes);
  http.fail("GET /feedback", 200, exact);
  EXPECT_EQ(list(), "ok");
}

TEST_F(FeedbackChannel, TheAccountIsCheckedBeforeSendingAndAfterTheAnswer) {
  auto list = [&](const char* uid) { return error_of(ipc::feedback_list(ctx(), uid)); };
  const std::string changed = failure_json(kAccountChanged, std::nullopt, false);
  // The page names u2 while u1 is signed in, so the call ends before a request is made.
  EXPECT_EQ(list("u2"), changed);
  EXPECT_EQ(feedback_requests(), 0u);

  // Signs out while the service holds the request, after the checks before sending have passed.
  // Only the check after the answer can notice it.
  http.before_answer("GET /feedback", [&] { sign_out(); });
  EXPECT_EQ(list("u1"), changed);  // although the service answered 200
  EXPECT_EQ(feedback_requests(), 1u);
  EXPECT_EQ(list("u1"), changed);  // nobody signed in
  // Still 1: the call without a session added no request.
  EXPECT_EQ(feedback_requests(), 1u);
}

TEST_F(FeedbackChannel, WithoutASyncAddressOrAnIdentityKeyNothingIsSent) {
  // With this address in the settings the three commands answer as if no service were configured.
  app->state().settings.with([](settings::Settings& s) { s.sync_url = "http://sync.example"; });
  const std::string unavailable = failure_json(kUnavailable, 503, true);
  EXPECT_EQ(error_of(ipc::feedback_list(ctx(), "u1")), unavailable);
  EXPECT_EQ(error_of(ipc::feedback_get(ctx(), "u1", std::string(kId))), unavailable);
  EXPECT_EQ(error_of(ipc::feedback_submit(ctx(), "u1", submission())), unavailable);
  EXPECT_EQ(feedback_requests(), 0u);

  // The working address is back, so the missing key is the one cause of the next failure.
  app->state().settings.with([&](settings::Settings& s) { s.sync_url = http.base_url(); });
  testing::ScopedEnv no_key{"VANTU_FIREBASE_API_KEY", nullptr};
  // Both names are cleared, so that a key set in the environment of the test run cannot be picked
  // up.
  testing::ScopedEnv no_old_key{"QSTRAND_FIREBASE_API_KEY", nullptr};
  EXPECT_EQ(error_of(ipc::feedback_list(ctx(), "u1")), failure_json(kSignInAgain, 401, true));
  EXPECT_EQ(feedback_requests(), 0u);
}

TEST_F(FeedbackChannel, AnExchangePastItsDeadlineIsAbandoned) {
  // The answer takes 1,500 ms against a deadline of 200 ms, yet stays well inside the client's own
  // 15 seconds. The failure must therefore come from the deadline.
  http.before_answer("GET /feedback", [] { std::this_thread::sleep_for(std::chrono::milliseconds(1500)); });
  Exchange exchange{http.base_url(), std::nullopt, std::nullopt, Method::Get, "u1"};
  // The abandoned exchange still uses the coordinator after this returns, so it is given the
  // process's own.
  auto outcome = request(process_auth(), exchange, std::chrono::milliseconds(200));
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), Failure::local(kTimedOut));
}

}  // namespace channel_test
}  // namespace vantu::feedback
