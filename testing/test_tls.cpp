/*
 * Makes an authority and a server certificate with OpenSSL, each with its own P-256 key, and
 * writes both certificates and the server's key as PEM. The authority comes first, because its
 * name, key identifier and private key go into the server's certificate. Its private key is not
 * written out and is freed on return. The unique_ptr aliases free keys and certificates when a
 * step throws.
 */
#include "testing/test_tls.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace vantu::testing {

namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;

Key new_key() {
  Key key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
  if (!key) throw std::runtime_error("test key");
  return key;
}

// The context names both certificates because some values are computed from them: "hash" from the
// subject's public key, "keyid" from the issuer's key identifier. X509_add_ext stores a copy, so
// the extension is freed here.
void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext == nullptr) throw std::runtime_error("test certificate extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A certificate for `key` named `name`, signed by `issuer_key`; the
// authority's own when `issuer` is null.
Cert make_cert(const std::string& name, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuer_key,
               const std::string& subject_alt_name, long serial) {
  Cert cert(X509_new(), &X509_free);
  // The field counts from zero, so 2 means X.509 version 3, the version that allows extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  // Starting an hour in the past tolerates small clock differences; the certificate ends a day
  // from now.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* subject = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(name.c_str()), -1,
                             -1, 0);
  // An authority is its own issuer, so its subject name must be filled in before it is copied as
  // the issuer name.
  X509* signer = issuer != nullptr ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  if (issuer == nullptr) {
    add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    add_extension(cert.get(), signer, NID_subject_key_identifier, "hash");
  } else {
    add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    add_extension(cert.get(), signer, NID_subject_alt_name, subject_alt_name.c_str());
    add_extension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    add_extension(cert.get(), signer, NID_authority_key_identifier, "keyid");
  }
  // Signing comes last, as the signature covers all the fields and extensions set above.
  if (X509_sign(cert.get(), issuer_key, EVP_sha256()) == 0) throw std::runtime_error("test certificate signature");
  return cert;
}

template <class Write>
void write_pem(const std::string& path, Write write) {
  FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) throw std::runtime_error("test certificate file " + path);
  // The result is kept until the file is closed, so a failed write does not leak the handle when
  // it throws.
  bool written = write(file) == 1;
  std::fclose(file);
  if (!written) throw std::runtime_error("test certificate file " + path);
}

}  // namespace

TestTls make_test_tls(const std::filesystem::path& dir, const std::string& server_name,
                      const std::string& subject_alt_name) {
  Key ca_key = new_key(), server_key = new_key();
  Cert ca = make_cert("Vantu test authority", ca_key.get(), nullptr, ca_key.get(), "", 1);
  // The serial differs from the authority's 1, as both certificates carry the same issuer name.
  Cert leaf = make_cert(server_name, server_key.get(), ca.get(), ca_key.get(), subject_alt_name, 2);
  TestTls tls{(dir / "test-ca.pem").string(), (dir / "server.pem").string(), (dir / "server.key").string()};
  write_pem(tls.ca_file, [&](FILE* f) { return PEM_write_X509(f, ca.get()); });
  write_pem(tls.cert_file, [&](FILE* f) { return PEM_write_X509(f, leaf.get()); });
  write_pem(tls.key_file,
            [&](FILE* f) { return PEM_write_PrivateKey(f, server_key.get(), nullptr, nullptr, 0, nullptr, nullptr); });
  return tls;
}

}  // namespace vantu::testing
