// The update feed and its downloads on a loopback HTTPS server, for the
// updater's tests: the release JSON at /releases/latest.json and installers
// under /download/, behind a certificate signed by an authority made when the
// server starts (its certificate file is what the client trusts). Also the
// minisign keys and signatures of those tests, made with Debian's minisign.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vantu::testing {

class FakeUpdateFeed {
 public:
  struct Request {
    std::string path;
    std::map<std::string, std::string> headers;  // names in lower case
  };

  // Writes the authority's certificate into `dir`, then listens.
  explicit FakeUpdateFeed(const std::filesystem::path& dir);
  ~FakeUpdateFeed();
  FakeUpdateFeed(const FakeUpdateFeed&) = delete;
  FakeUpdateFeed& operator=(const FakeUpdateFeed&) = delete;

  // "https://127.0.0.1:<port>".
  std::string base_url() const;
  // base_url() + "/releases/latest.json".
  std::string feed_url() const;
  // The PEM file of the authority behind the server's certificate.
  std::string ca_file() const;

  // What every later request for the feed is answered (204 by default).
  void serve_feed(int status, std::string body);
  // Serves `bytes` at /download/<name> with `status`; the file's URL.
  std::string serve_file(const std::string& name, std::string bytes, int status = 200);
  // Every later answer is held back this long before anything is sent.
  void hold_answers(std::chrono::milliseconds delay);

  std::vector<Request> requests() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A minisign key pair without a password, in a folder of the test's.
struct MinisignKey {
  std::filesystem::path dir;
  std::filesystem::path public_file;
  std::filesystem::path secret_file;

  // Runs `minisign -G -W` in `dir` for a key named `name`.
  static MinisignKey make(const std::filesystem::path& dir, const std::string& name);
  // Base64 of the public-key file, as the updater's settings hold it.
  std::string public_base64() const;
  // Base64 of the signature file of `bytes` (prehashed unless `legacy`), as
  // the release JSON carries it.
  std::string sign(std::string_view bytes, bool legacy = false) const;
};

}  // namespace vantu::testing
