#include "testing/fake_crash_receiver.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>

#include "testing/temp_dir.h"

namespace vantu::testing {

namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;

Key new_key() { return Key(EVP_EC_gen("P-256"), &EVP_PKEY_free); }

void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext == nullptr) throw std::runtime_error("test certificate extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A certificate for `name` with `key`, signed by `issuer_key` (itself when
// there is no issuer certificate).
Cert make_cert(const std::string& name, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuer_key, bool ca, long serial) {
  Cert cert(X509_new(), &X509_free);
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* subject = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(name.c_str()), -1,
                             -1, 0);
  X509* signer = issuer != nullptr ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  if (ca) {
    add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    add_extension(cert.get(), signer, NID_subject_alt_name, ("DNS:" + name).c_str());
  }
  add_extension(cert.get(), signer, NID_subject_key_identifier, "hash");
  if (X509_sign(cert.get(), issuer_key, EVP_sha256()) == 0) throw std::runtime_error("test certificate signature");
  return cert;
}

template <class Write>
void write_pem(const std::string& path, Write write) {
  FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) throw std::runtime_error("test certificate file");
  write(file);
  std::fclose(file);
}

// What follows the envelope's header and item-header lines.
json::Value event_of(const std::string& body) {
  const auto first = body.find('\n');
  if (first == std::string::npos) return nullptr;
  const auto second = body.find('\n', first + 1);
  if (second == std::string::npos) return nullptr;
  auto item = json::parse(std::string_view(body).substr(first + 1, second - first - 1));
  if (!item || item->value("type", "") != "event") return nullptr;
  auto end = body.find('\n', second + 1);
  auto event = json::parse(std::string_view(body).substr(second + 1, end == std::string::npos ? std::string::npos
                                                                                              : end - second - 1));
  return event ? *event : json::Value(nullptr);
}

}  // namespace

struct FakeCrashReceiver::Impl {
  std::string host;
  TempDir dir;
  std::unique_ptr<httplib::SSLServer> server;
  std::thread serving;
  int port = 0;
  mutable std::mutex mutex;
  mutable std::condition_variable arrived;
  std::vector<Envelope> envelopes;
};

FakeCrashReceiver::FakeCrashReceiver(std::string host) : impl_(std::make_unique<Impl>()) {
  impl_->host = std::move(host);
  Key ca_key = new_key(), server_key = new_key();
  Cert ca = make_cert("Vantu test CA", ca_key.get(), nullptr, ca_key.get(), true, 1);
  Cert leaf = make_cert(impl_->host, server_key.get(), ca.get(), ca_key.get(), false, 2);
  const std::string ca_path = impl_->dir.file("ca.pem"), cert_path = impl_->dir.file("server.pem"),
                    key_path = impl_->dir.file("server.key");
  write_pem(ca_path, [&](FILE* f) { PEM_write_X509(f, ca.get()); });
  write_pem(cert_path, [&](FILE* f) { PEM_write_X509(f, leaf.get()); });
  write_pem(key_path, [&](FILE* f) { PEM_write_PrivateKey(f, server_key.get(), nullptr, nullptr, 0, nullptr, nullptr); });

  impl_->server = std::make_unique<httplib::SSLServer>(cert_path.c_str(), key_path.c_str());
  impl_->server->Post(R"(/api/(\d+)/envelope/)", [impl = impl_.get()](const httplib::Request& req, httplib::Response& res) {
    Envelope envelope{req.path, req.get_header_value("X-Sentry-Auth"), req.body, event_of(req.body)};
    {
      std::lock_guard lock(impl->mutex);
      impl->envelopes.push_back(std::move(envelope));
    }
    impl->arrived.notify_all();
    res.set_content(R"({"id":"ok"})", "application/json");
  });
  impl_->port = impl_->server->bind_to_any_port("127.0.0.1");
  impl_->serving = std::thread([impl = impl_.get()] { impl->server->listen_after_bind(); });
  while (!impl_->server->is_running()) std::this_thread::yield();
}

FakeCrashReceiver::~FakeCrashReceiver() {
  impl_->server->stop();
  if (impl_->serving.joinable()) impl_->serving.join();
}

int FakeCrashReceiver::port() const { return impl_->port; }
std::string FakeCrashReceiver::ca_file() const { return impl_->dir.file("ca.pem"); }
std::string FakeCrashReceiver::connect_to() const { return fmt::format("{}:443:127.0.0.1:{}", impl_->host, impl_->port); }

std::vector<FakeCrashReceiver::Envelope> FakeCrashReceiver::envelopes() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->envelopes;
}

bool FakeCrashReceiver::wait_for(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->arrived.wait_for(lock, timeout, [&] { return impl_->envelopes.size() >= count; });
}

}  // namespace vantu::testing
