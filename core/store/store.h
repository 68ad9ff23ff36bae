// The local store: one SQLite connection on vantu.db, the write transaction
// guard, and the error texts that every store function turns failures into.
//
// Statements go through a small layer of our own: `Statement` binds and steps,
// `Row` reads typed columns strictly, and `Store` keeps a 16-entry LRU cache of
// prepared statements keyed by their SQL text.
#pragma once

#include <cstdint>
#include <expected>
#include <list>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace vantu::store {

// A database failure: SQLite's extended result code and the display text.
struct DbError {
  enum class Kind { Sqlite, NoRows, Column, Other };
  Kind kind = Kind::Sqlite;
  int code = 0;          // SQLite extended result code; 0 for our own conditions
  std::string message;   // SQLite's message, or the text of the condition we detected

  bool is_no_rows() const { return kind == Kind::NoRows; }
  bool is_busy() const;  // SQLITE_BUSY or SQLITE_LOCKED, any extended form
  bool is_constraint() const;
};

template <class T>
using DbResult = std::expected<T, DbError>;

// The error of a statement that had to return one row and returned none.
DbError no_rows_error();

// A value to bind. Text is bound as a copy, so views may point at temporaries.
struct Blob {
  std::span<const std::uint8_t> bytes;
};
struct ZeroBlob {
  int size = 0;
};
using Null = std::nullptr_t;

// One result row while a statement is stepping. Required reads are strict:
// NULL, another storage class or invalid UTF-8 fails the whole read (reported
// by the query helpers as a DbError of kind Column).
class Row {
 public:
  explicit Row(sqlite3_stmt* stmt) : stmt_(stmt) {}

  std::string text(int col) const;
  std::optional<std::string> opt_text(int col) const;
  // The same strict reads without a copy: the view points into the
  // statement and is valid only until it steps again or is reset.
  std::string_view text_view(int col) const;
  std::optional<std::string_view> opt_text_view(int col) const;
  std::int64_t int64(int col) const;
  std::optional<std::int64_t> opt_int64(int col) const;
  double real(int col) const;
  std::optional<double> opt_real(int col) const;
  // Flags are integers: 0 is false, anything else true.
  bool flag(int col) const;
  std::vector<std::uint8_t> blob(int col) const;
  std::optional<std::vector<std::uint8_t>> opt_blob(int col) const;
  bool is_null(int col) const;
  int column_count() const;

 private:
  sqlite3_stmt* stmt_;
};

class Store;
class StoppableRead;

// A prepared statement. Move-only; finalised on destruction unless it came
// from the cache, in which case it is reset and handed back.
class Statement {
 public:
  Statement() = default;
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Binds are 1-based, as in SQLite.
  DbResult<void> bind(int index, Null);
  DbResult<void> bind(int index, std::int64_t value);
  DbResult<void> bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
  DbResult<void> bind(int index, bool value) { return bind(index, static_cast<std::int64_t>(value)); }
  DbResult<void> bind(int index, double value);
  DbResult<void> bind(int index, std::string_view value);
  DbResult<void> bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }
  DbResult<void> bind(int index, const char* value) { return bind(index, std::string_view(value)); }
  DbResult<void> bind(int index, Blob value);
  DbResult<void> bind(int index, ZeroBlob value);
  template <class T>
  DbResult<void> bind(int index, const std::optional<T>& value) {
    if (!value) return bind(index, nullptr);
    return bind(index, *value);
  }

  // Binds every argument in order, starting at parameter 1. Fails with
  // SQLite's range error when the statement has a different parameter count.
  template <class... Args>
  DbResult<void> bind_all(const Args&... args) {
    if (auto c = check_parameter_count(sizeof...(Args)); !c) return c;
    int i = 0;
    DbResult<void> result;
    ((result = result ? bind(++i, args) : result), ...);
    return result;
  }

  // Steps once: true when a row is ready, false when the statement is done.
  DbResult<bool> step();
  // The current row; valid after step() returned true.
  Row row() const { return Row(stmt_); }
  // Runs to completion and returns the number of rows changed.
  DbResult<int> run();
  void reset();
  int parameter_count() const;
  sqlite3_stmt* raw() const { return stmt_; }

 private:
  friend class Store;
  Statement(Store* owner, sqlite3_stmt* stmt, std::string cache_key)
      : owner_(owner), stmt_(stmt), cache_key_(std::move(cache_key)) {}
  DbResult<void> check_parameter_count(int expected) const;
  DbResult<void> check(int rc) const;

  Store* owner_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  std::string cache_key_;  // empty: not cached, finalised on destruction
};

// One open connection. Move-only; closing it rolls back an open transaction.
class Store {
 public:
  Store() = default;
  Store(Store&& other) noexcept;
  Store& operator=(Store&& other) noexcept;
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;
  ~Store();

