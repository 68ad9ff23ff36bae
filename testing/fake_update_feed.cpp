/*
 * Answers HTTPS requests from a table held in memory, and runs the minisign program for keys and
 * signatures. The constructor makes the certificates, binds a port and starts the serving thread;
 * the test then changes the answers while Impl::answer reads them on the server's threads. One
 * mutex guards the answers and the log of requests. The CA path and the port need no lock, being
 * set before the serving thread starts and only read after that.
 */
#include "testing/fake_update_feed.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <httplib.h>

#include "shared/base/base64.h"
#include "testing/test_tls.h"

namespace vantu::testing {

namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The shell started by std::system handles the callers' quotes and redirections. Their output goes
// to /dev/null, so the exception carries the command line instead.
void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

}  // namespace

struct FakeUpdateFeed::Impl {
  std::string ca_path;
  std::unique_ptr<httplib::SSLServer> http;
  std::thread serving;
  int port = 0;

  mutable std::mutex mutex;
  int feed_status = 204;
  std::string feed_body;
  std::map<std::string, std::pair<int, std::string>> files;
  std::chrono::milliseconds hold{0};
  std::vector<Request> requests;

  void answer(const httplib::Request& req, httplib::Response& res) {
    std::pair<int, std::string> reply{404, "no such file"};
    std::chrono::milliseconds delay{0};
    {
      std::lock_guard lock(mutex);
      Request seen{req.path, {}};
      for (const auto& [name, value] : req.headers) {
        std::string lower = name;
        for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // The map holds one value per name, so of a header sent twice the value met last stays.
        seen.headers[lower] = value;
      }
      // Logged before the hold below, so a test can find the request in requests() while its
      // answer is still being held back.
      requests.push_back(std::move(seen));
      if (req.path == "/releases/latest.json") {
        reply = {feed_status, feed_body};
      } else if (auto it = files.find(req.path); it != files.end()) {
        reply = it->second;
      }
      delay = hold;
    }
    // The lock is released by now; sleeping under it would block the other requests and the test's
    // own calls for the whole delay.
    if (delay.count() > 0) std::this_thread::sleep_for(delay);
    res.status = reply.first;
    // Only an empty 204 goes out without a content type; an empty body with status 200 still gets
    // one.
    if (!reply.second.empty() || reply.first != 204) res.set_content(reply.second, "application/octet-stream");
  }
};

FakeUpdateFeed::FakeUpdateFeed(const std::filesystem::path& dir) : impl_(std::make_unique<Impl>()) {
  TestTls tls = make_test_tls(dir, "127.0.0.1", "IP:127.0.0.1");
  impl_->ca_path = tls.ca_file;
  impl_->http = std::make_unique<httplib::SSLServer>(tls.cert_file.c_str(), tls.key_file.c_str());
  if (!impl_->http->is_valid()) throw std::runtime_error("the test TLS server did not start");
  impl_->http->Get(".*", [this](const httplib::Request& req, httplib::Response& res) { impl_->answer(req, res); });
  impl_->port = impl_->http->bind_to_any_port("127.0.0.1");
  // The port is bound already, so base_url() is right once the constructor returns. The wait below
  // lets the destructor's stop() find a running server; otherwise its join could wait forever.
  impl_->serving = std::thread([this] { impl_->http->listen_after_bind(); });
  while (!impl_->http->is_running()) std::this_thread::yield();
}

FakeUpdateFeed::~FakeUpdateFeed() {
  // stop() makes listen_after_bind return, which lets the join finish; the server is freed only
  // once its thread is done with it.
  impl_->http->stop();
  if (impl_->serving.joinable()) impl_->serving.join();
  impl_->http.reset();
}

std::string FakeUpdateFeed::base_url() const { return "https://127.0.0.1:" + std::to_string(impl_->port); }
std::string FakeUpdateFeed::feed_url() const { return base_url() + "/releases/latest.json"; }
std::string FakeUpdateFeed::ca_file() const { return impl_->ca_path; }

void FakeUpdateFeed::serve_feed(int status, std::string body) {
  std::lock_guard lock(impl_->mutex);
  impl_->feed_status = status;
  impl_->feed_body = std::move(body);
}

std::string FakeUpdateFeed::serve_file(const std::string& name, std::string bytes, int status) {
  std::lock_guard lock(impl_->mutex);
  impl_->files["/download/" + name] = {status, std::move(bytes)};
  // base_url() takes no lock, so calling it with this non-recursive mutex held cannot deadlock.
  return base_url() + "/download/" + name;
}

void FakeUpdateFeed::hold_answers(std::chrono::milliseconds delay) {
  std::lock_guard lock(impl_->mutex);
  impl_->hold = delay;
}

std::vector<FakeUpdateFeed::Request> FakeUpdateFeed::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

MinisignKey MinisignKey::make(const std::filesystem::path& dir, const std::string& name) {
  MinisignKey key{dir, dir / (name + ".pub"), dir / (name + ".key")};
  run("minisign -G -W -f -p '" + key.public_file.string() + "' -s '" + key.secret_file.string() + "' >/dev/null 2>&1");
  return key;
}

std::string MinisignKey::public_base64() const { return base64::encode(read_file(public_file)); }

// Every call overwrites the same two files in `dir`, so keys that share a folder must not sign at
// the same time.
std::string MinisignKey::sign(std::string_view bytes, bool legacy) const {
  auto message = dir / "signed.bin";
  auto signature = dir / "signed.bin.minisig";
  write_file(message, bytes);
  run(std::string("minisign -S ") + (legacy ? "-l " : "") + "-s '" + secret_file.string() + "' -m '" +
      message.string() + "' -x '" + signature.string() + "' -t 'vantu test release' >/dev/null 2>&1");
  return base64::encode(read_file(signature));
}

}  // namespace vantu::testing
