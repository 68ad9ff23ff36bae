/*
 * An exclusive flock decides which process runs for a data folder, and a unix socket beside the
 * lock file lets a later start ask the running one to show itself. claim() takes the lock: the
 * winner goes on to listen() and starts a thread that accepts connections, the loser goes to
 * tell_first() and gets false. The thread hands the callback to the main thread and never runs it
 * itself. The destructor shares the descriptors with that thread, so it wakes and joins it before
 * closing them. When the folder or lock file can't be used, claim() still returns true, so the
 * program starts unguarded.
 */
#include "app/platform/linux/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "app/base/logging.h"
#include "core/base/crypto.h"
#include "core/base/paths.h"

namespace vantu::platform::linux_desktop {
namespace {

constexpr std::string_view kShow = "show";

auto log() { return logging::logger(logging::kShellTarget); }

// A folder only we can enter: made 0700 when missing, else checked; the
// answer is why it is not.
std::error_code private_folder(const std::filesystem::path& dir) {
  ::mkdir(dir.c_str(), 0700);
  return paths::check_private_folder(dir);
}

// An empty XDG_RUNTIME_DIR counts as unset. The fallback carries the uid because the temporary
// folder is shared between users, and two of them must not meet on one name.
std::filesystem::path default_runtime_dir() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) return runtime;
  return std::filesystem::temp_directory_path() / ("vantu-runtime-" + std::to_string(::getuid()));
}

// SO_PEERCRED is filled in by the kernel, not by the peer, so the uid can't be claimed in a
// message. Both ends use this check: the listener before it reads, the second start before it
// writes.
bool peer_is_us(int fd) {
  struct ucred cred {};
  socklen_t len = sizeof cred;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid();
}

bool socket_address(const std::filesystem::path& path, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  const std::string& text = path.native();
  // The terminating NUL must fit too: with Linux's 108-byte sun_path, a path of 107 bytes is
  // accepted and one of 108 is refused. Cutting it short would name a different socket.
  if (text.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return true;
}

class Guard final : public SingleInstance {
 public:
  Guard(std::filesystem::path runtime_dir, std::string name, std::shared_ptr<MainThread> main_thread)
      : dir_(std::move(runtime_dir)), name_(std::move(name)), main_thread_(std::move(main_thread)) {}

  // The order matters: the thread polls both descriptors, so it is joined before they close. The
  // socket file goes while the lock is still held; released earlier, a new process could bind its
  // own socket and have it unlinked here.
  ~Guard() override {
    if (listener_.joinable()) {
      listener_.request_stop();
      // The thread sleeps in poll without a time limit, so the stop request alone would not wake
      // it. An eventfd takes exactly eight bytes per write.
      std::uint64_t one = 1;
      [[maybe_unused]] auto n = ::write(wake_fd_, &one, sizeof one);
      listener_.join();
    }
    if (listen_fd_ >= 0) {
      ::unlink(socket_path().c_str());
      ::close(listen_fd_);
    }
    if (wake_fd_ >= 0) ::close(wake_fd_);
    if (lock_fd_ >= 0) ::close(lock_fd_);
  }

  bool claim(std::function<void()> on_second_start) override {
    if (auto why = private_folder(dir_)) {
      log()->warn("single instance: {} is not a private folder ({}); not guarding", dir_.string(), why.message());
      return true;
    }
    // The lock belongs to the open file description, so without O_CLOEXEC a program started from
    // here would inherit it and keep the lock after this process ends.
    lock_fd_ = ::open((dir_ / (name_ + ".lock")).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock_fd_ < 0) {
      log()->warn("single instance: cannot open the lock file: {}", std::strerror(errno));
      return true;
    }
    if (::flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
      // EWOULDBLOCK means another process holds the lock. Other flock errors say nothing about a
      // second instance, so the program may run.
      if (errno != EWOULDBLOCK) return true;
      tell_first();
      return false;
    }
    listen(std::move(on_second_start));
    return true;
  }

 private:
  std::filesystem::path socket_path() const { return dir_ / (name_ + ".sock"); }

  // The first process may hold the lock a moment before it listens, so
  // connecting is tried a few times.
  void tell_first() {
    sockaddr_un address{};
    if (!socket_address(socket_path(), address)) return;
    // Connecting fails until the first process has bound and is listening. Fifty tries with 40 ms
    // between them give it about two seconds.
    for (int attempt = 0; attempt < 50; ++attempt) {
      int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (fd < 0) return;
      if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        if (peer_is_us(fd)) {
          [[maybe_unused]] auto n = ::write(fd, kShow.data(), kShow.size());
        }
        ::close(fd);
        return;
      }
      ::close(fd);
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    log()->warn("single instance: the running instance does not answer");
  }

  void listen(std::function<void()> on_second_start) {
    sockaddr_un address{};
    if (!socket_address(socket_path(), address)) return;
    ::unlink(socket_path().c_str());  // a stale socket of an ended run; we hold the lock
    // The descriptors go straight into the members, so after a failure below the destructor still
    // closes them. The lock stays held in that case and claim() still returns true.
    listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    wake_fd_ = ::eventfd(0, EFD_CLOEXEC);
    if (listen_fd_ < 0 || wake_fd_ < 0 ||
        ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listen_fd_, 8) != 0) {
      log()->warn("single instance: cannot listen: {}", std::strerror(errno));
      return;
    }
    listener_ = std::jthread([this, callback = std::move(on_second_start)](std::stop_token stop) {
      while (!stop.stop_requested()) {
        pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
          if (errno == EINTR) continue;
          return;
        }
        // The wake descriptor is looked at before accepting, so shutdown wins over a connection
        // that is already waiting.
        if (fds[1].revents != 0) return;
        int peer = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer < 0) continue;
        bool show = false;
        if (peer_is_us(peer)) {
          // The peer writes its word and closes; a silent peer is timed out.
          pollfd in{peer, POLLIN, 0};
          char buffer[16] = {};
          if (::poll(&in, 1, 2000) > 0) {
            auto n = ::read(peer, buffer, sizeof buffer);
            // The length is compared first, so a failed read (-1) or a closed peer (0) never
            // reaches the string_view. Four bytes "show" match; five bytes "shows" do not.
            show = n == static_cast<ssize_t>(kShow.size()) && std::string_view(buffer, n) == kShow;
          }
        }
        ::close(peer);
        // The callback is passed without being moved from, since later connections need it again.
        if (show && callback && main_thread_) main_thread_->post(callback);
      }
    });
  }

  std::filesystem::path dir_;
  std::string name_;
  std::shared_ptr<MainThread> main_thread_;
  // -1 means not opened; the destructor closes only descriptors that are 0 or above.
  int lock_fd_ = -1;
  int listen_fd_ = -1;
  int wake_fd_ = -1;
  std::jthread listener_;
};

}  // namespace

std::string single_instance_name(const std::filesystem::path& data_dir) {
  // Normalising makes "/a/./b" and "/a/b" give one name, but it is purely textual and follows no
  // symbolic links. The fixed length, 27 characters with ".sock", leaves room in the short socket
  // address.
  return "vantu-" + crypto::sha256_hex(data_dir.lexically_normal().native()).substr(0, 16);
}

std::shared_ptr<SingleInstance> make_single_instance(const std::filesystem::path& data_dir,
                                                     std::shared_ptr<MainThread> main_thread,
                                                     std::filesystem::path runtime_dir) {
  if (runtime_dir.empty()) runtime_dir = default_runtime_dir();
  return std::make_shared<Guard>(std::move(runtime_dir), single_instance_name(data_dir), std::move(main_thread));
}

}  // namespace vantu::platform::linux_desktop
