/*
 * Wraps one SQLite connection in owning types and turns its failures into DbError values. A Store
 * hands out Statements and keeps finished ones for reuse; a Statement binds, steps, and on
 * destruction goes back to that list or is finalized. Row reads are strict and throw ColumnError,
 * which is converted to a DbError before it leaves the module. Stepping raises writes_stepping_
 * during writes, and StoppableRead looks at that counter from SQLite's progress handler, so a stop
 * request ends reads but not writes. Transactions and savepoints are guards that roll back unless
 * committed or released.
 */
#include "core/store/store.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include <chrono>
#include <stdexcept>

#include "shared/base/unicode.h"

namespace vantu::store {

namespace {

// Thrown by strict column reads inside a row mapper and caught by the query
// helpers; it never leaves this module.
struct ColumnError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

const char* storage_class_name(int type) {
  switch (type) {
    case SQLITE_NULL: return "Null";
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    default: return "Blob";
  }
}

[[noreturn]] void throw_column_type(sqlite3_stmt* stmt, int col) {
  const char* name = sqlite3_column_name(stmt, col);
  throw ColumnError(fmt::format("Invalid column type {} at index: {}, name: {}",
                                storage_class_name(sqlite3_column_type(stmt, col)), col,
                                name ? name : ""));
}

DbError sqlite_error(sqlite3* db, int rc) {
  const char* msg = db ? sqlite3_errmsg(db) : nullptr;
  return DbError{DbError::Kind::Sqlite, rc, msg ? msg : sqlite3_errstr(rc)};
}

}  // namespace

// The low byte holds the primary code and the bits above it the extended one: SQLITE_BUSY_SNAPSHOT
// is 517, and 517 & 0xff is 5, SQLITE_BUSY. The kind is checked as well, because errors of other
// kinds can carry SQLite codes too.
bool DbError::is_busy() const {
  int primary = code & 0xff;
  return kind == Kind::Sqlite && (primary == SQLITE_BUSY || primary == SQLITE_LOCKED);
}

bool DbError::is_constraint() const { return kind == Kind::Sqlite && (code & 0xff) == SQLITE_CONSTRAINT; }

DbError no_rows_error() { return DbError{DbError::Kind::NoRows, 0, "Query returned no rows"}; }

namespace detail {
// Rethrows the exception being handled to sort it by type, so it may only be called from inside a
// catch block; elsewhere the bare throw ends the program.
DbError column_error_from_current_exception() {
  try {
    throw;
  } catch (const ColumnError& e) {
    return DbError{DbError::Kind::Column, 0, e.what()};
  } catch (const std::exception& e) {
    return DbError{DbError::Kind::Other, 0, e.what()};
  } catch (...) {
    return DbError{DbError::Kind::Other, 0, "unknown failure while reading a row"};
  }
}
}  // namespace detail

// ---- Row -----------------------------------------------------------------

std::string_view Row::text_view(int col) const {
  // The type is tested before the value is fetched, because sqlite3_column_text would convert a
  // number and hide the mismatch. The view points into SQLite's memory and ends with the next
  // step, reset or finalize of the statement.
  if (sqlite3_column_type(stmt_, col) != SQLITE_TEXT) throw_column_type(stmt_, col);
  auto p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  std::string_view value = p ? std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)))
                             : std::string_view();
  if (!unicode::is_valid_utf8(value)) {
    throw ColumnError(fmt::format("Invalid UTF-8 text at index: {}", col));
  }
  return value;
}

std::optional<std::string_view> Row::opt_text_view(int col) const {
  if (is_null(col)) return std::nullopt;
  return text_view(col);
}

std::string Row::text(int col) const { return std::string(text_view(col)); }

std::optional<std::string> Row::opt_text(int col) const {
  if (is_null(col)) return std::nullopt;
  return text(col);
}

std::int64_t Row::int64(int col) const {
  if (sqlite3_column_type(stmt_, col) != SQLITE_INTEGER) throw_column_type(stmt_, col);
  return sqlite3_column_int64(stmt_, col);
}

std::optional<std::int64_t> Row::opt_int64(int col) const {
  if (is_null(col)) return std::nullopt;
  return int64(col);
}

