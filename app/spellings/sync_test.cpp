// One learned-spelling pass against the HTTP fake of the service: what it
// asks, what it stores, what it tells the pages, and how each kind of bad
// answer ends it.
#include "app/spellings/sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/spellings/test_support.h"
#include "core/spellings/sync.h"

namespace vantu::spellings {
namespace {

using test::SignedInSpellings;

// Cursor 0 matches what an account that has pulled nothing asks for, so this page passes the
// cursor check.
constexpr std::string_view kEmptyPage = R"({"user_id":"u1","spellings":[],"has_more":false,"cursor":0})";

// Each call is `step` later than the one before.
MonotonicClock stepping_clock(std::chrono::seconds step) {
  // The count sits behind a shared_ptr so that copies of the clock go on from one another. With a
  // step of 8 seconds the calls give 0, 8, 16.
  auto calls = std::make_shared<std::atomic<int>>(0);
  return [calls, step] { return std::chrono::steady_clock::time_point(step * (*calls)++); };
}

// Success becomes the empty string, so a failed comparison prints the error text.
std::string result_text(const std::expected<void, std::string>& result) { return result ? "" : result.error(); }

TEST_F(SignedInSpellings, APassPullsThenPostsEachQueuedChangeAndTellsThePages) {
  Hint far = hint("Sio", "Siobhan");
  http.spellings().add("u1", spelling_id(far.heard, far.written), far);
  Hint jon = hint("Jon", "John");
  queue(jon);
  // An id the service has never seen: the forget is still posted, and adds nothing to the list
  // checked at the end.
  queue_forget(std::string(64, 'a'));

  ASSERT_EQ(result_text(sync_spellings(app->app, stamp())), "");

  auto pulls = http.requests("GET /spellings");
  ASSERT_EQ(pulls.size(), 1u);  // the base address's trailing slashes are dropped
  EXPECT_EQ(pulls[0].params.at("after"), "0");
  EXPECT_EQ(pulls[0].header("authorization"), "Bearer token-u1");
  EXPECT_EQ(pulls[0].header("x-vantu-sync-version"), "");
  auto posts = http.requests("POST /spellings");
  ASSERT_EQ(posts.size(), 2u);
  // The op_id is made when the change is queued, so it is read back from the body; the rest pins
  // the key order and the compact form. The forget was queued second but is posted first.
  EXPECT_EQ(posts[0].body, R"({"op_id":")" + json::parse(posts[0].body).value()["op_id"].get<std::string>() +
                               R"(","id":")" + std::string(64, 'a') + R"(","body":null})");
  EXPECT_TRUE(posts[1].body.find(R"(","id":")" + spelling_id("Jon", "John") + R"(","body":{"heard":"Jon",)") !=
              std::string::npos)
      << posts[1].body;
  EXPECT_EQ(posts[1].header("content-type"), "application/json");

  LearnedSpellingList after = list();
  EXPECT_EQ(after.pending, 0);
  EXPECT_EQ(after.error, std::nullopt);
  ASSERT_EQ(after.spellings.size(), 2u);  // the pulled one and the pushed one
  auto sent = events();
  // Only the last two events are compared, as others may have come before them.
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ(sent[sent.size() - 2], (std::pair<std::string, std::string>{"learned-spellings-changed", R"({"owner":"u1"})"}));
  EXPECT_EQ(sent.back(), (std::pair<std::string, std::string>{"store-changed", "null"}));
}

TEST_F(SignedInSpellings, BadAnswersEndThePassWithTheirSentence) {
  // Trailing spaces keep the page valid JSON while bringing it to exactly kMaxAnswerBytes. One
  // more space is over the limit, whatever the status.
  const std::string at_cap = std::string(kEmptyPage) + std::string(kMaxAnswerBytes - kEmptyPage.size(), ' ');
  const std::string refusal = R"({"user_id":"u1","error":{"code":"busy","message":"Try later."}})";
  // The same readable refusal is used with several statuses: 429, 408 and 503 give the HTTP
  // sentence, while 403 passes on the refusal's own message. The last case promises more pages
  // without moving the cursor from 0.
  struct Case {
    int status;
    std::string body;
    std::string expected;
  } cases[] = {
      {200, at_cap, ""},
      {200, at_cap + " ", "The spelling service returned too much data."},
      {404, at_cap + " ", "The spelling service returned too much data."},
      {429, refusal, "Learned spellings could not sync (HTTP 429)."},
      {408, refusal, "Learned spellings could not sync (HTTP 408)."},
      {404, "no such path", "Learned spellings could not sync (HTTP 404)."},
      {503, refusal, "Learned spellings could not sync (HTTP 503)."},
      {403, refusal, "Try later."},
      {200, R"({"user_id":"u1","spellings":[],"has_more":true,"cursor":0})", "Invalid spelling cursor."},
  };
  for (const Case& c : cases) {
    // Sets up the answer for one request, so each case needs its own. The stored cursor stays 0
    // throughout, since no case brings a record.
    http.fail("GET /spellings", c.status, c.body);
    EXPECT_EQ(result_text(sync_spellings(app->app, stamp())), c.expected) << c.status;
    EXPECT_EQ(list().error.value_or(""), c.expected) << c.status;
  }
}

TEST_F(SignedInSpellings, APageWithAnUnknownKeyIsRefusedWhole) {
  Hint a = hint("Jon", "John");
  Hint b = hint("Sio", "Siobhan");
  json::Value page = json::Value::object();
  page["user_id"] = "u1";
  page["spellings"] = json::Value::array();
  page["spellings"].push_back(json::Value{{"seq", 1}, {"id", spelling_id(a.heard, a.written)}, {"body", hint_to_value(a)}});
  // Only this second record has the extra key. The first is valid, yet must not be stored either,
  // and the cursor must stay at 0 so that both are asked for again.
  page["spellings"].push_back(
      json::Value{{"seq", 2}, {"id", spelling_id(b.heard, b.written)}, {"body", hint_to_value(b)}, {"extra", 1}});
  page["has_more"] = false;
  page["cursor"] = 2;
  http.fail("GET /spellings", 200, json::dump(page));

  EXPECT_EQ(result_text(sync_spellings(app->app, stamp())), "The spelling response was unreadable.");
  EXPECT_TRUE(list().spellings.empty());
  EXPECT_EQ(read_cursor(*app->state().store.lock(), "u1").value(), 0u);
}

TEST_F(SignedInSpellings, AServiceThatDeletedTheAccountsSpellingsBlocksItForGood) {
  // One stored spelling and one queued change, so the test sees the block clear both the list and
  // the queue.
  sql("INSERT INTO learned_spellings (owner_id, id, body, seq) VALUES ('user:u1', ?1, ?2, 1)",
      spelling_id("Jon", "John"), serialize_hint(hint("Jon", "John")));
  queue(hint("Sio", "Siobhan"));
  http.fail("GET /spellings", 403,
            R"({"user_id":"u1","error":{"code":"account_deleted","message":"Deleted on the service."}})");

  EXPECT_EQ(result_text(sync_spellings(app->app, stamp())), "Deleted on the service.");
  LearnedSpellingList after = list();
  EXPECT_TRUE(after.spellings.empty());
  EXPECT_EQ(after.pending, 0);
  // The block first stores kDeletedMessage; sync_spellings then records the pass's result over it,
  // which is the service's message.
  EXPECT_EQ(after.error, "Deleted on the service.");

  http.clear_requests();
  EXPECT_EQ(result_text(sync_spellings(app->app, stamp())), "Deleted on the service.");
  // The second pass stops at ensure_not_blocked, before any request.
  EXPECT_TRUE(http.requests().empty());
}

// The block keeps its own sentence: when the account changes right after,
// no later write puts the service's words in its place.
TEST_F(SignedInSpellings, TheBlockStoresItsOwnSentenceAndPassesTheServicesOn) {
  const Refusal refusal = Failure{"u1", SpellingError{"account_deleted", "Deleted on the service."}};
  // Called directly, without sync_spellings, so no record_sync_error follows and the sentence
  // stored by the block itself can be seen.
  EXPECT_EQ(check_response_account(app->app, stamp(), refusal), "Deleted on the service.");
  EXPECT_EQ(list().error, std::string(kDeletedMessage));
  EXPECT_EQ(result_text(ensure_not_blocked(*app->state().store.lock(), std::string_view("u1"))),
            std::string(kDeletedMessage));
}

TEST_F(SignedInSpellings, ARefusalForAnotherAccountBlocksNothing) {
  http.fail("GET /spellings", 403,
            R"({"user_id":"u2","error":{"code":"account_deleted","message":"Deleted on the service."}})");
  EXPECT_EQ(result_text(sync_spellings(app->app, stamp())), "The spelling response belongs to another account.");
  // A second pass that reaches the service and succeeds shows that u1 was not blocked; a blocked
  // account would have sent no second GET.
  EXPECT_EQ(result_text(sync_spellings(app->app, stamp())), "");
  EXPECT_EQ(http.requests("GET /spellings").size(), 2u);
}

TEST_F(SignedInSpellings, APullOutOfTimeStopsAndTheNextPassGoesOnFromTheCursor) {
  for (const char* heard : {"Aab", "Bab", "Cab"}) {
    Hint h = hint(heard, "Zed");
    http.spellings().add("u1", spelling_id(h.heard, h.written), h);
  }
  // One spelling a page makes three pages, so the pass reads the clock between them.
  http.spellings().set_page_size(1);
  queue(hint("Jon", "John"));

  // Start, then 8 s after the first page, 16 s after the second.
  EXPECT_EQ(result_text(sync_spellings(app->app, stamp(), stepping_clock(std::chrono::seconds(8)))),
            "More learned spellings are waiting to sync.");
  EXPECT_EQ(list().error, "More learned spellings are waiting to sync.");
  // The time-out returns from the pull loop, so the queue is never reached and Jon stays unsent.
  EXPECT_TRUE(http.requests("POST /spellings").empty());

  http.clear_requests();
  EXPECT_EQ(result_text(sync_spellings(app->app, stamp())), "");
  ASSERT_FALSE(http.requests("GET /spellings").empty());
  // Both pages pulled before the time ran out were stored, so the next request starts after 2 and
  // not 0.
  EXPECT_EQ(http.requests("GET /spellings")[0].params.at("after"), "2");
  // Three pulled spellings and Jon, pushed by the second pass.
  EXPECT_EQ(list().spellings.size(), 4u);
}

TEST_F(SignedInSpellings, PushesOutOfTimeStayQueuedWithoutAnError) {
  // The service has no spellings, so the single page says has_more false and the pull never reads
  // the clock. The second reading therefore belongs to the first post.
  queue(hint("Jon", "John"));
  queue(hint("Sio", "Siobhan"));
  // Start, the check before the first post (8 s), before the second (16 s).
  EXPECT_EQ(result_text(sync_spellings(app->app, stamp(), stepping_clock(std::chrono::seconds(8)))), "");
  EXPECT_EQ(http.requests("POST /spellings").size(), 1u);
  EXPECT_EQ(list().pending, 1);
}

TEST_F(SignedInSpellings, AChangeDroppedFromTheQueueMeanwhileIsNotSent) {
  Hint jon = hint("Jon", "John");
  // Jon is queued as a learned spelling first; the forget made during the pull takes its place
  // before run_pass reads the queue.
  queue(jon);
  queue(hint("Sio", "Siobhan"));
  // The user forgets Jon while the pull is answered.
  http.before_answer("GET /spellings", [&] {
    ASSERT_TRUE(forget_spelling(*app->state().store.lock(), std::string_view("u1"), spelling_id("Jon", "John")));
  });
  EXPECT_EQ(result_text(sync_spellings(app->app, stamp())), "");
  auto posts = http.requests("POST /spellings");
  ASSERT_EQ(posts.size(), 2u);  // the forget first, then Sio; the queued Jon never
  for (const auto& post : posts) EXPECT_EQ(post.body.find(R"("heard":"Jon")"), std::string::npos) << post.body;
}

TEST_F(SignedInSpellings, SigningOutDuringAPassStoresAndTellsNothing) {
  // The session ends while the request is out, so checked rejects the answer. The later account
  // check in sync_spellings then skips both the store write and the events.
  http.before_answer("GET /spellings", [] { ASSERT_TRUE(firebase_auth::clear_session(process_auth())); });
  EXPECT_EQ(result_text(sync_spellings(app->app, stamp())), "The signed-in account changed.");
  EXPECT_EQ(list().error, std::nullopt);
  EXPECT_TRUE(events().empty());
}

TEST_F(SignedInSpellings, SignedOutAPassAsksNothingAndTellsThePagesOfNoOwner) {
  ASSERT_TRUE(firebase_auth::clear_session(process_auth()));
  // With no owner in the stamp, run_pass returns success at once, and sync_spellings skips the
  // store but still sends both events.
  EXPECT_EQ(result_text(sync_spellings(app->app, stamp())), "");
  EXPECT_TRUE(http.requests().empty());
  ASSERT_EQ(events().size(), 2u);
  EXPECT_EQ(events()[0].second, R"({"owner":null})");

  spawn_sync(app->app);
  // spawn_sync returns before touching the flag, so this needs no waiting.
  EXPECT_FALSE(background_sync_running());
}

TEST_F(SignedInSpellings, TwoBackgroundStartsInARowRunOnePass) {
  std::atomic<bool> release{false};
  // Holds the first pass inside its request, so it cannot finish before the second start. The flag
  // is set by spawn_sync itself, so the second start is turned away even if the job has not begun.
  http.before_answer("GET /spellings", [&] {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
  spawn_sync(app->app);
  spawn_sync(app->app);
  release = true;
  while (background_sync_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Read only once the flag has dropped, when the pass is over and the handler no longer uses the
  // local release.
  EXPECT_EQ(http.requests("GET /spellings").size(), 1u);
}

}  // namespace
}  // namespace vantu::spellings
