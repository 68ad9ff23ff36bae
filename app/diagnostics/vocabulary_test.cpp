/*
 * Builds small SQLite files from literal SQL, reads them with collect_user_vocabulary and checks
 * the list itself or what the scrubber makes of a text or a whole event with it. The later tests
 * turn to the switches and the memory of recent texts, which are shared by the whole process. Such
 * a test therefore sets the state it needs first and puts it back before it ends.
 */
#include "app/diagnostics/vocabulary.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "app/diagnostics/crash_state.h"
#include "app/diagnostics/event_scrub.h"
#include "app/diagnostics/scrub.h"
#include "testing/temp_dir.h"

namespace vantu::monitoring {
namespace {

// A store file made of exactly `sql`, as an old or damaged store may be.
std::filesystem::path make_db(const testing::TempDir& dir, const std::string& sql) {
  // The name is fixed, so a test directory holds one such store.
  auto path = dir.path() / "vantu.db";
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
  // The message pointer stays null on success, and sqlite3_free accepts null.
  sqlite3_free(error);
  // Closing here leaves no connection or lock of the test's own when the reader opens the file.
  sqlite3_close(db);
  return path;
}

// The tasks columns have no declared type, so an inserted 42 stays an integer. With TEXT they
// would turn it into the text '42', and the reader's type check would go untested.
constexpr const char* kTables =
    "CREATE TABLE tasks(title, details);"
    "CREATE TABLE projects(name TEXT);"
    "CREATE TABLE comments(body TEXT);";
// Kept apart from the other tables so that a test can make a store without captures.
constexpr const char* kCaptures = "CREATE TABLE captures(transcript TEXT, clip_text TEXT, summary TEXT);";

TEST(UserVocabulary, ReadsTheStoreNewestFirstInItsOrder) {
  testing::TempDir dir;
  auto path = make_db(dir, std::string(kTables) + kCaptures +
                               "INSERT INTO tasks VALUES('Buy Milk', ''), ('call the dentist about the bill', 'bring the card'),"
                               " (NULL, NULL), (42, 'x');"
                               "INSERT INTO projects VALUES('Gym');"
                               "INSERT INTO comments VALUES('looks fine');"
                               "INSERT INTO captures VALUES('remind me', '', 'a summary');");
  // Titles come from the highest rowid down: 42 is not text and NULL is skipped, which leaves the
  // dentist and then the milk. Of the details, 'x' is newer than 'bring the card', while '' and
  // NULL are filtered out by the query. The empty clipboard text goes the same way.
  EXPECT_EQ(collect_user_vocabulary(path),
            (std::vector<std::string>{"call the dentist about the bill", "Buy Milk", "x", "bring the card", "Gym",
                                      "looks fine", "remind me", "a summary"}));
  const auto vocabulary = collect_user_vocabulary(path);
  // Matching ignores case.
  EXPECT_EQ(scrub_text("please BUY MILK now", vocabulary), "please [content] now");
  EXPECT_EQ(scrub_text("go to Gym today", vocabulary), "go to [content] today");
  // A word of the vocabulary matches whole words, so Gym leaves Gymnastics alone.
  EXPECT_EQ(scrub_text("go to Gymnastics", vocabulary), "go to Gymnastics");
  // Three words in a row from the longer title are enough for a match, and the comma between them
  // does not break it. The exclamation mark after the phrase stays.
  EXPECT_EQ(scrub_text("Call, the dentist!", vocabulary), "[content]!");
}

TEST(UserVocabulary, MissingTablesAndFilesGiveWhatThereIs) {
  testing::TempDir dir;
  // Without the captures table its three queries fail to prepare, and the title must still come
  // through.
  auto path = make_db(dir, std::string(kTables) + "INSERT INTO tasks VALUES('Buy Milk', '');");
  EXPECT_EQ(collect_user_vocabulary(path), std::vector<std::string>{"Buy Milk"});
  EXPECT_TRUE(collect_user_vocabulary(dir.path() / "none.db").empty());
  // Asking for a store that is not there must not leave an empty one behind.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "none.db"));
}

// A FIFO at the store's journal is judged before SQLite opens it, which
// would wait on it for good: the report goes on without the store's words.
TEST(UserVocabulary, AFifoAtTheJournalHoldsNothingUp) {
  testing::TempDir dir;
  auto path = make_db(dir, std::string(kTables) + "INSERT INTO projects VALUES('Garden');");
  // SQLite names the rollback journal after the database file with this suffix, and looks for it
  // when it first reads.
  const std::string journal = path.string() + "-journal";
  ASSERT_EQ(::mkfifo(journal.c_str(), 0600), 0);
  // The read runs on its own thread so that a hang becomes a test failure after 20 seconds.
  auto reading = std::async(std::launch::async, [&] { return collect_user_vocabulary(path); });
  // A future from std::async waits for its thread in get() and in its destructor, so a stuck read
  // has to be released before the test can go on.
  if (reading.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    ADD_FAILURE() << "the read of the store waited on " << journal;
    ::close(::open(journal.c_str(), O_WRONLY | O_NONBLOCK));  // lets it go, so the test ends
  }
  // The project 'Garden' is in the store but must not appear: the store is refused as a whole, not
  // read in part.
  EXPECT_EQ(reading.get(), std::vector<std::string>{});
  // The check must leave the FIFO where it was, neither removed nor replaced.
  EXPECT_TRUE(std::filesystem::is_fifo(journal));
}

TEST(UserVocabulary, ThirdWordPhraseScrubsAFingerprintAndTheEventKeepsTheListedFields) {
  testing::TempDir dir;
  auto vocabulary = collect_user_vocabulary(
      make_db(dir, std::string(kTables) + "INSERT INTO projects VALUES('Groceries');"));
  // Mixes fields that stay, fields that go and fields that are rewritten, at several depths. The
  // project name stands once in the fingerprint and once as the exception value, so both places
  // have to be scrubbed with the same vocabulary.
  json::Value event = json::Value::parse(R"({
    "event_id": "e1", "level": "error", "server_name": "DESKTOP-1", "culprit": "c", "extra": {"a": 1},
    "breadcrumbs": {"values": [{"message": "m"}]}, "request": {"url": "u"},
    "user": {"id": "u1", "email": "a@b.example"},
    "fingerprint": ["{{ default }}", "sync failed for Groceries"],
    "logentry": {"message": "failed to open {}", "params": ["C:\\notes.txt"]},
    "exception": {"values": [{"type": "", "value": "Groceries", "module": "m", "thread_id": 3,
      "mechanism": {"type": "generic", "handled": true, "description": "d", "help_link": "h", "data": {"x": 1}},
      "stacktrace": {"frames": [{"abs_path": "C:\\Users\\someone\\project\\src\\main.rs", "function": "f",
        "lineno": 7, "vars": {"a": 1}, "pre_context": ["x"], "context_line": "y", "post_context": ["z"]}],
        "registers": {"rip": "0x1"}}}]},
    "threads": {"values": [{"id": 1, "name": "main", "crashed": true, "current": true, "state": "s",
      "stacktrace": {"frames": [{"filename": "asset://localhost/assets/main.js?v=2"}]}}]},
    "tags": {"sentry_test": "1", "os.name": "Windows", "surface": "desktop"},
    "contexts": {"device": {"type": "device", "name": "DESKTOP-1", "model": "Laptop 13", "arch": "x86_64",
                            "timezone": "Europe/Paris"},
                 "hardware": {"type": "device", "model": "m"}, "app": {"type": "app", "app_name": "x"},
                 "os": {"type": "os", "name": "Linux", "rooted": false, "kernel_version": "6.1"},
                 "runtime": {"type": "runtime", "name": "C++", "version": "1", "channel": "stable", "commit_hash": "c"},
                 "trace": {"type": "trace", "trace_id": "t", "span_id": "s", "description": "d", "data": {"a": 1}}},
    "debug_meta": {"sdk_info": {"sdk_name": "x"}, "images": [
      {"type": "symbolic", "name": "C:\\Users\\someone\\tools\\app.exe", "debug_file": "/home/someone/app.pdb"},
      {"type": "elf", "code_file": "/home/someone/bin/vantu", "debug_file": "/home/someone/bin/vantu.debug",
       "image_addr": "0x1000"},
      {"type": "wasm", "name": "/home/someone/a.wasm"}]}
  })");
  // What is absent here must have been dropped, such as server_name, extra, request, frame
  // variables and the os.name tag. The log entry's template moves to "message" and its params
  // vanish, the user is replaced by a fixed address, the folder after Users or home becomes ~, and
  // the script address loses its query.
  json::Value expected = json::Value::parse(R"({
    "event_id": "e1", "level": "error", "user": {"ip_address": "0.0.0.0"},
    "fingerprint": ["{{ default }}", "sync failed for [content]"],
    "message": "failed to open {}",
    "exception": {"values": [{"type": "", "value": "[content]", "module": "m",
      "stacktrace": {"frames": [{"abs_path": "C:\\Users\\~\\project\\src\\main.rs", "function": "f", "lineno": 7}],
        "registers": {"rip": "0x1"}},
      "thread_id": 3, "mechanism": {"type": "generic", "handled": true}}]},
    "threads": {"values": [{"id": 1, "name": "main", "crashed": true, "current": true,
      "stacktrace": {"frames": [{"filename": "asset://localhost/assets/main.js"}]}}]},
    "tags": {"sentry_test": "1", "surface": "desktop"},
    "contexts": {"device": {"type": "device", "model": "Laptop 13", "arch": "x86_64"},
                 "os": {"type": "os", "name": "Linux", "kernel_version": "6.1"},
                 "runtime": {"type": "runtime", "name": "C++", "version": "1", "channel": "stable"},
                 "trace": {"type": "trace", "trace_id": "t", "span_id": "s"}},
    "debug_meta": {"sdk_info": {"sdk_name": "x"}, "images": [
      {"type": "symbolic", "name": "C:\\Users\\~\\tools\\app.exe", "debug_file": "/home/~/app.pdb"},
      {"type": "elf", "code_file": "/home/~/bin/vantu", "debug_file": "/home/~/bin/vantu.debug", "image_addr": "0x1000"},
      {"type": "wasm", "name": "/home/someone/a.wasm"}]}
  })");
  // Comparing indented dumps makes a mismatch show as differing lines instead of one long string.
  EXPECT_EQ(scrub_event_with(event, vocabulary).dump(2), expected.dump(2));
}