  // A statement prepared afresh, for SQL whose text is built at run time.
  DbResult<Statement> prepare(std::string_view sql);
  // A statement from the 16-entry cache, keyed by its exact SQL text.
  DbResult<Statement> prepare_cached(std::string_view sql);
  // Runs one or more statements with no parameters.
  DbResult<void> execute_batch(std::string_view sql);

  bool in_transaction() const;  // false in autocommit mode
  std::int64_t last_insert_rowid() const;
  int changes() const;
  sqlite3* raw() const { return db_; }
  DbError last_error() const;
  // Whether a StoppableRead of this connection has been asked to stop: work
  // done row by row between statements gives up with read_stopped_error().
  bool read_stop_requested() const;

  static constexpr std::size_t kStatementCacheSize = 16;

 private:
  friend DbResult<Store> open_connection(std::string_view path, int flags);
  friend class Statement;
  friend class StoppableRead;
  explicit Store(sqlite3* db) : db_(db) {}
  void give_back(std::string key, sqlite3_stmt* stmt);
  void close();

  sqlite3* db_ = nullptr;
  // Most recently used first.
  std::list<std::pair<std::string, sqlite3_stmt*>> cache_;
  StoppableRead* read_stop_ = nullptr;  // the innermost, while one lives
  // Statements stepping now that write, or that run in a write transaction
  // (its COMMIT among them): SQLite may look at the stop once more after
  // such a statement committed, and no stop may then undo its success.
  int writes_stepping_ = 0;
};

// A long read that gives up once `stop` is asked, so that whoever waits on
// the lock around it (the program's end) never waits out a read of every
// row. While it lives, a statement of the store that steps after the stop
// ends with read_stopped_error(), unless the connection holds a write
// transaction or a writing statement is under way: no write is ever cut
// short, nor reported as stopped once it committed. Row-by-row work between statements asks read_stop_requested().
// A read cut short hands back its error, never part of its rows. Scopes
// nest; the innermost token is the one heeded. The store is not moved
// while one lives.
class StoppableRead {
 public:
  StoppableRead(Store& store, std::stop_token stop);
  ~StoppableRead();
  StoppableRead(const StoppableRead&) = delete;
  StoppableRead& operator=(const StoppableRead&) = delete;

 private:
  friend class Store;
  static int on_progress(void* self);
  Store& store_;
  std::stop_token stop_;
  StoppableRead* outer_;
};

// The error of a read given up on its stop: SQLite's own for an
// interrupted statement.
DbError read_stopped_error();

// The write transaction: BEGIN IMMEDIATE now, ROLLBACK when dropped uncommitted.
class StoreTransaction {
 public:
  StoreTransaction(StoreTransaction&& other) noexcept : store_(std::exchange(other.store_, nullptr)) {}
  StoreTransaction& operator=(StoreTransaction&&) = delete;
  StoreTransaction(const StoreTransaction&) = delete;
  ~StoreTransaction();

  // On failure the transaction stays open and is rolled back when dropped.
  DbResult<void> commit();
  Store& store() { return *store_; }

 private:
  friend DbResult<StoreTransaction> begin_immediate(Store& store);
  explicit StoreTransaction(Store& store) : store_(&store) {}
  Store* store_;
};

// A named savepoint: released by release(), rolled back to and released when
// dropped otherwise. Nests inside a transaction or stands alone.
class Savepoint {
 public:
  Savepoint(Savepoint&& other) noexcept
      : store_(std::exchange(other.store_, nullptr)), name_(std::move(other.name_)) {}
  Savepoint& operator=(Savepoint&&) = delete;
  Savepoint(const Savepoint&) = delete;
  ~Savepoint();

  DbResult<void> release();

 private:
  friend DbResult<Savepoint> begin_savepoint(Store& store, std::string_view name);
  Savepoint(Store& store, std::string name) : store_(&store), name_(std::move(name)) {}
  Store* store_;
  std::string name_;
};

// Several reads in one snapshot: outside a caller's transaction, a read
// transaction of their own, ended when dropped; inside one, nothing.
class ReadSnapshot {
 public:
  explicit ReadSnapshot(Store& store) : store_(store), own_(!store.in_transaction()) {}
  ReadSnapshot(const ReadSnapshot&) = delete;
  ReadSnapshot& operator=(const ReadSnapshot&) = delete;
  ~ReadSnapshot() {
    if (own_ && store_.in_transaction()) (void)store_.execute_batch("COMMIT");
  }
  bool begin() { return !own_ || store_.execute_batch("BEGIN").has_value(); }

 private:
  Store& store_;
  bool own_;
};

// The opens that migrate, `open` and `open_existing`, and `migrate` itself
// install every subsystem's schema: core/compose/open.h.

