/*
 * Runs the store's connection, transaction, statement and stop handling against real SQLite files,
 * each test in a temporary directory of its own. Tests open the database through the fixture,
 * sometimes twice on one path so that two connections compete for the write lock. Transactions,
 * savepoints and stoppable reads are scope objects here, so many checks sit just after a closing
 * brace, where the destructor has done its work. The later tests ask for a stop before any
 * statement runs, which makes the outcome independent of timing.
 */
#include "core/store/store.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <thread>

#include "testing/temp_dir.h"
#include "core/compose/open.h"

namespace vantu::store {
namespace {

// `path` is built from `dir`, and members are initialised in the order they are declared, so `dir`
// has to stay first.
class StoreTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  std::string path = dir.file("vantu.db");

  // Each call opens a further connection to the same file, which is how the tests with two writers
  // get their second one.
  Store open_ok() {
    auto s = open(path);
    EXPECT_TRUE(s.has_value()) << (s ? "" : s.error().message);
    return std::move(*s);
  }
};

// WAL mode is recorded in the database file, but foreign_keys and busy_timeout belong to the
// connection and have to be set again on each open.
TEST_F(StoreTest, OpenCreatesFileInWalModeWithForeignKeys) {
  Store s = open_ok();
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(*query_row(s, "PRAGMA journal_mode", read_text), "wal");
  EXPECT_EQ(*query_row(s, "PRAGMA foreign_keys", read_int64), 1);
  EXPECT_EQ(*query_row(s, "PRAGMA busy_timeout", read_int64), 5000);
}

TEST_F(StoreTest, OpenFailures) {
  auto missing_dir = open(dir.file("no/such/folder/vantu.db"));
  ASSERT_FALSE(missing_dir);
  EXPECT_EQ(missing_dir.error().message, "unable to open database file");

  // SQLite does not read the header merely on opening a file, so getting this error from `open`
  // shows that it has already made SQLite read the database.
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fputs("this is not a database, just some text that is long enough to have a header", f);
  std::fclose(f);
  auto not_db = open(path);
  ASSERT_FALSE(not_db);
  EXPECT_EQ(not_db.error().message, "file is not a database");

  // The explicit length keeps the zero byte in the name. Taken as a C string it would end there
  // and name a different file, "a".
  EXPECT_FALSE(open(std::string("a\0b", 3)));
  // Opening an existing store must fail on an absent file and also leave nothing behind, which the
  // next check looks for.
  EXPECT_FALSE(open_existing(dir.file("absent.db")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("absent.db")));
}

TEST_F(StoreTest, DroppedTransactionLeavesNoTraceAndCommitSticks) {
  Store s = open_ok();
  ASSERT_TRUE(s.execute_batch("CREATE TABLE t (v TEXT NOT NULL)"));
  {
    // The block ends with no commit, so the destructor of `tx` rolls the insert back. The checks
    // after the brace see both effects: no open transaction and no row.
    auto tx = begin_immediate(s);
    ASSERT_TRUE(tx);
    ASSERT_TRUE(execute(s, "INSERT INTO t (v) VALUES (?1)", "gone"));
    EXPECT_TRUE(s.in_transaction());
  }
  EXPECT_FALSE(s.in_transaction());
  EXPECT_EQ(*query_row(s, "SELECT count(*) FROM t", read_int64), 0);
  {
    auto tx = begin_immediate(s);
    ASSERT_TRUE(execute(s, "INSERT INTO t (v) VALUES (?1)", "kept"));
    ASSERT_TRUE(tx->commit());
  }
  EXPECT_EQ(*query_row(s, "SELECT v FROM t", read_text), "kept");
  // A nested BEGIN is refused by SQLite.
  auto outer = begin_immediate(s);
  ASSERT_TRUE(outer);
  EXPECT_FALSE(begin_immediate(s));
}

TEST_F(StoreTest, SavepointRollsBackWhenDropped) {
  Store s = open_ok();
  ASSERT_TRUE(s.execute_batch("CREATE TABLE t (v TEXT)"));
  auto tx = begin_immediate(s);
  ASSERT_TRUE(execute(s, "INSERT INTO t VALUES ('outer')"));
  {
    // This savepoint is dropped unreleased, which undoes 'inner' but leaves the surrounding
    // transaction open with 'outer' in it.
    auto sp = begin_savepoint(s, "vantu_test");
    ASSERT_TRUE(sp);
    ASSERT_TRUE(execute(s, "INSERT INTO t VALUES ('inner')"));
  }
  {
    // The name can be used again because the first savepoint is gone. Releasing folds 'released'
    // into the transaction, and it becomes lasting with the commit below.
    auto sp = begin_savepoint(s, "vantu_test");
    ASSERT_TRUE(execute(s, "INSERT INTO t VALUES ('released')"));
    ASSERT_TRUE(sp->release());
  }
  ASSERT_TRUE(tx->commit());
  auto rows = query_rows(s, "SELECT v FROM t ORDER BY rowid", read_text);
  EXPECT_EQ(*rows, (std::vector<std::string>{"outer", "released"}));
}

TEST_F(StoreTest, SecondWriterWaitsForTheFirst) {
  Store first = open_ok();
  Store second = open_ok();
  ASSERT_TRUE(first.execute_batch("CREATE TABLE t (v INTEGER)"));
  // The write lock is taken before the thread starts, so the second connection is certain to find
  // it held.
  auto tx = begin_immediate(first);
  ASSERT_TRUE(tx);
  std::thread releaser([&] {
    // 300 ms is long enough for the second BEGIN to meet the lock and well short of the 5000 ms
    // busy timeout, so waiting must end in success.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(execute(first, "INSERT INTO t VALUES (1)"));
    ASSERT_TRUE(tx->commit());
  });
  auto second_tx = begin_immediate(second);  // blocks until the commit above
  // Joined before the ASSERT, because a failing ASSERT returns from the test, and destroying a
  // thread that is still joinable ends the whole process.
  releaser.join();
  ASSERT_TRUE(second_tx) << second_tx.error().message;
  // The second transaction began after the commit, so its snapshot already holds the first
  // writer's row.
  EXPECT_EQ(*query_row(second, "SELECT count(*) FROM t", read_int64), 1);
}

TEST_F(StoreTest, BusyWriterFailsAfterTheTimeout) {
  Store first = open_ok();
  Store second = open_ok();
  sqlite3_busy_timeout(second.raw(), 50);  // the real 5 s is too slow for a test
  auto tx = begin_immediate(first);
  ASSERT_TRUE(tx);
  auto blocked = begin_immediate(second);
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.error().is_busy());
  EXPECT_EQ(sqlite_error_message(blocked.error()), "database is locked");
}

