/*
 * Sits between SQLite and the default VFS. x_open sets up a File whose tail is the wrapped VFS's
 * own file object and picks the method table SQLite will call. The file methods forward to that
 * inner object; write, truncate and sync then pass their result to after, which reports successes
 * to the one global hook, while x_delete reports by itself. install_counting_vfs has to fill
 * g_base first, because the VFS methods forward through it.
 */
#include "testing/counting_vfs.h"

#include <sqlite3.h>

#include <cstring>
#include <utility>

namespace vantu::testing {

namespace counting_vfs {
namespace {

// Read without a lock on whichever thread does the file operation, so set it while no other thread
// is using SQLite.
FileOperationHook g_hook;
// Null until the first install, which makes it the mark for "already registered" too.
sqlite3_vfs* g_base = nullptr;

// Our file, with the default VFS's own file right behind it.
struct File {
  // Must stay the first member: SQLite only knows a sqlite3_file pointer, and of() casts that same
  // address back to File.
  sqlite3_file base;
  bool counted;
  const char* path;
  // this + 1 is the first byte after our struct. With 64-bit pointers File takes 24 bytes, so the
  // inner file starts at offset 24; szOsFile asks SQLite for room for both.
  sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

File* of(sqlite3_file* f) { return reinterpret_cast<File*>(f); }

// Runs when the real operation is done but SQLite has not yet seen its result, so a hook that ends
// the process here leaves this operation made and the next one not begun. Failed operations are
// not reported.
void after(File* f, int rc, std::string_view operation) {
  if (rc == SQLITE_OK && f->counted && g_hook) g_hook(operation, f->path ? f->path : "");
}

int x_close(sqlite3_file* f) { return of(f)->real()->pMethods->xClose(of(f)->real()); }
int x_read(sqlite3_file* f, void* out, int n, sqlite3_int64 at) {
  return of(f)->real()->pMethods->xRead(of(f)->real(), out, n, at);
}
int x_write(sqlite3_file* f, const void* in, int n, sqlite3_int64 at) {
  const int rc = of(f)->real()->pMethods->xWrite(of(f)->real(), in, n, at);
  after(of(f), rc, "write");
  return rc;
}
int x_truncate(sqlite3_file* f, sqlite3_int64 size) {
  const int rc = of(f)->real()->pMethods->xTruncate(of(f)->real(), size);
  after(of(f), rc, "truncate");
  return rc;
}
int x_sync(sqlite3_file* f, int flags) {
  const int rc = of(f)->real()->pMethods->xSync(of(f)->real(), flags);
  after(of(f), rc, "sync");
  return rc;
}
int x_file_size(sqlite3_file* f, sqlite3_int64* size) {
  return of(f)->real()->pMethods->xFileSize(of(f)->real(), size);
}
int x_lock(sqlite3_file* f, int level) { return of(f)->real()->pMethods->xLock(of(f)->real(), level); }
int x_unlock(sqlite3_file* f, int level) { return of(f)->real()->pMethods->xUnlock(of(f)->real(), level); }
int x_check_reserved_lock(sqlite3_file* f, int* out) {
  return of(f)->real()->pMethods->xCheckReservedLock(of(f)->real(), out);
}
int x_file_control(sqlite3_file* f, int op, void* arg) {
  return of(f)->real()->pMethods->xFileControl(of(f)->real(), op, arg);
}
int x_sector_size(sqlite3_file* f) { return of(f)->real()->pMethods->xSectorSize(of(f)->real()); }
int x_device_characteristics(sqlite3_file* f) {
  return of(f)->real()->pMethods->xDeviceCharacteristics(of(f)->real());
}
int x_shm_map(sqlite3_file* f, int page, int size, int extend, void volatile** out) {
  return of(f)->real()->pMethods->xShmMap(of(f)->real(), page, size, extend, out);
}
int x_shm_lock(sqlite3_file* f, int offset, int n, int flags) {
  return of(f)->real()->pMethods->xShmLock(of(f)->real(), offset, n, flags);
}
void x_shm_barrier(sqlite3_file* f) { of(f)->real()->pMethods->xShmBarrier(of(f)->real()); }
int x_shm_unmap(sqlite3_file* f, int delete_flag) {
  return of(f)->real()->pMethods->xShmUnmap(of(f)->real(), delete_flag);
}
int x_fetch(sqlite3_file* f, sqlite3_int64 at, int n, void** out) {
  return of(f)->real()->pMethods->xFetch(of(f)->real(), at, n, out);
}
int x_unfetch(sqlite3_file* f, sqlite3_int64 at, void* p) {
  return of(f)->real()->pMethods->xUnfetch(of(f)->real(), at, p);
}

// The default unix VFS gives every file version 3 methods; a file with
// fewer is passed through with our version lowered to match.
const sqlite3_io_methods kMethods[] = {
    {1, x_close, x_read, x_write, x_truncate, x_sync, x_file_size, x_lock, x_unlock, x_check_reserved_lock,
     x_file_control, x_sector_size, x_device_characteristics, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {2, x_close, x_read, x_write, x_truncate, x_sync, x_file_size, x_lock, x_unlock, x_check_reserved_lock,
     x_file_control, x_sector_size, x_device_characteristics, x_shm_map, x_shm_lock, x_shm_barrier, x_shm_unmap,
     nullptr, nullptr},
    {3, x_close, x_read, x_write, x_truncate, x_sync, x_file_size, x_lock, x_unlock, x_check_reserved_lock,
     x_file_control, x_sector_size, x_device_characteristics, x_shm_map, x_shm_lock, x_shm_barrier, x_shm_unmap,
     x_fetch, x_unfetch},
};

int x_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* out_flags) {
  File* file = of(f);
  // SQLite calls xClose only on a file whose methods are set, so null means there is nothing to
  // close if the open fails.
  file->base.pMethods = nullptr;
  // Temporary databases and their journals carry other flags, so their writes go through
  // unreported.
  file->counted = (flags & (SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_WAL | SQLITE_OPEN_MAIN_JOURNAL)) != 0;
  file->path = name;  // SQLite keeps the name alive as long as the file is open
  const int rc = g_base->xOpen(g_base, name, file->real(), flags, out_flags);
  if (rc != SQLITE_OK || file->real()->pMethods == nullptr) return rc;
  const int version = file->real()->pMethods->iVersion;
  // Version 2 picks index 1, a version of 5 is capped to 3 and picks index 2, and 0 is raised to 1
  // and picks index 0. SQLite therefore never calls a shared-memory or fetch method the inner file
  // lacks.
  file->base.pMethods = &kMethods[(version >= 3 ? 3 : version < 1 ? 1 : version) - 1];
  return rc;
}

// There is no File here to hold a counted flag, so a successful delete of any file is reported,
// whatever its kind.
int x_delete(sqlite3_vfs*, const char* name, int sync_dir) {
  const int rc = g_base->xDelete(g_base, name, sync_dir);
  if (rc == SQLITE_OK && g_hook) g_hook("delete", name);
  return rc;
}

// These forwarders hand over g_base in place of their own first argument, as the wrapped functions
// expect their own VFS object.
int x_access(sqlite3_vfs*, const char* name, int flags, int* out) { return g_base->xAccess(g_base, name, flags, out); }
int x_full_pathname(sqlite3_vfs*, const char* name, int n, char* out) {
  return g_base->xFullPathname(g_base, name, n, out);
}
void* x_dl_open(sqlite3_vfs*, const char* name) { return g_base->xDlOpen(g_base, name); }
void x_dl_error(sqlite3_vfs*, int n, char* out) { g_base->xDlError(g_base, n, out); }
void (*x_dl_sym(sqlite3_vfs*, void* handle, const char* symbol))(void) { return g_base->xDlSym(g_base, handle, symbol); }
void x_dl_close(sqlite3_vfs*, void* handle) { g_base->xDlClose(g_base, handle); }
int x_randomness(sqlite3_vfs*, int n, char* out) { return g_base->xRandomness(g_base, n, out); }
int x_sleep(sqlite3_vfs*, int micros) { return g_base->xSleep(g_base, micros); }
int x_current_time(sqlite3_vfs*, double* out) { return g_base->xCurrentTime(g_base, out); }
int x_get_last_error(sqlite3_vfs*, int n, char* out) { return g_base->xGetLastError(g_base, n, out); }
int x_current_time_int64(sqlite3_vfs*, sqlite3_int64* out) { return g_base->xCurrentTimeInt64(g_base, out); }

// SQLite keeps a pointer to this after registration, so it must live as long as the process.
sqlite3_vfs g_vfs;

}  // namespace
}  // namespace counting_vfs

void install_counting_vfs(FileOperationHook hook) {
  using namespace counting_vfs;
  g_hook = std::move(hook);
  if (g_base != nullptr) return;
  sqlite3_initialize();
  // Looked up before ours is registered as the default; afterwards the same call would return
  // g_vfs and it would forward to itself.
  g_base = sqlite3_vfs_find(nullptr);
  std::memset(&g_vfs, 0, sizeof g_vfs);
  g_vfs.iVersion = 2;
  g_vfs.szOsFile = static_cast<int>(sizeof(File)) + g_base->szOsFile;
  g_vfs.mxPathname = g_base->mxPathname;
  g_vfs.zName = "vantu-counting";
  g_vfs.xOpen = x_open;
  g_vfs.xDelete = x_delete;
  g_vfs.xAccess = x_access;
  g_vfs.xFullPathname = x_full_pathname;
  g_vfs.xDlOpen = x_dl_open;
  g_vfs.xDlError = x_dl_error;
  g_vfs.xDlSym = x_dl_sym;
  g_vfs.xDlClose = x_dl_close;
  g_vfs.xRandomness = x_randomness;
  g_vfs.xSleep = x_sleep;
  g_vfs.xCurrentTime = x_current_time;
  g_vfs.xGetLastError = x_get_last_error;
  g_vfs.xCurrentTimeInt64 = x_current_time_int64;
  sqlite3_vfs_register(&g_vfs, 1);
}

}  // namespace vantu::testing
