/*
 * Puts a FIFO, a device, a link or another user's file where the store or one of its companions
 * belongs, and later tells whether it was left alone. store_file_cases lists the combinations,
 * plant_store_file makes one on disk and records its type and content, and left_as_planted
 * compares the disk with that record. Two more builders make a store reached through links and a
 * store with a write-ahead log beside it. Failures checked by must or stop abort the test program,
 * so no case goes on with half a set-up.
 */
#include "testing/planted_store_files.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "core/compose/open.h"
#include "core/store/store.h"
#include "testing/temp_dir.h"

namespace vantu::testing {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void stop(const std::string& why) {
  std::fprintf(stderr, "cannot plant the store's files: %s\n", why.c_str());
  std::abort();
}

void must(bool done, const std::string& what) {
  if (!done) stop(what);
}

// lstat looks at a link itself, not at its target. The uid_t(-1) of a failed call differs from
// kOtherUser, so an unreadable entry never passes for the other user's.
uid_t owner_of(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? info.st_uid : uid_t(-1);
}

// A store with one project in it, closed (so its -wal and -shm are gone).
void make_store(const fs::path& db) {
  auto store = store::open(db.string());
  if (!store) stop(db.string() + ": " + store.error().message);
  auto added = store::execute(*store, "INSERT INTO projects (id, name, order_key) VALUES ('p1', 'Backend', 'a')");
  if (!added) stop(db.string() + ": " + added.error().message);
}

}  // namespace

// Root gets 30 cases: for each place, 3 at vantu.db itself (no link) and 4 at each of the three
// companions, so 15, twice. Without root it is 14: one FIFO at vantu.db, and a FIFO and a link at
// each companion, so 7, twice.
std::vector<StoreFileCase> store_file_cases() {
  const bool root = ::geteuid() == 0;
  std::vector<StoreFileCase> cases;
  for (bool beside_target : {false, true}) {
    // The cases keep views of these literals, which live as long as the program; a view of a
    // temporary string would dangle after the return.
    for (std::string_view suffix : {"", "-wal", "-shm", "-journal"}) {
      for (Planting planting : {Planting::Fifo, Planting::Device, Planting::Link, Planting::Theirs}) {
        if (planting == Planting::Link && suffix.empty()) continue;
        if ((planting == Planting::Device || planting == Planting::Theirs) && !root) continue;
        cases.push_back({suffix, beside_target, planting});
      }
    }
  }
  return cases;
}

std::string case_name(const StoreFileCase& c) {
  // Indexed by the value of Planting, so the order here must follow the enumerators.
  static constexpr const char* kPlanted[] = {"a FIFO", "a device like /dev/zero", "a link to someone else's file",
                                             "another user's file"};
  return std::string(kPlanted[static_cast<int>(c.planting)]) + " at vantu.db" + std::string(c.suffix) +
         (c.beside_target ? " beside the target of a linked vantu.db" : " beside vantu.db");
}

PlantedStoreFile plant_store_file(const StoreFileCase& c, const fs::path& data_dir, const fs::path& disk) {
  fs::create_directories(data_dir);
  fs::create_directories(disk);
  PlantedStoreFile planted;
  planted.db = data_dir / "vantu.db";
  const fs::path store = c.beside_target ? disk / "vantu.db" : planted.db;
  // The link may be made before its target exists. It stores the path as given, so a relative
  // `disk` would be looked up from `data_dir`.
  if (c.beside_target) must(::symlink(store.c_str(), planted.db.c_str()) == 0, "link " + planted.db.string());
  // The store exists for a companion, and for another user's store.
  if (!c.suffix.empty() || c.planting == Planting::Theirs) make_store(store);

  const fs::path file = store.string() + std::string(c.suffix);
  // Only the folder is resolved: the file does not exist yet, and a planted link must be named
  // itself, not by its target. For "-wal" beside the target this gives vantu.db-wal in the real
  // path of `disk`.
  planted.planted = fs::canonical(file.parent_path()) / file.filename();
  switch (c.planting) {
    case Planting::Fifo:
      must(::mkfifo(file.c_str(), 0600) == 0, "mkfifo " + file.string());
      planted.fifo = true;
      planted.why = "not a regular file";
      break;
    case Planting::Device:
      // Character device 1:5 is /dev/zero on Linux. Its `held` stays empty, as the FIFO's does,
      // which keeps left_as_planted from reading endless zeros or blocking on a pipe without a
      // writer.
      must(::mknod(file.c_str(), S_IFCHR | 0600, makedev(1, 5)) == 0, "mknod " + file.string());
      planted.why = "not a regular file";
      break;
    case Planting::Link: {
      planted.leads_to = disk.parent_path() / "someone-elses";
      std::ofstream(planted.leads_to) << "someone else's\n";
      // Set explicitly so that the umask has no say; left_as_planted expects exactly this mode.
      fs::permissions(planted.leads_to, fs::perms(0644));
      must(::symlink(planted.leads_to.c_str(), file.c_str()) == 0, "link " + file.string());
      planted.held = "someone else's\n";
      planted.why = "a symbolic link is in its place, which is neither followed nor changed";
      break;
    }
    case Planting::Theirs:
      // With an empty suffix the file is the real store made above, and only its mode and owner
      // change; a "-wal" companion is written here and holds "their-wal".
      if (!c.suffix.empty()) std::ofstream(file) << "their" << c.suffix << "\n";
      fs::permissions(file, fs::perms(0644));
      must(::lchown(file.c_str(), kOtherUser, kOtherUser) == 0, "chown " + file.string());
      planted.held = slurp(file);
      planted.why = "it belongs to another user, so it is neither used nor changed";
      break;
  }
  // symlink_status does not follow links, so a planted link is recorded as a link.
  planted.type = fs::symlink_status(file).type();
  return planted;
}