TEST_F(StoreTest, ReadErrorMessage) {
  Store s = open_ok();
  ASSERT_TRUE(s.execute_batch("CREATE TABLE t (v TEXT)"));
  // An empty result gives the caller's own text, while a failing query gives SQLite's reason
  // behind a general prefix. The two must not be confused, or a broken database would read as a
  // missing row.
  auto none = read_error_message(query_row(s, "SELECT v FROM t", read_text), "Capture not found");
  EXPECT_EQ(none.error(), "Capture not found");
  auto bad = read_error_message(query_row(s, "SELECT v FROM missing_table", read_text), "Capture not found");
  EXPECT_EQ(bad.error(), "couldn't read that from the database: no such table: missing_table");
}

TEST_F(StoreTest, StrictColumnReads) {
  Store s = open_ok();
  // The column has no declared type, so values keep the type they were given; as TEXT, the 7 would
  // be stored as '7'. Rows 1 to 4 are good text, NULL, an integer, and text whose single byte 0xff
  // is not valid UTF-8.
  ASSERT_TRUE(s.execute_batch("CREATE TABLE t (v); INSERT INTO t VALUES ('ok'), (NULL), (7), (CAST(x'ff' AS TEXT));"));
  auto all = query_rows(s, "SELECT v FROM t", read_text);
  ASSERT_FALSE(all);  // one bad row fails the whole list
  EXPECT_EQ(all.error().kind, DbError::Kind::Column);
  EXPECT_EQ(*query_row(s, "SELECT v FROM t WHERE rowid = 2", [](const Row& r) { return r.opt_text(0); }),
            std::nullopt);
  EXPECT_FALSE(query_row(s, "SELECT v FROM t WHERE rowid = 3", read_text));
  EXPECT_FALSE(query_row(s, "SELECT v FROM t WHERE rowid = 4", read_text));
  // The same 7 that is refused as text is accepted as a flag and reads as true.
  EXPECT_EQ(*query_row(s, "SELECT v FROM t WHERE rowid = 3", [](const Row& r) { return r.flag(0); }), true);
}

