// TCP listeners and accepted connections on the loopback interface, for the
// one-shot redirect listeners of browser sign-ins. Plain POSIX sockets: the
// redirect wait must serve connections that queued before it started and
// write its answer byte for byte, which a server library would not allow.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace vantu::net {

// A socket descriptor with one owner; closed when dropped or reset.
class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept;
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  void reset();

 private:
  int fd_;
};

// One accepted connection; closed when dropped.
class TcpConnection {
 public:
  explicit TcpConnection(int fd) : fd_(fd) {}

  // The bytes up to and including the first line feed, or up to the end of
  // the stream, at most `max_bytes` of them, read within `budget` all told;
  // bytes after the line feed that arrived with it are dropped. A read that
  // fails or runs out of time ends the line with what arrived; an
  // interrupted read is retried. Never fails.
  std::string read_line(std::size_t max_bytes, std::chrono::milliseconds budget);
  // Writes all of `bytes`; false when the peer went away or the write
  // failed. Never raises SIGPIPE.
  bool write_all(std::string_view bytes);
  // Ends the answer and closes: the write side is shut, then what the peer
  // still sends is read and dropped for at most `linger`, so unread request
  // bytes cannot turn the close into a reset that loses the answer.
  void finish(std::chrono::milliseconds linger);

 private:
  UniqueFd fd_;
};

// A bound, listening TCP socket; closed when dropped.
class TcpListener {
 public:
  explicit TcpListener(int fd) : fd_(fd) {}

  // The port the operating system chose, or the system's error text.
  std::expected<std::uint16_t, std::string> port() const;
  // Makes accept() return at once when no connection is pending.
  std::expected<void, std::string> set_nonblocking();
  // The next pending connection (in blocking mode, whatever the listener's
  // mode); none when the listener is non-blocking and nothing is pending;
  // the system's error text for any other failure. Interrupts are retried.
  std::expected<std::optional<TcpConnection>, std::string> accept();

 private:
  UniqueFd fd_;
};

// A listener bound to the first address `address` ("host:port", such as
// "127.0.0.1:0") resolves to that accepts a bind and a listen; else the
// error text of the last attempt (or of the resolution).
std::expected<TcpListener, std::string> bind_loopback(std::string_view address);

}  // namespace vantu::net
