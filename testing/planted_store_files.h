// Something planted at one of the store's files (vantu.db, -wal, -shm,
// -journal), beside vantu.db or beside the target of a vantu.db linked to
// another disk: the one table every program that opens the store is run
// through.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vantu::testing {

// A uid that is not ours; only root can give a file to it.
inline constexpr uid_t kOtherUser = 54321;

enum class Planting { Fifo, Device, Link, Theirs };

struct StoreFileCase {
  std::string_view suffix;  // "", "-wal", "-shm" or "-journal"
  bool beside_target;       // vantu.db links to another disk; planted beside where it leads
  Planting planting;
};

// Every case this process can plant: a device and another user's file only
// as root. A link at vantu.db itself is the linked store, so only companions
// are planted as links.
std::vector<StoreFileCase> store_file_cases();
std::string case_name(const StoreFileCase& c);

struct PlantedStoreFile {
  std::filesystem::path db;       // vantu.db in the data folder
  std::filesystem::path planted;  // the planted file, as SQLite names it
  std::string why;                // what a refusal says of it
  bool fifo = false;
  std::filesystem::file_type type{};
  std::string held;  // what the planted file, or the file its link leads to, holds
  std::filesystem::path leads_to;
};

// Plants the case into `data_dir` (made here), `disk` standing for the other
// disk. A companion is planted beside a store that exists, with a project
// "Backend" in it (SQLite deletes a journal beside an empty store).
PlantedStoreFile plant_store_file(const StoreFileCase& c, const std::filesystem::path& data_dir,
                                  const std::filesystem::path& disk);

// "" when what was planted stands as it was planted, else what changed.
std::string left_as_planted(const PlantedStoreFile& planted);

// A store with the project "Backend" moved to `disk`, and vantu.db, -wal and
// -shm in `data_dir` each a link to its file there, as `ln -s disk/vantu.db* .`
// leaves them. Answers vantu.db where it now is.
std::filesystem::path move_store_and_link_back(const std::filesystem::path& data_dir,
                                               const std::filesystem::path& disk);

// A store at `db` whose project "Backend" is still only in its -wal, as a
// program killed mid-write leaves it: the store file given to `store_owner`,
// the -wal and -shm to `companion_owner` (only root can give files away).
void make_store_with_wal(const std::filesystem::path& db, uid_t store_owner, uid_t companion_owner);

}  // namespace vantu::testing
