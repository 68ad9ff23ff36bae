/*
 * Exercises the savepoint helper against a real temporary SQLite store and the capture checks
 * against a test application. The savepoint tests write numbered rows to a scratch table, make the
 * change fail in different ways, and then look at three things: the error text, the number of rows
 * left and whether a transaction is still open. The capture tests start from a set generation with
 * consent given, then take one of the two away and expect a refusal.
 */
#include "app/accounts/captures_savepoint.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <stdexcept>

#include "app/accounts/guarded_write.h"
#include "app/accounts/test_support.h"
#include "app/base/logging.h"
#include "app/shell/test_app.h"
#include "core/compose/capture_commit.h"
#include "core/history/local.h"
#include "core/history/schema.h"
#include "core/store/captures.h"
#include "testing/temp_store.h"

namespace vantu::capture_history {
namespace captures_savepoint_test {

using Text = std::expected<void, std::string>;

// A store with one extra table that has nothing to do with captures, so its row count shows just
// what the savepoint kept or undid. The directory is declared before the store and therefore
// outlives it: members are destroyed in reverse order.
struct Db {
  testing::TempDir dir;
  store::Store store = testing::open_test_store(dir);
  Db() { EXPECT_TRUE(store.execute_batch("CREATE TABLE scratch(x)")); }
  Text insert(int x) {
    auto done = store.execute_batch("INSERT INTO scratch VALUES (" + std::to_string(x) + ")");
    if (!done) return std::unexpected(done.error().message);
    return {};
  }
  std::int64_t rows() {
    auto st = store.prepare("SELECT count(*) FROM scratch");
    // A failed prepare or step is reported as a test failure here; value_or(false) turns a step
    // error into the same failure as a missing row.
    EXPECT_TRUE(st);
    EXPECT_TRUE(st->step().value_or(false));
    return st->row().int64(0);
  }
};

TEST(CapturesSavepoint, AFailedChangeLeavesNothingAndAnswersItsOwnText) {
  AuthCoordinator auth;
  Db db;
  auto result = with_captures_savepoint(auth, db.store, std::nullopt, [&](store::Store&) -> Text {
    EXPECT_TRUE(db.insert(1));
    EXPECT_TRUE(db.insert(2));
    return std::unexpected(std::string("The change failed."));
  });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "The change failed.");
  EXPECT_EQ(db.rows(), 0);
  // The savepoint had started the transaction, so rolling back to it and releasing it must also
  // have ended that transaction.
  EXPECT_FALSE(db.store.in_transaction());

  // A change that succeeds is committed when the savepoint opened the transaction.
  auto count = with_captures_savepoint(auth, db.store, std::nullopt, [&](store::Store&) {
    EXPECT_TRUE(db.insert(3));
    return std::expected<std::uint64_t, std::string>(1);
  });
  ASSERT_TRUE(count);
  EXPECT_EQ(*count, 1u);
  // Rows 1 and 2 are gone and row 3 is committed, hence one row.
  EXPECT_EQ(db.rows(), 1);
  EXPECT_FALSE(db.store.in_transaction());
}

TEST(CapturesSavepoint, TheAccountIsCheckedBeforeAndAfterTheChange) {
  accounts_test::AuthFixture f;
  Db db;
  f.sign_in("u1");
  AccountStamp stamp = auth_coordinator::take_stamp(f.auth);
  // Clearing the session moves the generation, so the stamp taken above is stale from here on
  // although nothing else touched it.
  ASSERT_TRUE(firebase_auth::clear_session(f.auth));

  // Behind the account lock a stale stamp never opens the savepoint.
  bool ran = false;
  auto refused = auth_coordinator::with_account_lock(f.auth, stamp, db.store, [&](store::Store&) {
    ran = true;
    return std::expected<std::string, std::string>("id");
  });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), auth_coordinator::kAccountChanged);
  EXPECT_FALSE(ran);

  // The helper's own check comes after the change and rolls it back.
  auto late = with_captures_savepoint(f.auth, db.store, stamp, [&](store::Store&) { return db.insert(1); });
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error(), auth_coordinator::kAccountChanged);
  EXPECT_EQ(db.rows(), 0);

  // Without a stamp no account is checked; a signed-out stamp matches a signed-out session.
  EXPECT_TRUE(with_captures_savepoint(f.auth, db.store, std::nullopt, [&](store::Store&) { return db.insert(2); }));
  // Taken after the session was cleared, this stamp holds no uid and the current generation, and
  // both still match when the change is done.
  AccountStamp signed_out = auth_coordinator::take_stamp(f.auth);
  EXPECT_TRUE(with_captures_savepoint(f.auth, db.store, signed_out, [&](store::Store&) { return db.insert(3); }));
  // Rows 2 and 3 were kept, while row 1 went with the refused change.
  EXPECT_EQ(db.rows(), 2);
}