TEST_F(StoreTest, BindingAndParameterCount) {
  Store s = open_ok();
  ASSERT_TRUE(s.execute_batch("CREATE TABLE t (a, b, c, d)"));
  std::optional<std::string> none;
  // The untyped columns show what was really bound: an integer, a real, NULL for the empty
  // optional, and text.
  ASSERT_TRUE(execute(s, "INSERT INTO t VALUES (?1, ?2, ?3, ?4)", std::int64_t{1}, 2.5, none, "x"));
  auto types = query_row(s, "SELECT typeof(a)||typeof(b)||typeof(c)||typeof(d) FROM t", read_text);
  EXPECT_EQ(*types, "integerrealnulltext");
  // SQLite itself would treat the three unbound parameters as NULL and insert the row, so the
  // count has to be checked before the statement runs.
  auto wrong = execute(s, "INSERT INTO t VALUES (?1, ?2, ?3, ?4)", 1);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().message, "Wrong number of parameters passed to query. Got 1, needed 4");

  // An empty span stays a blob, never NULL.
  std::vector<std::uint8_t> empty;
  // An empty vector may give a null data pointer, and SQLite binds a null blob pointer as NULL.
  // The row is number 2 because the refused insert above added none.
  ASSERT_TRUE(execute(s, "INSERT INTO t (a) VALUES (?1)", Blob{empty}));
  EXPECT_EQ(*query_row(s, "SELECT typeof(a) || length(a) FROM t WHERE rowid = 2", read_text), "blob0");
}

TEST_F(StoreTest, StatementCacheKeepsSixteenAndAllowsNestedUse) {
  Store s = open_ok();
  // Twenty different texts are each run twice with nineteen others in between, so statements are
  // both dropped from the cache and prepared again.
  for (int i = 0; i < 40; ++i) {
    ASSERT_TRUE(query_row(s, "SELECT " + std::to_string(i % 20), read_int64));
  }
  // The same text used while it is already out gets a statement of its own.
  auto outer = s.prepare_cached("SELECT 1");
  ASSERT_TRUE(outer);
  ASSERT_TRUE(*outer->step());
  EXPECT_EQ(*query_row(s, "SELECT 1", read_int64), 1);
  // Had the inner query been handed the same statement, running it would have reset the outer one
  // and lost its current row.
  EXPECT_EQ(outer->row().int64(0), 1);
}

TEST_F(StoreTest, NowTimestampShape) {
  Store s = open_ok();
  auto now = now_timestamp(s);
  ASSERT_TRUE(now);
  // The shape is that of 2001-02-03T04:05:06.789Z: ten characters of date, 'T' at index 10, twelve
  // of time and a final 'Z'.
  EXPECT_EQ(now->size(), 24u);
  EXPECT_EQ(now->back(), 'Z');
  EXPECT_EQ((*now)[10], 'T');
}