double Row::real(int col) const {
  int type = sqlite3_column_type(stmt_, col);
  if (type != SQLITE_FLOAT && type != SQLITE_INTEGER) throw_column_type(stmt_, col);
  return sqlite3_column_double(stmt_, col);
}

std::optional<double> Row::opt_real(int col) const {
  if (is_null(col)) return std::nullopt;
  return real(col);
}

bool Row::flag(int col) const { return int64(col) != 0; }

// SQLite returns a null pointer for a blob of length zero, which becomes an empty vector here. A
// NULL column is refused and has to be read through opt_blob.
std::vector<std::uint8_t> Row::blob(int col) const {
  int type = sqlite3_column_type(stmt_, col);
  if (type != SQLITE_BLOB && type != SQLITE_TEXT) throw_column_type(stmt_, col);
  auto p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, col));
  auto n = static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col));
  return p ? std::vector<std::uint8_t>(p, p + n) : std::vector<std::uint8_t>();
}

std::optional<std::vector<std::uint8_t>> Row::opt_blob(int col) const {
  if (is_null(col)) return std::nullopt;
  return blob(col);
}

bool Row::is_null(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }

int Row::column_count() const { return sqlite3_column_count(stmt_); }

// ---- Statement -------------------------------------------------------------

Statement::Statement(Statement&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)),
      stmt_(std::exchange(other.stmt_, nullptr)),
      cache_key_(std::move(other.cache_key_)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    this->~Statement();
    owner_ = std::exchange(other.owner_, nullptr);
    stmt_ = std::exchange(other.stmt_, nullptr);
    cache_key_ = std::move(other.cache_key_);
  }
  return *this;
}

// A statement with a cache key goes back to its store, reset and with its bindings cleared, so
// that the next user finds no old values and no unfinished read is left behind. One without a key
// is finalized.
Statement::~Statement() {
  if (!stmt_) return;
  if (owner_ && !cache_key_.empty()) {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    owner_->give_back(std::move(cache_key_), stmt_);
  } else {
    sqlite3_finalize(stmt_);
  }
  stmt_ = nullptr;
}

DbResult<void> Statement::check(int rc) const {
  if (rc == SQLITE_OK) return {};
  return std::unexpected(sqlite_error(sqlite3_db_handle(stmt_), rc));
}

// Here expected is the number of values the caller brings. SQLite reads a parameter that was never
// bound as NULL without complaint, so a missing value would otherwise go unnoticed.
DbResult<void> Statement::check_parameter_count(int expected) const {
  int needed = sqlite3_bind_parameter_count(stmt_);
  if (needed == expected) return {};
  return std::unexpected(DbError{DbError::Kind::Other, SQLITE_RANGE,
                                 fmt::format("Wrong number of parameters passed to query. Got {}, needed {}",
                                             expected, needed)});
}

DbResult<void> Statement::bind(int index, Null) { return check(sqlite3_bind_null(stmt_, index)); }

DbResult<void> Statement::bind(int index, std::int64_t value) {
  return check(sqlite3_bind_int64(stmt_, index, value));
}

DbResult<void> Statement::bind(int index, double value) { return check(sqlite3_bind_double(stmt_, index, value)); }

// SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's text need not live until the step.
DbResult<void> Statement::bind(int index, std::string_view value) {
  return check(sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

DbResult<void> Statement::bind(int index, Blob value) {
  // An empty span may carry no data pointer, which SQLite binds as NULL; an
  // empty blob is still a blob.
  if (value.bytes.empty()) return check(sqlite3_bind_zeroblob(stmt_, index, 0));
  return check(sqlite3_bind_blob64(stmt_, index, value.bytes.data(), value.bytes.size(), SQLITE_TRANSIENT));
}

DbResult<void> Statement::bind(int index, ZeroBlob value) {
  return check(sqlite3_bind_zeroblob(stmt_, index, value.size));
}

namespace {

// While it lives, the statement's step counts as a write of its store
// (Store::writes_stepping_) when it writes or runs inside a write transaction.
class WriteStep {
 public:
  // COMMIT counts as read-only to SQLite although it finishes a write, so the transaction state is
  // asked too. The counter is null for a statement without a store.
  WriteStep(int* counter, sqlite3_stmt* stmt) {
    sqlite3* db = sqlite3_db_handle(stmt);
    if (counter != nullptr &&
        (sqlite3_stmt_readonly(stmt) == 0 || sqlite3_txn_state(db, nullptr) == SQLITE_TXN_WRITE)) {
      counter_ = counter;
      ++*counter_;
    }
  }
  ~WriteStep() {
    if (counter_ != nullptr) --*counter_;
  }
  WriteStep(const WriteStep&) = delete;
  WriteStep& operator=(const WriteStep&) = delete;

 private:
  int* counter_ = nullptr;
};

}  // namespace

DbResult<bool> Statement::step() {
  int rc = 0;
  {
    WriteStep write(owner_ != nullptr ? &owner_->writes_stepping_ : nullptr, stmt_);
    rc = sqlite3_step(stmt_);
  }
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  auto error = sqlite_error(sqlite3_db_handle(stmt_), sqlite3_extended_errcode(sqlite3_db_handle(stmt_)));
  sqlite3_reset(stmt_);
  return std::unexpected(error);
}

// Steps to the end even if rows come back, as with a RETURNING clause. SQLite keeps the count of
// the last INSERT, UPDATE or DELETE, so after any other statement the result is an earlier count.
DbResult<int> Statement::run() {
  for (;;) {
    auto has_row = step();
    if (!has_row) return std::unexpected(has_row.error());
    if (!*has_row) break;
  }
  return sqlite3_changes(sqlite3_db_handle(stmt_));
}

void Statement::reset() { sqlite3_reset(stmt_); }

int Statement::parameter_count() const { return sqlite3_bind_parameter_count(stmt_); }

// ---- Store -----------------------------------------------------------------

Store::Store(Store&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      cache_(std::move(other.cache_)),
      writes_stepping_(std::exchange(other.writes_stepping_, 0)) {}

Store& Store::operator=(Store&& other) noexcept {
  if (this != &other) {
    close();
    db_ = std::exchange(other.db_, nullptr);
    cache_ = std::move(other.cache_);
    writes_stepping_ = std::exchange(other.writes_stepping_, 0);
  }
  return *this;
}

Store::~Store() { close(); }

// Cached statements are finalized first. With close_v2 a connection that still has statements in
// use lives on until the last of them is finalized, and the null db_ tells give_back to do that
// instead of caching.
void Store::close() {
  for (auto& [key, stmt] : cache_) sqlite3_finalize(stmt);
  cache_.clear();
  if (db_) sqlite3_close_v2(db_);  // rolls back an open transaction
  db_ = nullptr;
}

DbError Store::last_error() const { return sqlite_error(db_, sqlite3_extended_errcode(db_)); }

bool Store::read_stop_requested() const { return read_stop_ != nullptr && read_stop_->stop_.stop_requested(); }

// ---- StoppableRead ---------------------------------------------------------

namespace {
// How many virtual-machine steps pass between looks at the stop: a few
// microseconds of a read.
constexpr int kStopLookSteps = 1000;
}  // namespace

// SQLite holds one progress handler per connection, so a nested read replaces the outer one and
// remembers it in outer_. The destructor puts it back, which means these objects have to end in
// the reverse order of their creation.
StoppableRead::StoppableRead(Store& store, std::stop_token stop)
    : store_(store), stop_(std::move(stop)), outer_(std::exchange(store.read_stop_, this)) {
  if (store_.db_ != nullptr) sqlite3_progress_handler(store_.db_, kStopLookSteps, &StoppableRead::on_progress, this);
}

StoppableRead::~StoppableRead() {
  store_.read_stop_ = outer_;
  if (store_.db_ == nullptr) return;
  if (outer_ != nullptr) {
    sqlite3_progress_handler(store_.db_, kStopLookSteps, &StoppableRead::on_progress, outer_);
  } else {
    sqlite3_progress_handler(store_.db_, 0, nullptr, nullptr);
  }
}

// Returning non-zero makes SQLite abort the running statement with SQLITE_INTERRUPT. An
// interrupted write can roll back the whole transaction, so a stop is ignored while a write is
// stepping, while the connection holds a write transaction, or while a writing statement stands
// between two of its steps.
int StoppableRead::on_progress(void* self) {
  auto* read = static_cast<StoppableRead*>(self);
  if (!read->stop_.stop_requested()) return 0;
  if (read->store_.writes_stepping_ > 0) return 0;
  sqlite3* db = read->store_.db_;
  if (sqlite3_txn_state(db, nullptr) == SQLITE_TXN_WRITE) return 0;
  for (sqlite3_stmt* stmt = sqlite3_next_stmt(db, nullptr); stmt != nullptr; stmt = sqlite3_next_stmt(db, stmt)) {
    if (sqlite3_stmt_busy(stmt) != 0 && sqlite3_stmt_readonly(stmt) == 0) return 0;
  }
  return 1;
}

DbError read_stopped_error() {
  return DbError{DbError::Kind::Sqlite, SQLITE_INTERRUPT, sqlite3_errstr(SQLITE_INTERRUPT)};
}

// Only the first statement of the text is compiled. Blank text or a lone comment yields no
// statement in SQLite and is reported as an error here.
DbResult<Statement> Store::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) return std::unexpected(sqlite_error(db_, rc));
  if (!stmt) return std::unexpected(DbError{DbError::Kind::Other, SQLITE_MISUSE, "empty statement"});
  return Statement(this, stmt, {});
}

DbResult<Statement> Store::prepare_cached(std::string_view sql) {
  for (auto it = cache_.begin(); it != cache_.end(); ++it) {
    if (it->first == sql) {
      // Taken out while in use, so a nested use of the same text prepares its own.
      Statement stmt(this, it->second, std::move(it->first));
      cache_.erase(it);
      return stmt;
    }
  }
  auto fresh = prepare(sql);
  if (!fresh) return fresh;
  // Setting the key is what sends the statement to the cache when it is destroyed.
  fresh->cache_key_ = std::string(sql);
  return fresh;
}

void Store::give_back(std::string key, sqlite3_stmt* stmt) {
  if (!db_) {
    sqlite3_finalize(stmt);
    return;
  }
  // New entries go to the front and the back is dropped, so the statement unused for longest goes
  // first. After a nested use the same text may be listed twice, and the lookup takes the front
  // one.
  cache_.emplace_front(std::move(key), stmt);
  while (cache_.size() > kStatementCacheSize) {
    sqlite3_finalize(cache_.back().second);
    cache_.pop_back();
  }
}

// No transaction is opened here, so when a statement fails, those before it keep their effect
// unless the caller has begun one.
DbResult<void> Store::execute_batch(std::string_view sql) {
  // Statement by statement, as sqlite3_exec runs them, so that each step is
  // known for a write or a read (WriteStep).
  const std::string text(sql);
  const char* rest = text.c_str();
  auto failure = [this] {
    return std::unexpected(DbError{DbError::Kind::Sqlite, sqlite3_extended_errcode(db_), sqlite3_errmsg(db_)});
  };
  while (*rest != '\0') {
    sqlite3_stmt* stmt = nullptr;
    const char* next = nullptr;
    if (sqlite3_prepare_v2(db_, rest, -1, &stmt, &next) != SQLITE_OK) return failure();
    if (stmt == nullptr) {  // blanks or a comment
      if (next == rest) break;
      rest = next;
      continue;
    }
    int rc = 0;
    {
      WriteStep write(&writes_stepping_, stmt);
      do {
        rc = sqlite3_step(stmt);
      } while (rc == SQLITE_ROW);
    }
    if (rc != SQLITE_DONE) {
      auto error = failure();
      sqlite3_finalize(stmt);
      return error;
    }
    sqlite3_finalize(stmt);
    rest = next;
  }
  return {};
}

bool Store::in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }

std::int64_t Store::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

int Store::changes() const { return sqlite3_changes(db_); }

DbResult<Store> open_connection(std::string_view path, int flags) {
  // c_str() would end the path at the NUL and open some other file.
  if (path.find('\0') != std::string_view::npos) {
    return std::unexpected(DbError{DbError::Kind::Other, SQLITE_MISUSE, "path contains a NUL character"});
  }
  std::string p(path);
  // Something there that is not a regular file (a FIFO, a device, a folder)
  // holds no database, and opening a FIFO to read blocks until a writer
  // comes. Names with nothing behind them (":memory:", URIs) go to SQLite.
  if (struct stat info; ::stat(p.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    return std::unexpected(DbError{DbError::Kind::Other, SQLITE_CANTOPEN, "not a regular file"});
  }
  sqlite3* db = nullptr;
  // NOMUTEX leaves out SQLite's own locking of the connection, so two threads must not use one
  // Store at the same time.
  int rc = sqlite3_open_v2(p.c_str(), &db, flags | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite can hand back a handle even when the open fails. The message lives in that handle, so
    // it is copied out before the close.
    DbError error = sqlite_error(db, rc);
    sqlite3_close_v2(db);
    return std::unexpected(error);
  }
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, 5000);
  return Store(db);
}

namespace {

DbResult<Store> open_with_pragmas(std::string_view path, int flags) {
  auto store = open_connection(path, flags);
  if (!store) return store;
  // Foreign keys are off by default in SQLite and are set for each connection, so the delete
  // actions of the schema depend on this line. WAL lets readers go on while another connection
  // writes.
  if (auto r = store->execute_batch("PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON;"); !r) {
    return std::unexpected(r.error());
  }
  sqlite3_busy_timeout(store->raw(), static_cast<int>(std::chrono::milliseconds(std::chrono::seconds(5)).count()));
  return store;
}

}  // namespace