// Two savepoints share one name here. The inner RELEASE folds row 1 into the outer savepoint
// without committing it, so the later failure of the outer change still removes it.
TEST(CapturesSavepoint, AnInnerSavepointOfTheSameNameRollsBackWithTheOuterOne) {
  AuthCoordinator auth;
  Db db;
  // Named: GCC 12 warns falsely (-Wmaybe-uninitialized) on destroying a
  // temporary empty stamp here.
  static const std::optional<AccountStamp> no_stamp;
  auto result = with_captures_savepoint(auth, db.store, no_stamp, [&](store::Store& s) -> Text {
    {
      auto inner = begin_captures_savepoint(s);
      EXPECT_TRUE(inner);
      EXPECT_TRUE(db.insert(1));
      EXPECT_TRUE(inner->release());
    }
    // The outer savepoint started the transaction, so it has to be open still after the inner one
    // was released.
    EXPECT_TRUE(s.in_transaction());
    return std::unexpected(std::string("Later failure."));
  });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Later failure.");
  EXPECT_EQ(db.rows(), 0);
}

// The exception leaves the helper before any release, so the rollback comes from the guard's
// destructor during unwinding.
TEST(CapturesSavepoint, AnExceptionRollsBackAndPropagates) {
  AuthCoordinator auth;
  Db db;
  EXPECT_THROW(with_captures_savepoint(auth, db.store, std::nullopt,
                                       [&](store::Store&) -> Text {
                                         EXPECT_TRUE(db.insert(1));
                                         throw std::runtime_error("boom");
                                       }),
               std::runtime_error);
  EXPECT_EQ(db.rows(), 0);
  EXPECT_FALSE(db.store.in_transaction());
}

// Refuses "ROLLBACK TO vantu_captures", as a connection in trouble might.
int deny_savepoint_rollback(void*, int action, const char* operation, const char* name, const char*, const char*) {
  // SQLite reports savepoint statements with the operation as the first text and the savepoint's
  // name as the second. A plain ROLLBACK arrives under a different action code,
  // SQLITE_TRANSACTION, and is let through, which keeps the helper's fallback usable.
  bool deny = action == SQLITE_SAVEPOINT && operation && name && std::strcmp(operation, "ROLLBACK") == 0 &&
              std::strcmp(name, "vantu_captures") == 0;
  return deny ? SQLITE_DENY : SQLITE_OK;
}

TEST(CapturesSavepoint, AFailedRollbackNeverLeavesItsOwnTransactionOpen) {
  AuthCoordinator auth;
  Db db;
  logging::LogCapture log;
  auto result = with_captures_savepoint(auth, db.store, std::nullopt, [&](store::Store& s) -> Text {
    EXPECT_TRUE(db.insert(1));
    // Installed from within the change, when the savepoint is already open and row 1 written, so
    // the next statement it can deny is the guard's rollback.
    sqlite3_set_authorizer(s.raw(), deny_savepoint_rollback, nullptr);
    return std::unexpected(std::string("The change failed."));
  });
  // The authorizer belongs to the connection and would go on denying rollbacks in the rest of the
  // test if it were not removed.
  sqlite3_set_authorizer(db.store.raw(), nullptr, nullptr);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "The change failed.");
  // The fallback ROLLBACK closed the transaction and took row 1 with it. The caller still gets the
  // change's own text; the rollback trouble shows up just in the single log entry.
  EXPECT_FALSE(db.store.in_transaction());
  EXPECT_EQ(db.rows(), 0);
  EXPECT_EQ(log.texts(logging::kLibTarget).size(), 1u);
  // Later writes are committed as usual.
  EXPECT_TRUE(with_captures_savepoint(auth, db.store, std::nullopt, [&](store::Store&) { return db.insert(2); }));
  EXPECT_FALSE(db.store.in_transaction());
  EXPECT_EQ(db.rows(), 1);

  // Inside the caller's transaction the helper leaves that transaction alone.
  ASSERT_TRUE(db.store.execute_batch("BEGIN"));
  auto nested = with_captures_savepoint(auth, db.store, std::nullopt, [&](store::Store& s) -> Text {
    sqlite3_set_authorizer(s.raw(), deny_savepoint_rollback, nullptr);
    return std::unexpected(std::string("Nested failure."));
  });
  sqlite3_set_authorizer(db.store.raw(), nullptr, nullptr);
  ASSERT_FALSE(nested);
  EXPECT_EQ(nested.error(), "Nested failure.");
  // Still open because it is the caller's to end; the ROLLBACK below does so and discards the
  // savepoint along with it.
  EXPECT_TRUE(db.store.in_transaction());
  ASSERT_TRUE(db.store.execute_batch("ROLLBACK"));
}

