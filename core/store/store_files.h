// The store's own files as SQLite will open them: vantu.db and its -wal,
// -shm and -journal. SQLite opens these itself, so they never pass through
// the one reader or writer of core/base/paths; every program that opens a
// store judges them here first, before SQLite touches any of them.
#pragma once

#include <array>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantu::store {

inline constexpr std::array<std::string_view, 3> kCompanionSuffixes = {"-wal", "-shm", "-journal"};

// Whose the store's files must be. At the programs' own path every one of
// them must be the user's. A store the user named is used whoever owns it
// (one bind-mounted into a container may show another owner), and there a
// companion must be the user's or have the store file's owner: SQLite makes
// a -wal and -shm as whoever opens the store.
enum class StoreOwner { User, AsStoreFile };

// Where SQLite opens the store's files.
struct StoreFiles {
  // The store file itself: the name with every link on its way resolved as
  // SQLite resolves it, from the working directory when relative.
  std::filesystem::path store;
  // -wal, -shm and -journal beside `store`: SQLite names them from the
  // resolved store, so companions beside a linked name are never opened.
  std::vector<std::filesystem::path> companions;
  // Set when the name given is itself a symbolic link: `store` is where it leads.
  bool linked = false;
};

// Judges the files SQLite will open for the database `name`: each must be
// missing or a regular file, no companion a symbolic link, each owned as
// `owner` says. Nothing is opened or changed. The refusal names the file
// and why ("<file>: <why>"). An empty name, ":memory:" and a "file:" URI
// name no file here and are left to SQLite: the answer then holds no file.
std::expected<StoreFiles, std::string> judge_store_files(std::string_view name, StoreOwner owner);

// The name, with every link resolved as SQLite's unix VFS resolves a
// database name: component by component from the working directory, each
// link followed (at most 100), ".." taking back the last component, and a
// missing component kept as it is.
std::expected<std::filesystem::path, std::string> resolve_as_sqlite(std::string_view name);

}  // namespace vantu::store
