/*
 * Drives learning, forgetting, queueing and listing of spellings through their public functions,
 * then checks the results by reading them back and by counting table rows with raw SQL. Most
 * learning cases follow one order: create a task from a voice capture, rename the stored task,
 * then call learn, because the new title must already be saved when learning runs. Owner keys
 * differ by table: learned_spellings and its outbox and state rows use "user:u1" or "local", while
 * task_capture_links and capture_history hold the raw uid. Signed-in calls that check the owner
 * need bind first; a store that was never bound counts as signed out.
 */
#include "core/spellings/spellings.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/spellings/sync.h"
#include "core/spellings/test_support.h"

namespace vantu::spellings {
namespace {

using namespace test;

// The two titles differ in one word, so the pair to learn is exactly Jon to John. The transcript
// spells the name in lower case, so a match against it cannot depend on case.
constexpr const char* kBefore = "Call Jon about invoice";
constexpr const char* kAfter = "Call John about invoice";
constexpr const char* kHeard = "call jon about invoice";

class SpellingsTest : public SpellingStoreTest {
 protected:
  // Tasks in these tests live in p1, and p1 is also the project recorded with a learned spelling.
  void SetUp() override { add_project("p1", "Work"); }

  // Passes the titles on but does not rename the task. A test that expects learning must call
  // rename first, or the stored title will not match the title after.
  SpellingResult<bool> learn(std::optional<std::string_view> uid, std::string_view task_id,
                             std::string_view before = kBefore, std::string_view after = kAfter) {
    return learn_from_title_correction(s, uid, task_id, before, after, kNow);
  }
};

// Of the four actions only the first yields a link: the update creates nothing, the untitled
// result has no created id, and "missing" has no task row. The link takes its title from the task
// row, so "Title the model gave" must not appear in it.
TEST_F(SpellingsTest, LinksCreatedTasksOnceWithTheirStoredTitle) {
  add_task("t1", "p1", "Stored title");
  add_task("t2", "p1", "Second");
  store::Action::UpdateTask update;
  update.task_id = "t2";
  store::Action::CreateTask not_created;
  not_created.title = "Nothing made";
  std::vector<store::Action> actions{created("t1", "Title the model gave"), update, not_created,
                                     created("missing", "No row")};
  ASSERT_TRUE(link_task_to_capture(s, CaptureContext{"c1", "u1", "voice"}, actions));
  EXPECT_EQ(count("SELECT count(*) FROM task_capture_links"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM task_capture_links WHERE task_id = 't1' AND capture_id = 'c1' AND "
                  "owner_id = 'u1' AND input_kind = 'voice' AND source_title = 'Stored title'"),
            1);
  // The first link of a task is final.
  ASSERT_TRUE(link_task_to_capture(s, CaptureContext{"c2", std::nullopt, "text"}, actions));
  // The second call succeeds without replacing anything, so repeating a commit's links is not an
  // error.
  EXPECT_EQ(count("SELECT count(*) FROM task_capture_links WHERE task_id = 't1' AND capture_id = 'c1'"), 1);

  // The first call met t2 only in an update, so t2 is still unlinked here. A signed-out link
  // stores NULL as its owner, not "local".
  std::vector<store::Action> signed_out{created("t2", "Second")};
  ASSERT_TRUE(link_task_to_capture(s, CaptureContext{"c3", std::nullopt, "voice"}, signed_out));
  EXPECT_EQ(count("SELECT count(*) FROM task_capture_links WHERE task_id = 't2' AND owner_id IS NULL"), 1);
}

// Follows one account from its first learned spelling to a full list and back to a free place.
TEST_F(SpellingsTest, RenamedVoiceTaskLearnsOnceThenTheFullListRefuses) {
  bind("u1");
  voice_created("c1", "t1", kBefore, kHeard, "u1");
  rename("t1", kAfter);
  auto learned = learn("u1", "t1");
  ASSERT_TRUE(learned) << learned.error();
  EXPECT_TRUE(*learned);

  auto listed = read_spellings(s, "u1");
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(listed->size(), 1u);
  const ListedSpelling& got = listed->front();
  // The id is derived from the heard and written words alone. That is why the same pair reached
  // through another task, as with t2 below, is recognized as already known.
  EXPECT_EQ(got.id, spelling_id("Jon", "John"));
  EXPECT_EQ(got.hint, (Hint{"Jon", "John", "Call John about invoice", "t1", "c1", "p1", kNow}));
  // A spelling learned here starts at seq 0, so a live record the service later sends for it
  // replaces the local body whatever its own seq is.
  EXPECT_EQ(count("SELECT seq FROM learned_spellings"), 0);
  // Signed in, the new spelling is queued with its body.
  auto queued = pending_operations(s, "u1");
  ASSERT_TRUE(queued) << queued.error();
  ASSERT_EQ(queued->size(), 1u);
  EXPECT_EQ(queued->front().id, got.id);
  EXPECT_EQ(queued->front().body, got.hint);
  EXPECT_EQ(queued->front().op_id.size(), 26u);

  // Learning the same pair again, here from the same task, learns nothing.
  EXPECT_EQ(learn("u1", "t1"), false);
  // Nor does the pair through another task.
  voice_created("c2", "t2", kBefore, kHeard, "u1");
  rename("t2", kAfter);
  EXPECT_EQ(learn("u1", "t2"), false);
  EXPECT_EQ(count("SELECT count(*) FROM learned_spellings"), 1);

  // Fill the list to 500 live spellings: the next one is refused.
  for (int i = count("SELECT count(*) FROM learned_spellings"); i < 500; ++i) {
    sql("INSERT INTO learned_spellings (owner_id, id, body) VALUES ('user:u1', ?1, '{}')", fmt::format("{:064}", i));
  }
  voice_created("c3", "t3", "Ask Shawn now", "ask shawn now", "u1");
  rename("t3", "Ask Sean now");
  // Shawn to Sean is a new pair from a qualifying voice task, so the limit is the only reason to
  // refuse. The outbox still holds just the change for John.
  EXPECT_EQ(failure(learn("u1", "t3", "Ask Shawn now", "Ask Sean now")),
            "Learned spellings are full. Forget an old spelling before adding another.");
  EXPECT_EQ(count("SELECT count(*) FROM learned_spellings"), 500);
  EXPECT_EQ(count("SELECT count(*) FROM learned_spelling_outbox"), 1);

  // A forgotten spelling is a tombstone and frees its place.
  ASSERT_TRUE(forget_spelling(s, "u1", fmt::format("{:064}", 7)));
  EXPECT_EQ(learn("u1", "t3", "Ask Shawn now", "Ask Sean now"), true);
  EXPECT_EQ(count_active_spellings(s, "user:u1"), 500);
}

// Tests the limit from below: 499 live rows and one tombstone are 500 rows in all. If tombstones
// counted, learning would be refused here.
TEST_F(SpellingsTest, WithFourHundredNinetyNineOneMoreIsLearned) {
  for (int i = 0; i < 499; ++i) {
    sql("INSERT INTO learned_spellings (owner_id, id, body) VALUES ('local', ?1, '{}')", fmt::format("{:064}", i));
  }
  sql("INSERT INTO learned_spellings (owner_id, id, body) VALUES ('local', ?1, NULL)", fmt::format("{:064}", 999));
  voice_created("c1", "t1", kBefore, kHeard);
  rename("t1", kAfter);
  EXPECT_EQ(learn(std::nullopt, "t1"), true);
  EXPECT_EQ(count_active_spellings(s, "local"), 500);
}

// Every case must return false, not an error, since an ordinary rename that teaches nothing is no
// failure. The final count confirms that none of them left a row behind.
TEST_F(SpellingsTest, SourcesThatDoNotQualifyLearnNothing) {
  // Typed, not spoken.
  add_task("typed", "p1", kBefore);
  std::vector<store::Action> typed{created("typed", kBefore)};
  add_capture("c-typed", kHeard, std::nullopt, "text", typed);
  ASSERT_TRUE(link_task_to_capture(s, CaptureContext{"c-typed", std::nullopt, "text"}, typed));
  rename("typed", kAfter);
  EXPECT_EQ(learn(std::nullopt, "typed"), false);

  // Spoken but undone.
  add_task("undone", "p1", kBefore);
  std::vector<store::Action> undone{created("undone", kBefore)};
  // The last argument marks the capture as undone. Transcript, title and link otherwise match a
  // capture that would qualify.
  add_capture("c-undone", kHeard, std::nullopt, "voice", undone, "2026-02-01T00:00:00Z");
  ASSERT_TRUE(link_task_to_capture(s, CaptureContext{"c-undone", std::nullopt, "voice"}, undone));
  rename("undone", kAfter);
  EXPECT_EQ(learn(std::nullopt, "undone"), false);

  // The new title is not stored yet.
  voice_created("c1", "t1", kBefore, kHeard);
  // The task still holds the old title, because rename has not run for it yet.
  EXPECT_EQ(learn(std::nullopt, "t1"), false);
  // No such task.
  EXPECT_EQ(learn(std::nullopt, "gone"), false);
  // A second rename: the title before is no longer the one the capture gave.
  rename("t1", "Call Jonn about invoice");
  // The capture named the task "Call Jon about invoice", so a title before of "Call Jonn about
  // invoice" no longer ties the correction to what was spoken. The next call fails for the same
  // reason, although its new title is stored.
  EXPECT_EQ(learn(std::nullopt, "t1", "Call Jonn about invoice", "Call Jonn about invoice"), false);
  rename("t1", kAfter);
  EXPECT_EQ(learn(std::nullopt, "t1", "Call Jonn about invoice", kAfter), false);
  // A correction extraction refuses.
  rename("t1", "Call Jon about invoices");
  EXPECT_EQ(learn(std::nullopt, "t1", kBefore, "Call Jon about invoices"), false);
  EXPECT_EQ(count("SELECT count(*) FROM learned_spellings"), 0);
}

// Without a row in task_capture_links, the source is sought in the action lists of the stored
// captures.
TEST_F(SpellingsTest, ActionListFallbackAndItsAmbiguity) {
  // No link: a single local voice capture whose action list made the task.
  add_task("t1", "p1", kBefore);
  // The current transcript does not contain the name. Learning succeeds only because
  // original_transcript, set on the next line, does.
  add_capture("c1", "typed words", std::nullopt, "voice", {created("t1", kBefore)});
  sql("UPDATE captures SET original_transcript = ?1 WHERE id = 'c1'", kHeard);
  rename("t1", kAfter);
  EXPECT_EQ(learn(std::nullopt, "t1"), true);  // the transcript first heard names Jon
  auto listed = read_spellings(s, std::nullopt);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ(listed->front().hint.source_capture_id, "c1");
  EXPECT_EQ(count("SELECT count(*) FROM learned_spelling_outbox"), 0);  // signed out: nothing queued

  // Two local voice captures made the same task with the same title.
  add_task("t2", "p1", "Ask Shawn now");
  // Both captures fit t2 equally well, so no source can be chosen and nothing is learned.
  add_capture("c2", "ask shawn now", std::nullopt, "voice", {created("t2", "Ask Shawn now")});
  add_capture("c3", "ask shawn now", std::nullopt, "voice", {created("t2", "Ask Shawn now")});
  rename("t2", "Ask Sean now");
  EXPECT_EQ(learn(std::nullopt, "t2", "Ask Shawn now", "Ask Sean now"), false);

  // A capture whose action list is not JSON is passed over.
  add_task("t3", "p1", "Ask Shawn now");
  // Written with raw SQL because the action list has to be broken text. One unreadable capture
  // must not turn the search into an error, so the result is a plain false.
  sql("INSERT INTO captures (id, transcript, actions_json) VALUES ('c4', 'ask shawn now', 'not json')");
  sql("INSERT INTO capture_local_meta (capture_id, owner_id, input_kind) VALUES ('c4', NULL, 'voice')");
  rename("t3", "Ask Sean now");
  EXPECT_EQ(learn(std::nullopt, "t3", "Ask Shawn now", "Ask Sean now"), false);
}

TEST_F(SpellingsTest, HistoryFallbackOnlyWhenSignedIn) {
  // In the history body, actions_json is a string that itself contains JSON. Dumping the list as a
  // string value adds the quotes and escapes it needs inside the outer object. Doubled braces are
  // literal braces to fmt.
  std::string body = fmt::format(
      R"({{"transcript":"{}","input_kind":"voice","undone_at":null,"error_message":null,"actions_json":{}}})", kHeard,
      json::dump(json::Value(R"([{"type":"create_task","created_id":"t1","title":"Call Jon about invoice"}])")));
  add_task("t1", "p1", kBefore);
  sql("INSERT INTO capture_history (owner_id, id, body) VALUES ('u1', 'h1', ?1)", body);
  rename("t1", kAfter);

  // The store is not bound yet, so the signed-out call passes the owner check and returns false
  // simply because it finds no source. The same task qualifies once u1 is bound.
  EXPECT_EQ(learn(std::nullopt, "t1"), false);  // signed out: no history
  bind("u1");
  EXPECT_EQ(learn("u1", "t1"), true);
  auto listed = read_spellings(s, "u1");
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  // The history row's own id serves as the source capture id.
  EXPECT_EQ(listed->front().hint.source_capture_id, "h1");

  // An undone history capture is no source.
  add_task("t2", "p1", "Ask Shawn now");
  std::string undone = fmt::format(
      R"({{"transcript":"ask shawn now","input_kind":"voice","undone_at":"2026-01-01T00:00:00Z","actions_json":{}}})",
      json::dump(json::Value(R"([{"type":"create_task","created_id":"t2","title":"Ask Shawn now"}])")));
  sql("INSERT INTO capture_history (owner_id, id, body) VALUES ('u1', 'h2', ?1)", undone);
  rename("t2", "Ask Sean now");
  EXPECT_EQ(learn("u1", "t2", "Ask Shawn now", "Ask Sean now"), false);
}

TEST_F(SpellingsTest, OwnerChecksAndTheBlock) {
  // Creating the linked task for u1 works on an unbound store, since linking does not compare the
  // account. The refusals below therefore come from the calls under test.
  voice_created("c1", "t1", kBefore, kHeard, "u1");
  rename("t1", kAfter);
  const std::string changed = "The account changed. Try again to use the current account's learned spellings.";
  // The store is bound to nobody; asking for u1 is refused, and the reverse.
  EXPECT_EQ(failure(learn("u1", "t1")), changed);
  EXPECT_EQ(failure(list_for_prompt(s, "u1")), changed);
  EXPECT_EQ(failure(forget_spelling(s, "u1", std::string(64, 'a'))), changed);
  // With u2 bound, both another uid and no uid are refused: signed out is an owner of its own, not
  // a wildcard.
  bind("u2");
  EXPECT_EQ(failure(learn("u1", "t1")), changed);
  EXPECT_EQ(failure(learn(std::nullopt, "t1")), changed);
  EXPECT_EQ(count("SELECT count(*) FROM learned_spellings"), 0);

  bind("u1");
  // From here the owner matches, so the stored reason can only come from the block, which is
  // checked after the account.
  sql("INSERT INTO learned_spelling_state (owner_id, blocked, error) VALUES ('user:u1', 1, 'Deleted at the service.')");
  EXPECT_EQ(failure(learn("u1", "t1")), "Deleted at the service.");
  EXPECT_EQ(failure(ensure_current_owner(s, "u1")), "Deleted at the service.");
  // A block with no stored reason falls back to the fixed message.
  sql("UPDATE learned_spelling_state SET error = NULL");
  EXPECT_EQ(failure(read_block_state(s, "u1")), "This account's learned spellings were deleted.");
  EXPECT_EQ(failure(list_for_prompt(s, "u1")), "This account's learned spellings were deleted.");
  // The settings list and queueing do not look at the block.
  EXPECT_TRUE(list_spellings(s, "u1"));
  EXPECT_TRUE(queue_operation(s, "u1", std::string(64, 'b'), std::nullopt));
}

TEST_F(SpellingsTest, Forgetting) {
  bind("u1");
  // The first id has the right length but upper-case letters, the second is too short. Both are
  // refused before anything is written.
  EXPECT_EQ(failure(forget_spelling(s, "u1", std::string(64, 'A'))), "Invalid learned spelling identity.");
  EXPECT_EQ(failure(forget_spelling(s, "u1", "abc")), "Invalid learned spelling identity.");

  // A live spelling with a queued change: tombstone, the change dropped, a deletion queued.
  Hint jon = hint("Jon", "John");
  // Stored with seq 4, so that the check below can show the tombstone keeping the row's seq rather
  // than starting again at 0.
  stored_spelling("user:u1", jon, 4);
  std::string id = spelling_id("Jon", "John");
  ASSERT_TRUE(queue_operation(s, "u1", id, serialize_hint(jon)));
  ASSERT_TRUE(forget_spelling(s, "u1", id));
  EXPECT_EQ(count("SELECT count(*) FROM learned_spellings WHERE body IS NULL AND seq = 4"), 1);
  auto queued = pending_operations(s, "u1");
  ASSERT_TRUE(queued);
  // Two changes were queued in turn, but only one remains: the queued body was dropped, and the
  // entry without a body is the deletion.
  ASSERT_EQ(queued->size(), 1u);
  EXPECT_EQ(queued->front().id, id);
  EXPECT_EQ(queued->front().body, std::nullopt);

  // Forgetting it again changes nothing.
  ASSERT_TRUE(forget_spelling(s, "u1", id));
  EXPECT_EQ(count("SELECT count(*) FROM learned_spelling_outbox"), 1);

  // An id never stored still gets a tombstone and a queued deletion.
  ASSERT_TRUE(forget_spelling(s, "u1", std::string(64, 'c')));
  EXPECT_EQ(count("SELECT count(*) FROM learned_spellings WHERE id = '" + std::string(64, 'c') +
                  "' AND body IS NULL AND seq = 0"),
            1);
  EXPECT_EQ(count("SELECT count(*) FROM learned_spelling_outbox"), 2);

  // The tombstone keeps the pair from being learned again.
  voice_created("c1", "t1", kBefore, kHeard, "u1");
  rename("t1", kAfter);
  EXPECT_EQ(learn("u1", "t1"), false);

  // Signed out: tombstone under "local", nothing queued.
  bind(std::nullopt);
  // The same id is already a tombstone under "user:u1". Rows are keyed by owner and id together,
  // so the signed-out one is separate.
  ASSERT_TRUE(forget_spelling(s, std::nullopt, id));
  EXPECT_EQ(count("SELECT count(*) FROM learned_spellings WHERE owner_id = 'local' AND body IS NULL"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM learned_spelling_outbox WHERE owner_id = 'local'"), 0);
}

// The task's current project decides, and the recorded project counts only when the task is gone.
// Sean drops out because t2 is in the hidden project, Cate because team is view-only, and Aly
// because its task is gone and its recorded project is hidden. Anne stays because t4 is in p1,
// whatever was recorded. Newest first, that leaves Erik, Anne and John.
TEST_F(SpellingsTest, PromptListFollowsTheProjectTheOrganizerMaySee) {
  add_project("hidden", "Hidden");
  add_project("team", "Team");
  add_project("p2", "Home");
  sql("UPDATE projects SET ai_excluded = 1 WHERE id = 'hidden'");
  add_task("t1", "p1", "Task");
  add_task("t2", "hidden", "Task");
  add_task("t3", "team", "Task");
  add_task("t4", "p1", "Moving");
  stored_spelling("local", hint("Jon", "John", "t1", "p1", "2026-03-01T10:00:01Z"));
  stored_spelling("local", hint("Shawn", "Sean", "t2", "p1", "2026-03-01T10:00:02Z"));  // task now hidden
  stored_spelling("local", hint("Kate", "Cate", "t3", "team", "2026-03-01T10:00:03Z"));
  stored_spelling("local", hint("Ann", "Anne", "t4", "hidden", "2026-03-01T10:00:04Z"));  // task is in p1
  stored_spelling("local", hint("Eric", "Erik", "gone", "p2", "2026-03-01T10:00:05Z"));  // task deleted
  stored_spelling("local", hint("Ali", "Aly", "gone", "hidden", "2026-03-01T10:00:06Z"));
  // The team project is shared and only viewable.
  sql("UPDATE sync_flags SET applying = 1");
  sql("UPDATE projects SET shared = 1 WHERE id = 'team'");
  sql("INSERT INTO project_permissions (owner_id, project_id, role) VALUES ('local', 'team', 'viewer')");
  sql("UPDATE sync_flags SET applying = 0");

  // If the list fails, this reports the error and returns no words, so the comparison fails as
  // well instead of reading a missing value.
  auto words = [&] {
    std::vector<std::string> out;
    auto listed = list_for_prompt(s, std::nullopt);
    EXPECT_TRUE(listed) << listed.error();
    for (const auto& p : listed.value_or(std::vector<PromptSpelling>{})) out.push_back(p.written);
    return out;
  };
  EXPECT_EQ(words(), (std::vector<std::string>{"Erik", "Anne", "John"}));
  auto full = list_for_prompt(s, std::nullopt);
  ASSERT_TRUE(full);
  EXPECT_EQ(full->back(), (PromptSpelling{"Jon", "John", "Call John"}));

  // A task moved into the hidden project takes its spelling along.
  sql("UPDATE tasks SET project_id = 'hidden' WHERE id = 't4'");
  EXPECT_EQ(words(), (std::vector<std::string>{"Erik", "John"}));
}

// There are 22 spellings: Abb to Abz at seconds 0 to 20, and Bob also at second 20. The newest 20
// are the two at second 20 and those from second 19 down to 2. The letter at index 2 is d, so Abd
// comes last and Abb and Abc are cut.
TEST_F(SpellingsTest, PromptListTakesTheNewestTwentyAndFailsOnABrokenBody) {
  add_task("t1", "p1", "Task");
  const std::string letters = "bcdfghjklmnpqrstvwxyz";
  for (int i = 0; i < 21; ++i) {
    std::string heard = std::string("Ab") + letters[i];
    stored_spelling("local", hint(heard, heard + "e", "t1", "p1", fmt::format("2026-03-01T10:00:{:02}Z", i)));
  }
  stored_spelling("local", hint("Bob", "Rob", "t1", "p1", "2026-03-01T10:00:20Z"));  // ties with Abz
  auto listed = list_for_prompt(s, std::nullopt);
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(listed->size(), 20u);
  // Equal times are ordered by ascending id. The ids are derived from the words, so the test
  // computes which comes first.
  std::string tied_first = spelling_id("Abz", "Abze") < spelling_id("Bob", "Rob") ? "Abz" : "Bob";
  EXPECT_EQ(listed->front().heard, tied_first);
  EXPECT_EQ(listed->back().heard, "Abd");

  // This body is readable JSON with its fields present, but it does not pass the check on a hint.
  // Its date makes it the newest, so it falls inside the 20 rows the prompt list reads.
  sql("INSERT INTO learned_spellings (owner_id, id, body) VALUES ('local', ?1, ?2)", std::string(64, 'e'),
      R"({"heard":"Jon","written":"JON","context":"x","source_task_id":"t1","source_capture_id":"c","source_project_id":"p1","created_at":"2026-03-02T10:00:00Z"})");
  EXPECT_EQ(failure(list_for_prompt(s, std::nullopt)), "The learned spelling has invalid text or provenance.");
  EXPECT_EQ(failure(read_spellings(s, std::nullopt)), "The learned spelling has invalid text or provenance.");
  // A body that is not JSON fails the query itself: its order reads the body.
  sql("UPDATE learned_spellings SET body = '{not json' WHERE id = ?1", std::string(64, 'e'));
  EXPECT_EQ(failure(list_for_prompt(s, std::nullopt)), "malformed JSON");
}

// The store is never bound to u1 here, which shows that the settings list does no owner check of
// its own.
TEST_F(SpellingsTest, SettingsListShowsOwnerPendingAndError) {
  stored_spelling("user:u1", hint("Jon", "John", "t1", "p1", "2026-03-01T10:00:01Z"));
  stored_spelling("user:u1", hint("Shawn", "Sean", "t1", "p1", "2026-03-01T10:00:02Z"));
  sql("INSERT INTO learned_spellings (owner_id, id, body) VALUES ('user:u1', ?1, NULL)", std::string(64, 'd'));
  stored_spelling("local", hint("Kate", "Cate"));
  // The tombstone is not listed, but its queued deletion counts, which gives two spellings and one
  // pending change.
  ASSERT_TRUE(queue_operation(s, "u1", std::string(64, 'd'), std::nullopt));
  ASSERT_TRUE(record_sync_error(s, "u1", "Learned spellings could not sync (HTTP 500)."));

  auto list = list_spellings(s, "u1");
  ASSERT_TRUE(list) << list.error();
  EXPECT_EQ(list->owner, "u1");
  ASSERT_EQ(list->spellings.size(), 2u);
  EXPECT_EQ(list->spellings[0].hint.written, "Sean");
  EXPECT_EQ(list->spellings[1].hint.written, "John");
  EXPECT_EQ(list->pending, 1);
  EXPECT_EQ(list->error, "Learned spellings could not sync (HTTP 500).");

  // The signed-out list shares nothing with u1: it has only Cate, no pending change and no error.
  auto local = list_spellings(s, std::nullopt);
  ASSERT_TRUE(local);
  EXPECT_EQ(local->owner, std::nullopt);
  ASSERT_EQ(local->spellings.size(), 1u);
  EXPECT_EQ(local->pending, 0);
  EXPECT_EQ(local->error, std::nullopt);
}

TEST_F(SpellingsTest, FailureInsideTheCallerTransactionLeavesNothing) {
  // A failing learn rolls back its own statements, not the caller's work.
  auto savepoint = store::begin_savepoint(s, "outer");
  ASSERT_TRUE(savepoint);
  sql("INSERT INTO learned_spelling_state (owner_id) VALUES ('caller')");
  for (int i = 0; i < 500; ++i) {
    sql("INSERT INTO learned_spellings (owner_id, id, body) VALUES ('local', ?1, '{}')", fmt::format("{:064}", i));
  }
  voice_created("c1", "t1", kBefore, kHeard);
  rename("t1", kAfter);
  // The result converts to true whenever it holds a value, even the value false. This therefore
  // demands an error, here from the full list.
  EXPECT_FALSE(learn(std::nullopt, "t1"));
  // SQLite refuses to release a savepoint that does not exist, so the failure is the proof. It
  // must be tested before the outer release, which would also close any savepoint nested inside
  // it.
  EXPECT_FALSE(s.execute_batch("RELEASE vantu_spellings"));  // no savepoint of ours is left open
  ASSERT_TRUE(savepoint->release());
  EXPECT_EQ(count("SELECT count(*) FROM learned_spelling_state WHERE owner_id = 'caller'"), 1);
}

}  // namespace
}  // namespace vantu::spellings