std::string left_as_planted(const PlantedStoreFile& planted) {
  const fs::path& file = planted.planted;
  // A deleted file is caught here too, since its type is then not_found. This check comes first so
  // that the content is read only from something still of the planted type.
  if (fs::symlink_status(file).type() != planted.type) return file.string() + " is no longer what was planted";
  const fs::path& holder = planted.leads_to.empty() ? file : planted.leads_to;
  if (!planted.held.empty() && slurp(holder) != planted.held) return holder.string() + " was changed";
  // Only Planting::Theirs leaves a regular file at the planted path, so the owner is checked for
  // that case alone.
  if (planted.type == fs::file_type::regular && owner_of(file) != kOtherUser) return file.string() + " changed hands";
  if (!planted.leads_to.empty() && fs::status(holder).permissions() != fs::perms(0644)) {
    return holder.string() + " changed its mode";
  }
  return "";
}

fs::path move_store_and_link_back(const fs::path& data_dir, const fs::path& disk) {
  fs::create_directories(data_dir);
  fs::create_directories(disk);
  const fs::path moved = disk / "vantu.db";
  make_store(moved);
  // A store closed cleanly has no -wal or -shm; the ones moved along are empty.
  for (const char* suffix : {"-wal", "-shm"}) std::ofstream(moved.string() + suffix).close();
  for (const char* suffix : {"", "-wal", "-shm"}) {
    const fs::path at = data_dir / ("vantu.db" + std::string(suffix));
    must(::symlink((moved.string() + suffix).c_str(), at.c_str()) == 0, "link " + at.string());
  }
  return moved;
}

void make_store_with_wal(const fs::path& db, uid_t store_owner, uid_t companion_owner) {
  fs::create_directories(db.parent_path());
  { auto made = store::open(db.string()); must(bool(made), "make " + db.string()); }
  {
    auto writer = store::open(db.string());
    must(bool(writer), "open " + db.string());
    // Without automatic checkpoints, a commit does not move the log into the store by itself, so
    // the -wal still holds the insert when it is copied.
    must(bool(writer->execute_batch("PRAGMA wal_autocheckpoint = 0; INSERT INTO projects (id, name, order_key) "
                                    "VALUES ('p1', 'Backend', 'a')")),
         "write " + db.string());
    // Taken while the writer is open, before its close empties them into the store.
    for (const char* suffix : {"-wal", "-shm"}) {
      fs::copy_file(db.string() + suffix, db.string() + suffix + ".kept");
    }
  }
  must(::lchown(db.c_str(), store_owner, store_owner) == 0, "chown " + db.string());
  for (const char* suffix : {"-wal", "-shm"}) {
    const std::string file = db.string() + suffix;
    // The copies get their real names only after the writer has closed, because that close removes
    // the -wal and -shm it was using.
    fs::rename(file + ".kept", file);
    must(::lchown(file.c_str(), companion_owner, companion_owner) == 0, "chown " + file);
  }
}

}  // namespace vantu::testing