// A read heeding an asked stop gives up with SQLite's own error, while a
// write under the same scope always runs to its end; without the stop, or
// once the scope is gone, reads run whole; an inner scope's token is the
// one heeded until it ends.
TEST_F(StoreTest, AStoppableReadGivesUpOnItsStopAndNeverCutsAWriteShort) {
  Store s = open_ok();
  // 5000 rows make the sum long enough for SQLite to look at the stop while it is still running.
  ASSERT_TRUE(s.execute_batch(
      "CREATE TABLE big (i INTEGER); CREATE TABLE copy (i INTEGER);"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
      "INSERT INTO big (i) SELECT i FROM n"));
  std::stop_source asked;
  asked.request_stop();
  const std::string_view long_read = "SELECT sum(i) FROM big";
  {
    StoppableRead heed(s, asked.get_token());
    EXPECT_TRUE(s.read_stop_requested());
    auto cut = query_row(s, long_read, read_int64);
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().code, read_stopped_error().code);
    EXPECT_EQ(cut.error().message, read_stopped_error().message);

    struct Write {
      const char* what;
      const char* sql;
    };
    for (const Write& w : {Write{"an update of every row", "UPDATE big SET i = i + 1"},
                           Write{"a copy of every row", "INSERT INTO copy (i) SELECT i FROM big"}}) {
      SCOPED_TRACE(w.what);
      auto written = execute(s, w.sql);
      ASSERT_TRUE(written) << written.error().message;
      // A full count shows that the write touched every row and was not cut off part way with a
      // success reported.
      EXPECT_EQ(*written, 5000);
    }
    {
      auto tx = begin_immediate(s);
      ASSERT_TRUE(tx);
      // Inside a write transaction a read is not cut either, since what it returns may decide what
      // is written. The sum is 12,502,500 for 1 to 5000, plus 5000 because the update above added
      // one to each row.
      EXPECT_EQ(*query_row(s, long_read, read_int64), 5000 * 5001 / 2 + 5000);
      ASSERT_TRUE(tx->commit());
    }
    {
      // A default token has no stop source and can never be asked to stop, so this scope shields
      // its reads from the outer one.
      StoppableRead inner(s, std::stop_token());
      EXPECT_FALSE(s.read_stop_requested());
      EXPECT_TRUE(query_row(s, long_read, read_int64));
    }
    EXPECT_TRUE(s.read_stop_requested());
    EXPECT_FALSE(query_row(s, long_read, read_int64));
  }
  EXPECT_FALSE(s.read_stop_requested());
  EXPECT_TRUE(query_row(s, long_read, read_int64));
  std::stop_source quiet;
  StoppableRead heed(s, quiet.get_token());
  EXPECT_EQ(*query_row(s, "SELECT count(*) FROM copy", read_int64), 5000);
}

// SQLite looks at the stop once more after a statement's last step, when an
// autocommit write has already committed: such a write still succeeds. A
// short statement run again and again meets that look every thousand steps
// or so, each of its runs counting on from the last.
TEST_F(StoreTest, AnAutocommitWriteUnderAnAskedStopIsNeverReportedStoppedOnceCommitted) {
  Store s = open_ok();
  // Turning synchronous off spares a disk sync for each of the 6000 separate commits below.
  ASSERT_TRUE(s.execute_batch("PRAGMA synchronous = OFF; CREATE TABLE copy (i INTEGER PRIMARY KEY, n INTEGER);"));
  std::stop_source asked;
  asked.request_stop();
  StoppableRead heed(s, asked.get_token());
  constexpr int kWrites = 3000;
  int reported_stopped = 0;
  for (int i = 1; i <= kWrites; ++i) {
    auto inserted = execute(s, "INSERT INTO copy (i, n) VALUES (?1, 0)", i);
    auto updated = execute(s, "UPDATE copy SET n = n + 1 WHERE i = ?1", i);
    // Each `!` gives 1 for a failed write, so one pass adds 0, 1 or 2.
    reported_stopped += !inserted + !updated;
  }
  EXPECT_EQ(reported_stopped, 0);
  // The count is itself a read and would heed the asked stop, so an inner scope with an empty
  // token covers it. Rows with n = 1 are those where both the insert and the update took effect.
  StoppableRead quiet(s, std::stop_token());
  EXPECT_EQ(*query_row(s, "SELECT count(*) FROM copy WHERE n = 1", read_int64), kWrites) << "every write committed";
}

}  // namespace
}  // namespace vantu::store