TEST(UserVocabulary, TheSendHookDropsEverythingWhileSendingIsOffAndBreadcrumbsAlways) {
  send_enabled = false;
  EXPECT_FALSE(scrub_event(json::Value{{"message", "x"}}));
  send_enabled = true;
  auto kept = scrub_event(json::Value{{"message", "\"x\""}, {"breadcrumbs", json::Value::array({1})}});
  // Switched off before the assertion below, which would leave the test early and pass the enabled
  // state on to later tests.
  send_enabled = false;
  ASSERT_TRUE(kept);
  // No vocabulary word is involved: quoted text is redacted by itself and its quotes stay.
  EXPECT_EQ((*kept)["message"], "\"[redacted]\"");
  EXPECT_FALSE(kept->contains("breadcrumbs"));
  EXPECT_FALSE(drop_breadcrumb(json::Value{{"message", "m"}}));
}

TEST(UserVocabulary, BudgetsKeepAPrefix) {
  // Clears what earlier tests may have left in the process-wide memory.
  stop_crash_reports();
  remember_enabled = true;
  remember_text("ok");
  remember_text("  hello  ");
  // The short "ok" is not remembered, and the other text is stored without its surrounding spaces.
  EXPECT_EQ(recent_texts(), std::vector<std::string>{"hello"});
  for (int i = 0; i < 50; ++i) remember_text(std::string(20'000, 'a' + i % 26));
  auto texts = recent_texts();
  ASSERT_EQ(texts.size(), 50u);
  // The 50 new texts push out "hello". The oldest left is the one made with i = 0, so it begins
  // with 'a' and the list runs from oldest to newest.
  EXPECT_EQ(texts.front()[0], 'a');
  // 25 texts of 20,000 bytes make 500,000; the 26th passes the budget.
  EXPECT_EQ(user_vocabulary().size(), 25u);
  // Empties the memory again, which the last check confirms.
  stop_crash_reports();
  EXPECT_TRUE(recent_texts().empty());
}

}  // namespace
}  // namespace vantu::monitoring