DbResult<Store> open_unmigrated(std::string_view path) {
  return open_with_pragmas(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
}

DbResult<Store> open_existing_unmigrated(std::string_view path) {
  return open_with_pragmas(path, SQLITE_OPEN_READWRITE);
}

DbResult<Store> open_read_only(std::string_view path) {
  auto store = open_connection(path, SQLITE_OPEN_READONLY);
  if (!store) return store;
  // Opening is lazy in SQLite; touch the schema so a bad file fails here.
  if (auto r = store->execute_batch("SELECT count(*) FROM sqlite_master;"); !r) return std::unexpected(r.error());
  return store;
}

// ---- Transactions ----------------------------------------------------------

DbResult<StoreTransaction> begin_immediate(Store& store) {
  // Takes the write lock at the start, so a busy database shows up here and not halfway through
  // the work.
  if (auto r = store.execute_batch("BEGIN IMMEDIATE"); !r) return std::unexpected(r.error());
  return StoreTransaction(store);
}

DbResult<void> StoreTransaction::commit() {
  // store_ is cleared only after a successful COMMIT, so after a failed one the destructor still
  // rolls back.
  if (auto r = store_->execute_batch("COMMIT"); !r) return r;
  store_ = nullptr;
  return {};
}

StoreTransaction::~StoreTransaction() {
  // Some errors make SQLite roll back by itself; a second ROLLBACK would then fail, hence the
  // question first.
  if (store_ && store_->in_transaction()) (void)store_->execute_batch("ROLLBACK");
}

DbResult<Savepoint> begin_savepoint(Store& store, std::string_view name) {
  std::string n(name);
  if (auto r = store.execute_batch("SAVEPOINT " + n); !r) return std::unexpected(r.error());
  return Savepoint(store, std::move(n));
}

DbResult<void> Savepoint::release() {
  if (auto r = store_->execute_batch("RELEASE " + name_); !r) return r;
  store_ = nullptr;
  return {};
}

Savepoint::~Savepoint() {
  // ROLLBACK TO undoes the work but keeps the savepoint open, so RELEASE has to follow to take it
  // off the stack.
  if (!store_ || !store_->in_transaction()) return;
  (void)store_->execute_batch("ROLLBACK TO " + name_);
  (void)store_->execute_batch("RELEASE " + name_);
}

// ---- Errors and clock ------------------------------------------------------

std::string sqlite_error_message(const DbError& error) { return error.message; }

std::expected<std::string, std::string> now_timestamp(Store& store) {
  // SQLite's clock gives UTC with milliseconds, as in 2025-01-02T03:04:05.678Z; with this fixed
  // width, sorting the texts also sorts the times.
  auto now = query_row(store, "SELECT strftime('%Y-%m-%dT%H:%M:%fZ', 'now')", read_text);
  if (!now) return std::unexpected(sqlite_error_message(now.error()));
  return *now;
}

}  // namespace vantu::store