// An application in the state a current capture needs: AI consent given and the generation at 3.
// Each test then passes 3 for a current capture and breaks one condition at a time.
struct CaptureApp {
  lib::test_support::TestApp t;
  CaptureApp() {
    t.state().settings.with([](settings::Settings& s) { s.ai_consent_at = "2026-03-01T10:00:00Z"; });
    t.state().capture_generation.store(3);
  }
  lib::AppState& state() { return t.state(); }
};

TEST(UnheardCapture, KeepsTheRecordingOnlyWhileTheCaptureIsCurrent) {
  CaptureApp app;
  const std::vector<std::uint8_t> wav = {'R', 'I', 'F', 'F', 1, 2, 3};
  AuthCoordinator auth;
  // Held to the end of the test, so every store call below works through this one lock.
  auto store = app.state().store.lock();

  auto saved = with_captures_savepoint(auth, *store, std::nullopt, [&](store::Store& s) {
    // The capture holds just a view of the recording, so the vector has to outlive the call, as it
    // does here.
    return save_unheard_capture(app.state(), s, UnheardCapture{3, "01HZY0000000000000000000A1", wav, "u1"});
  });
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(*saved, "01HZY0000000000000000000A1");
  auto meta = read_local_meta(*store, *saved);
  ASSERT_TRUE(meta && *meta);
  EXPECT_EQ((*meta)->platform, "linux");
  EXPECT_EQ((*meta)->input_kind, "voice");
  EXPECT_EQ((*meta)->owner_id, "u1");
  EXPECT_TRUE(store::capture_exists(*store, *saved).value_or(false));

  // A moved generation, or consent withdrawn, cancels before anything is written.
  auto moved = save_unheard_capture(app.state(), *store, UnheardCapture{2, "01HZY0000000000000000000A2", wav, {}});
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error(), kCaptureCancelled);
  app.state().settings.with([](settings::Settings& s) { s.ai_consent_at.reset(); });
  EXPECT_FALSE(pipeline::is_capture_current(app.state(), 3));
  // The generation matches this time, which leaves the withdrawn consent as the sole reason for
  // the refusal.
  auto withdrawn = save_unheard_capture(app.state(), *store, UnheardCapture{3, "01HZY0000000000000000000A3", wav, {}});
  ASSERT_FALSE(withdrawn);
  EXPECT_EQ(withdrawn.error(), kCaptureCancelled);
  // These calls ran outside the helper, so no rollback could have hidden a row. The fallback value
  // true makes a failed query count as a test failure.
  EXPECT_FALSE(store::capture_exists(*store, "01HZY0000000000000000000A2").value_or(true));
  EXPECT_FALSE(store::capture_exists(*store, "01HZY0000000000000000000A3").value_or(true));
}

// The state moves from 3 to 4 while the caller still holds 3. This check looks at the generation
// alone and does not ask about consent.
TEST(GenerationCheck, RefusesOnceTheGenerationMoved) {
  CaptureApp app;
  EXPECT_TRUE(check_capture_generation(app.state(), 3));
  app.state().capture_generation.fetch_add(1);
  auto moved = check_capture_generation(app.state(), 3);
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error(), "Capture cancelled.");
}

}  // namespace captures_savepoint_test
}  // namespace vantu::capture_history
