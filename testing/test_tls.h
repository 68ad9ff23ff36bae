// A certificate authority made at test time and a server certificate it
// signed, so TLS fakes on 127.0.0.1 can be trusted through a CA file the
// client under test is given, never through the system store.
#pragma once

#include <filesystem>
#include <string>

namespace vantu::testing {

struct TestTls {
  std::string ca_file;    // the authority's certificate, for the client
  std::string cert_file;  // the server's certificate and key, for httplib::SSLServer
  std::string key_file;
};

// Writes the three PEM files into `dir`. `subject_alt_name` names what the
// client connects to: "DNS:crash.test" or "IP:127.0.0.1". Throws on failure.
TestTls make_test_tls(const std::filesystem::path& dir, const std::string& server_name,
                      const std::string& subject_alt_name);

}  // namespace vantu::testing
