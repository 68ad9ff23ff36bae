#include "testing/fake_update_feed.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "shared/base/base64.h"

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

void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext == nullptr) throw std::runtime_error("bad certificate extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A certificate for `key` named `cn`, signed by `issuer_key` (itself when
// `issuer` is null).
X509* make_certificate(EVP_PKEY* key, const char* cn, X509* issuer, EVP_PKEY* issuer_key, long serial) {
  X509* cert = X509_new();
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
  X509_set_issuer_name(cert, issuer != nullptr ? X509_get_subject_name(issuer) : name);
  X509* signer = issuer != nullptr ? issuer : cert;
  if (issuer == nullptr) {
    add_extension(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    add_extension(cert, signer, NID_subject_key_identifier, "hash");
  } else {
    add_extension(cert, signer, NID_basic_constraints, "critical,CA:FALSE");
    add_extension(cert, signer, NID_subject_alt_name, "IP:127.0.0.1");
    add_extension(cert, signer, NID_ext_key_usage, "serverAuth");
    add_extension(cert, signer, NID_authority_key_identifier, "keyid");
  }
  X509_sign(cert, issuer_key, EVP_sha256());
  return cert;
}

}  // namespace

struct FakeUpdateFeed::Impl {
  EVP_PKEY* ca_key = nullptr;
  X509* ca_cert = nullptr;
  EVP_PKEY* server_key = nullptr;
  X509* server_cert = nullptr;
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
        seen.headers[lower] = value;
      }
      requests.push_back(std::move(seen));
      if (req.path == "/releases/latest.json") {
        reply = {feed_status, feed_body};
      } else if (auto it = files.find(req.path); it != files.end()) {
        reply = it->second;
      }
      delay = hold;
    }
    if (delay.count() > 0) std::this_thread::sleep_for(delay);
    res.status = reply.first;
    if (!reply.second.empty() || reply.first != 204) res.set_content(reply.second, "application/octet-stream");
  }
};

FakeUpdateFeed::FakeUpdateFeed(const std::filesystem::path& dir) : impl_(std::make_unique<Impl>()) {
  impl_->ca_key = EVP_EC_gen("P-256");
  impl_->server_key = EVP_EC_gen("P-256");
  if (impl_->ca_key == nullptr || impl_->server_key == nullptr) throw std::runtime_error("no test keys");
  impl_->ca_cert = make_certificate(impl_->ca_key, "Vantu test authority", nullptr, impl_->ca_key, 1);
  impl_->server_cert = make_certificate(impl_->server_key, "127.0.0.1", impl_->ca_cert, impl_->ca_key, 2);
  impl_->ca_path = (dir / "test-ca.pem").string();
  FILE* out = std::fopen(impl_->ca_path.c_str(), "w");
  if (out == nullptr) throw std::runtime_error("cannot write the test authority");
  PEM_write_X509(out, impl_->ca_cert);
  std::fclose(out);

  impl_->http = std::make_unique<httplib::SSLServer>(impl_->server_cert, impl_->server_key);
  if (!impl_->http->is_valid()) throw std::runtime_error("the test TLS server did not start");
  impl_->http->Get(".*", [this](const httplib::Request& req, httplib::Response& res) { impl_->answer(req, res); });
  impl_->port = impl_->http->bind_to_any_port("127.0.0.1");
  impl_->serving = std::thread([this] { impl_->http->listen_after_bind(); });
  while (!impl_->http->is_running()) std::this_thread::yield();
}

FakeUpdateFeed::~FakeUpdateFeed() {
  impl_->http->stop();
  if (impl_->serving.joinable()) impl_->serving.join();
  impl_->http.reset();
  X509_free(impl_->server_cert);
  X509_free(impl_->ca_cert);
  EVP_PKEY_free(impl_->server_key);
  EVP_PKEY_free(impl_->ca_key);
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

std::string MinisignKey::sign(std::string_view bytes, bool legacy) const {
  auto message = dir / "signed.bin";
  auto signature = dir / "signed.bin.minisig";
  write_file(message, bytes);
  run(std::string("minisign -S ") + (legacy ? "-l " : "") + "-s '" + secret_file.string() + "' -m '" +
      message.string() + "' -x '" + signature.string() + "' -t 'vantu test release' >/dev/null 2>&1");
  return base64::encode(read_file(signature));
}

}  // namespace vantu::testing
