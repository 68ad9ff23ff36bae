/*
 * Opens a listening TCP socket, accepts connections and exchanges bytes over them with plain POSIX
 * calls. bind_loopback yields a TcpListener, whose accept yields TcpConnection objects to read
 * from, write to and finish. Each of these holds its descriptor in a UniqueFd, so ownership moves
 * with the object. Listener errors come back as text, while a read that fails simply ends with
 * what it has.
 */
#include "app/net/loopback.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace vantu::net {

namespace {

std::string errno_text(int error) { return std::strerror(error); }

// Accepted sockets may inherit the listener's non-blocking mode on some
// systems; reads below pace themselves with poll, so blocking is wanted.
void make_blocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL, 0);
  // Clears just the one flag, keeping the others; if the flags cannot be read, the socket stays as
  // it is.
  if (flags >= 0 && (flags & O_NONBLOCK)) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

}  // namespace

// The source is left holding -1, which reset skips, so its destructor closes nothing.
UniqueFd::UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  // Without this check, a self-move would close the descriptor the object is meant to keep.
  if (this != &other) {
    reset();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void UniqueFd::reset() {
  if (fd_ >= 0) ::close(fd_);
  // Forgetting the number makes a second reset harmless; the system may already have given it to
  // another socket.
  fd_ = -1;
}

std::string TcpConnection::read_line(std::size_t max_bytes, std::chrono::milliseconds budget) {
  using Clock = std::chrono::steady_clock;
  // One deadline covers the whole line, so a peer sending a byte at a time cannot stretch the
  // budget.
  const auto until = Clock::now() + budget;
  std::string line;
  char chunk[1024];
  while (line.size() < max_bytes) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    // Also keeps a negative value from poll, which would take it as no time limit. Less than a
    // millisecond left rounds down to zero and ends the read.
    if (left.count() <= 0) break;
    pollfd p{fd_.get(), POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    // Never asks for more than the line may still hold: with a limit of 1500 and 1024 bytes read,
    // the next call takes at most 476.
    ssize_t got = ::recv(fd_.get(), chunk, std::min(sizeof chunk, max_bytes - line.size()), 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    std::string_view piece(chunk, static_cast<std::size_t>(got));
    if (auto feed = piece.find('\n'); feed != std::string_view::npos) {
      // The rest of the piece has already left the socket, so a later call cannot see it: "ab\ncd"
      // gives "ab\n" and "cd" is gone.
      line.append(piece.substr(0, feed + 1));
      break;
    }
    line.append(piece);
  }
  return line;
}

void TcpConnection::finish(std::chrono::milliseconds linger) {
  // A connection already finished or moved from has no descriptor, so the call does nothing.
  if (fd_.get() < 0) return;
  ::shutdown(fd_.get(), SHUT_WR);
  using Clock = std::chrono::steady_clock;
  const auto until = Clock::now() + linger;
  char sink[1024];
  // The size bound of 65536 bytes stops a peer that sends fast, as the deadline stops a slow one.
  // The last read may pass it by up to 1023 bytes.
  for (std::size_t drained = 0; drained < (64u << 10);) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd_.get(), POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    ssize_t got = ::recv(fd_.get(), sink, sizeof sink, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    drained += static_cast<std::size_t>(got);
  }
  fd_.reset();
}

bool TcpConnection::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t sent = ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    // A send may take only part of the bytes; if 4 of 10 went out, the next round offers the other
    // 6.
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

std::expected<std::uint16_t, std::string> TcpListener::port() const {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return std::unexpected(errno_text(errno));
  }
  // The port is stored in network byte order; unconverted, 8080 would read as 36895 on a
  // little-endian machine.
  if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
  if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
  return std::unexpected(std::string("the listener has no internet address"));
}

std::expected<void, std::string> TcpListener::set_nonblocking() {
  int flags = ::fcntl(fd_.get(), F_GETFL, 0);
  if (flags < 0 || ::fcntl(fd_.get(), F_SETFL, flags | O_NONBLOCK) != 0) return std::unexpected(errno_text(errno));
  return {};
}

std::expected<std::optional<TcpConnection>, std::string> TcpListener::accept() {
  for (;;) {
    // Setting close-on-exec within the call leaves no moment in which a process started by another
    // thread could inherit the socket.
    int fd = ::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
      make_blocking(fd);
      return std::optional<TcpConnection>(TcpConnection(fd));
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return std::optional<TcpConnection>();
    return std::unexpected(errno_text(errno));
  }
}

std::expected<TcpListener, std::string> bind_loopback(std::string_view address) {
  // The last colon is the separator because an IPv6 host has colons of its own: "[::1]:0" splits
  // into "[::1]" and "0", and the brackets are then stripped for getaddrinfo.
  auto colon = address.rfind(':');
  if (colon == std::string_view::npos) return std::unexpected(std::string("invalid socket address"));
  std::string host(address.substr(0, colon));
  std::string port(address.substr(colon + 1));
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);

  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  // The port must be digits; a service name such as "http" fails to resolve.
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found); rc != 0) {
    return std::unexpected(std::string(::gai_strerror(rc)));
  }
  std::string last_error = "no address to bind";
  for (addrinfo* a = found; a; a = a->ai_next) {
    int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      last_error = errno_text(errno);
      continue;
    }
    if (::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, SOMAXCONN) == 0) {
      ::freeaddrinfo(found);
      return TcpListener(fd);
    }
    // Saved before close, which may overwrite errno.
    last_error = errno_text(errno);
    ::close(fd);
  }
  ::freeaddrinfo(found);
  return std::unexpected(last_error);
}

}  // namespace vantu::net
