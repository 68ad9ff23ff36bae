// The settings page's spelling and dictionary commands: the owner each names,
// what they answer, and when they tell the pages.
#include "app/spellings/commands.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <thread>

#include "app/spellings/dictionary_commands.h"
#include "app/spellings/sync.h"
#include "app/spellings/test_support.h"
#include "core/store/dictionary.h"

namespace vantu::spellings {
namespace {

using test::SignedInSpellings;

// Folds both outcomes into one string, so a single EXPECT_EQ covers them. The "ok: " prefix keeps
// a success from passing for an error text.
std::string error_of(const std::expected<json::Value, std::string>& answer) {
  return answer ? "ok: " + json::dump(*answer) : answer.error();
}

TEST_F(SignedInSpellings, EveryCommandRefusesAnotherOwner) {
  const std::string mismatch(kOwnerMismatch);
  // The fixture is signed in as "u1", so a missing owner is as wrong as the other account "u2".
  for (const std::optional<std::string>& owner : {std::optional<std::string>(), std::optional<std::string>("u2")}) {
    EXPECT_EQ(error_of(list_learned_spellings(app->app, owner)), mismatch);
    EXPECT_EQ(error_of(forget_learned_spelling(app->app, std::string(64, 'a'), owner)), mismatch);
    EXPECT_EQ(error_of(record_task_title_correction(app->app, "t1", "Call Jon", "Call John", owner)), mismatch);
    EXPECT_EQ(error_of(retry_learned_spelling_sync(app->app, owner)), mismatch);
  }
  // Even the retry, which would otherwise start a sync pass, is refused before it sends a request.
  EXPECT_TRUE(http.requests().empty());

  // Signing out turns the rule round: null is now the matching owner, and "u1" is refused.
  ASSERT_TRUE(firebase_auth::clear_session(process_auth()));
  auto listed = list_learned_spellings(app->app, std::nullopt);
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(json::dump(*listed), R"({"owner":null,"spellings":[],"pending":0,"error":null})");
  EXPECT_EQ(error_of(list_learned_spellings(app->app, "u1")), mismatch);
}

TEST_F(SignedInSpellings, ForgettingTellsThePagesAndSyncsInTheBackground) {
  Hint jon = hint("Jon", "John");
  // The spelling exists only on the service at first; the retry below brings it into the local
  // store, so there is something to forget.
  http.spellings().add("u1", spelling_id(jon.heard, jon.written), jon);
  // The first 30 characters end right after the "spellings" key, so the owner is checked without
  // fixing the list's contents.
  ASSERT_EQ(error_of(retry_learned_spelling_sync(app->app, "u1")).substr(0, 30), R"(ok: {"owner":"u1","spellings":)");

  auto forgotten = forget_learned_spelling(app->app, spelling_id(jon.heard, jon.written), "u1");
  ASSERT_TRUE(forgotten) << forgotten.error();
  EXPECT_TRUE(forgotten->is_null());
  while (background_sync_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  auto records = http.spellings().records("u1");
  // Forgetting leaves the record in place on the service without a body, so the count stays at
  // one.
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].body, std::nullopt);  // the service forgot it too
  // Counted from the end, since the earlier retry may have added events of its own; one more event
  // follows the announcement.
  EXPECT_EQ(events()[events().size() - 2].first, "learned-spellings-changed");

  EXPECT_EQ(error_of(forget_learned_spelling(app->app, "not-an-id", "u1")), "Invalid learned spelling identity.");
}

TEST_F(SignedInSpellings, ACorrectionThatTeachesNothingAnswersZeroQuietly) {
  // The task does not exist, so there is nothing to learn from. That is a success with a count of
  // 0, not an error, and it starts no event or sync.
  auto learned = record_task_title_correction(app->app, "no-such-task", "Call Jon", "Call John", "u1");
  ASSERT_TRUE(learned) << learned.error();
  EXPECT_EQ(json::dump(*learned), "0");
  EXPECT_TRUE(events().empty());
  EXPECT_FALSE(background_sync_running());
}

TEST_F(SignedInSpellings, ARetryWithTheServiceDownAnswersTheListWithItsError) {
  http.stop();
  auto listed = retry_learned_spelling_sync(app->app, "u1");
  // Started again before the assertions, so a failing one cannot leave the service stopped.
  http.start();
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_TRUE((*listed)["error"].is_string()) << json::dump(*listed);
  EXPECT_TRUE((*listed)["error"].get<std::string>().starts_with("Learned spellings could not sync: "))
      << json::dump(*listed);
}

// The dictionary belongs to no account; only a change is announced.
TEST_F(SignedInSpellings, DictionaryCommands) {
  auto first = upsert_dictionary(app->app, "Milk", "MILK");
  ASSERT_TRUE(first) << first.error();
  // The term matches "Milk" despite its case, so the entry is updated and keeps its id. A written
  // form of spaces alone is stored as none, which the null below confirms.
  auto again = upsert_dictionary(app->app, "milk", std::string("   "));
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, *first);
  auto listed = list_dictionary(app->app);
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0]["heard"], "milk");
  EXPECT_TRUE((*listed)[0]["written"].is_null());
  // One event for each upsert, the update included; listing adds none.
  EXPECT_EQ(events().size(), 2u);
  EXPECT_EQ(events()[0], (std::pair<std::string, std::string>{"store-changed", "{}"}));

  const std::string id = first->get<std::string>();
  ASSERT_TRUE(delete_dictionary(app->app, id));
  EXPECT_EQ(error_of(delete_dictionary(app->app, id)), "Entry no longer exists");
  EXPECT_EQ(error_of(upsert_dictionary(app->app, "  ", std::nullopt)), "Term cannot be empty");
  // The successful delete is the third event. The repeated delete and the empty term failed, so
  // they announced nothing.
  EXPECT_EQ(events().size(), 3u);

  for (int i = 0; i < 500; ++i) {
    // Written straight to the store, so the fill emits no events. The dictionary was empty after
    // the delete, so it now holds exactly 500 entries.
    ASSERT_TRUE(store::add_dictionary_entry(*app->state().store.lock(), fmt::format("term{}", i), std::nullopt));
  }
  // "term7" is already present and "fresh" is new: a full dictionary refuses both, even though the
  // first would add no entry.
  for (const char* heard : {"term7", "fresh"}) {
    EXPECT_EQ(error_of(upsert_dictionary(app->app, heard, std::nullopt)),
              "Dictionary is full (500 entries max) - remove some first");
  }
}

}  // namespace
}  // namespace vantu::spellings