// Opens (creating when missing) the database at `path` without any schema
// step: the first half of `open`.
DbResult<Store> open_unmigrated(std::string_view path);
// Opens an existing file read-write without creating it and without any
// schema step: for a program that shares the desktop program's database but
// leaves its schema to it.
DbResult<Store> open_existing_unmigrated(std::string_view path);
// Opens an existing file read-only; no schema step runs.
DbResult<Store> open_read_only(std::string_view path);

DbResult<StoreTransaction> begin_immediate(Store& store);
// `name` must be one of our own constant savepoint names.
DbResult<Savepoint> begin_savepoint(Store& store, std::string_view name);

// The display text of a database error.
std::string sqlite_error_message(const DbError& error);

// The failure of a call whose error is the database's own text.
inline std::unexpected<std::string> as_failure(const DbError& error) {
  return std::unexpected(sqlite_error_message(error));
}

// For a read that must find one row: "no row" becomes `not_found`, any other
// failure "couldn't read that from the database: " and the error's text.
template <class T>
std::expected<T, std::string> read_error_message(DbResult<T> result, std::string_view not_found) {
  if (result) return std::move(*result);
  if (result.error().is_no_rows()) return std::unexpected(std::string(not_found));
  return std::unexpected("couldn't read that from the database: " + sqlite_error_message(result.error()));
}

// A database result with its error turned into the display text, for store
// functions whose failure is one sentence for the user.
template <class T>
std::expected<T, std::string> as_text(DbResult<T> result) {
  if (!result) return std::unexpected(sqlite_error_message(result.error()));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

// The database's UTC clock with milliseconds, e.g. 2025-03-04T05:06:07.089Z.
std::expected<std::string, std::string> now_timestamp(Store& store);

// ---- Query helpers -------------------------------------------------------
// All of them prepare through the cache and bind their arguments in order.

namespace detail {
// Turns a strict-read failure inside a row mapper into a DbError.
DbError column_error_from_current_exception();
}  // namespace detail

// Runs a statement to completion; returns the number of rows changed.
template <class... Args>
DbResult<int> execute(Store& store, std::string_view sql, const Args&... args) {
  auto stmt = store.prepare_cached(sql);
  if (!stmt) return std::unexpected(stmt.error());
  if (auto b = stmt->bind_all(args...); !b) return std::unexpected(b.error());
  return stmt->run();
}

// Maps the first row with `map(const Row&)`; no row is `no_rows_error()`.
template <class F, class... Args>
auto query_row(Store& store, std::string_view sql, F&& map, const Args&... args)
    -> DbResult<decltype(map(std::declval<const Row&>()))> {
  auto stmt = store.prepare_cached(sql);
  if (!stmt) return std::unexpected(stmt.error());
  if (auto b = stmt->bind_all(args...); !b) return std::unexpected(b.error());
  auto has_row = stmt->step();
  if (!has_row) return std::unexpected(has_row.error());
  if (!*has_row) return std::unexpected(no_rows_error());
  try {
    return map(stmt->row());
  } catch (...) {
    return std::unexpected(detail::column_error_from_current_exception());
  }
}

// Like query_row, but no row is an empty optional.
template <class F, class... Args>
auto query_optional(Store& store, std::string_view sql, F&& map, const Args&... args)
    -> DbResult<std::optional<decltype(map(std::declval<const Row&>()))>> {
  using T = decltype(map(std::declval<const Row&>()));
  auto row = query_row(store, sql, std::forward<F>(map), args...);
  if (row) return std::optional<T>(std::move(*row));
  if (row.error().is_no_rows()) return std::optional<T>();
  return std::unexpected(row.error());
}

// Maps every row; one row that fails to read fails the whole list.
template <class F, class... Args>
auto query_rows(Store& store, std::string_view sql, F&& map, const Args&... args)
    -> DbResult<std::vector<decltype(map(std::declval<const Row&>()))>> {
  using T = decltype(map(std::declval<const Row&>()));
  auto stmt = store.prepare_cached(sql);
  if (!stmt) return std::unexpected(stmt.error());
  if (auto b = stmt->bind_all(args...); !b) return std::unexpected(b.error());
  std::vector<T> out;
  for (;;) {
    auto has_row = stmt->step();
    if (!has_row) return std::unexpected(has_row.error());
    if (!*has_row) break;
    try {
      out.push_back(map(stmt->row()));
    } catch (...) {
      return std::unexpected(detail::column_error_from_current_exception());
    }
  }
  return out;
}

// Common single-value reads.
inline std::int64_t read_int64(const Row& r) { return r.int64(0); }
inline std::string read_text(const Row& r) { return r.text(0); }

}  // namespace vantu::store
