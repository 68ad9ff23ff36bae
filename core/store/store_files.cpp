#include "core/store/store_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include "core/base/paths.h"

namespace vantu::store {

namespace fs = std::filesystem;

namespace {

// SQLite's own bound on the links it follows in one name.
constexpr int kMaxLinks = 100;

std::string system_error_text(int error) { return std::error_code(error, std::generic_category()).message(); }

// Builds the resolved name as SQLite does: "/a/b" with no trailing slash,
// the root being the empty text.
struct Resolver {
  std::string out;
  int links = 0;
  std::optional<std::string> error;

  void append_all(std::string_view path) {
    std::size_t start = 0;
    while (start <= path.size() && !error) {
      std::size_t end = path.find('/', start);
      if (end == std::string_view::npos) end = path.size();
      if (end > start) append_one(path.substr(start, end - start));
      start = end + 1;
    }
  }

  void append_one(std::string_view name) {
    if (name == ".") return;
    if (name == "..") {
      // Lexical on what is resolved so far, which holds no link.
      const std::size_t slash = out.rfind('/');
      out.resize(slash == std::string::npos ? 0 : slash);
      return;
    }
    out += '/';
    out += name;
    struct stat info {};
    if (::lstat(out.c_str(), &info) != 0) {
      if (errno != ENOENT) error = out + ": " + system_error_text(errno);
      return;
    }
    if (!S_ISLNK(info.st_mode)) return;
    if (++links > kMaxLinks) {
      error = out + ": " + system_error_text(ELOOP);
      return;
    }
    std::string target(4096, '\0');
    const ssize_t got = ::readlink(out.c_str(), target.data(), target.size());
    if (got <= 0 || static_cast<std::size_t>(got) >= target.size()) {
      error = out + ": " + system_error_text(got < 0 ? errno : ENAMETOOLONG);
      return;
    }
    target.resize(static_cast<std::size_t>(got));
    if (target.front() == '/') {
      out.clear();
    } else {
      out.resize(out.size() - name.size() - 1);
    }
    append_all(target);
  }
};

}  // namespace

std::expected<fs::path, std::string> resolve_as_sqlite(std::string_view name) {
  Resolver resolver;
  if (!name.starts_with('/')) {
    std::error_code ec;
    const fs::path cwd = fs::current_path(ec);
    if (ec) return std::unexpected(std::string(name) + ": " + ec.message());
    resolver.append_all(cwd.native());
  }
  resolver.append_all(name);
  if (resolver.error) return std::unexpected(std::move(*resolver.error));
  return resolver.out.empty() ? fs::path("/") : fs::path(resolver.out);
}

std::expected<StoreFiles, std::string> judge_store_files(std::string_view name, StoreOwner owner) {
  // Names SQLite does not take as a file name of its own; a NUL in the name
  // fails the open itself.
  if (name.empty() || name == ":memory:" || name.starts_with("file:") || name.find('\0') != std::string_view::npos) {
    return StoreFiles{};
  }
  auto refused = [](const fs::path& file, const std::string& why) {
    return std::unexpected(file.string() + ": " + why);
  };

  StoreFiles files;
  const std::string given(name);
  struct stat info {};
  files.linked = ::lstat(given.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
  auto resolved = resolve_as_sqlite(name);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  files.store = std::move(*resolved);

  const uid_t user = ::geteuid();
  std::optional<uid_t> store_owner;
  if (::lstat(files.store.c_str(), &info) == 0) {
    if (!S_ISREG(info.st_mode)) return refused(files.store, paths::not_regular_file().message());
    if (owner == StoreOwner::User && info.st_uid != user) return refused(files.store, paths::not_ours().message());
    store_owner = info.st_uid;
  } else if (errno != ENOENT) {
    return refused(files.store, system_error_text(errno));
  }

  // Companions of a store not there yet would be SQLite's to make, as the
  // user. Beside a named store SQLite makes them as whoever opens it (root
  // gives them the store file's owner), so the user's own are as much the
  // store's as its owner's are.
  auto companion_owner_fits = [&](uid_t companion) {
    if (companion == user) return true;
    return owner == StoreOwner::AsStoreFile && store_owner && companion == *store_owner;
  };
  for (std::string_view suffix : kCompanionSuffixes) {
    const fs::path file = files.store.string() + std::string(suffix);
    files.companions.push_back(file);
    if (::lstat(file.c_str(), &info) != 0) {
      if (errno == ENOENT) continue;
      return refused(file, system_error_text(errno));
    }
    // SQLite would open what a link there leads to: nothing of the store's.
    if (S_ISLNK(info.st_mode)) return refused(file, paths::link_in_place().message());
    // A FIFO would hold SQLite's open for good, a device feed it anything.
    if (!S_ISREG(info.st_mode)) return refused(file, paths::not_regular_file().message());
    // Another user's journal would be rolled back into the store.
    if (!companion_owner_fits(info.st_uid)) {
      if (owner == StoreOwner::User) return refused(file, paths::not_ours().message());
      return refused(file, "it belongs to another user than " + files.store.string() +
                               " does, so it is neither used nor changed");
    }
  }
  return files;
}

}  // namespace vantu::store
