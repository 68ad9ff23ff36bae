#include "app/base/config.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "app/base/logging.h"
#include "shared/base/unicode.h"

namespace vantu::lib {
namespace {

// {name, value} of every deployment value, written by the build from its
// cache variables (app/CMakeLists.txt).
constexpr std::pair<std::string_view, std::string_view> kBuiltinValues[] = {
#include "build_config.inc"
};

// Values tests stand in for the build's, by name.
struct BuiltinStandIns {
  std::mutex mutex;
  std::map<std::string, std::string, std::less<>> values;
};

// Never destroyed: a thread still reading configuration while the process
// ends must not meet a dead mutex.
BuiltinStandIns& stand_ins() {
  static auto* instance = new BuiltinStandIns;
  return *instance;
}

// A build value trimmed; none when the build has none.
std::optional<std::string> trimmed_builtin(std::string_view name) {
  std::string value = builtin_config_value(name);
  std::string_view trimmed = unicode::trim(value);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

constexpr std::string_view kVantuPrefix = "VANTU_";
constexpr std::string_view kLegacyPrefix = "QSTRAND_";

// A variable counts when it is set, valid UTF-8 and not blank.
std::optional<std::string> env_value(const std::string& name) {
  const char* raw = std::getenv(name.c_str());
  if (!raw) return std::nullopt;
  std::string_view value(raw);
  if (!unicode::is_valid_utf8(value) || unicode::trim(value).empty()) return std::nullopt;
  return std::string(value);
}

// Given: present and not blank.
bool is_given(const std::optional<std::string>& value) { return value && !unicode::trim(*value).empty(); }

}  // namespace

std::optional<std::string> read_filled_config_var(std::string_view name) {
  auto value = read_config_var(name);
  if (!value) return std::nullopt;
  std::string_view trimmed = unicode::trim(*value);
  if (trimmed.empty() || trimmed.find("{{") != std::string_view::npos) return std::nullopt;
  return std::string(trimmed);
}

std::string builtin_config_value(std::string_view name) {
  {
    auto& shared = stand_ins();
    std::lock_guard lock(shared.mutex);
    if (auto it = shared.values.find(name); it != shared.values.end()) return it->second;
  }
  for (const auto& [key, value] : kBuiltinValues) {
    if (key == name) return std::string(value);
  }
  return {};
}

std::optional<std::string> replace_builtin_config_value(std::string_view name, std::optional<std::string> value) {
  auto& shared = stand_ins();
  std::lock_guard lock(shared.mutex);
  std::optional<std::string> previous;
  if (auto it = shared.values.find(name); it != shared.values.end()) {
    previous = std::move(it->second);
    shared.values.erase(it);
  }
  if (value) shared.values.emplace(std::string(name), std::move(*value));
  return previous;
}

std::optional<std::string> read_config_var(std::string_view name) {
  if (auto value = env_value(std::string(name))) return value;
  if (name.starts_with(kVantuPrefix)) {
    std::string legacy = std::string(kLegacyPrefix) + std::string(name.substr(kVantuPrefix.size()));
    if (auto value = env_value(legacy)) return value;
  }
  return trimmed_builtin(name);
}

// Where task content and the sign-in token go by default is the build's
// choice alone: no variable of the environment can move it.
std::optional<std::string> builtin_sync_url() { return trimmed_builtin("VANTU_BUILTIN_SYNC_URL"); }

std::optional<std::string> web_site_url() { return trimmed_builtin("VANTU_WEB_URL"); }

std::optional<std::string> sync_service_url(const std::optional<std::string>& setting) {
  auto variable = read_config_var("VANTU_SYNC_URL");
  if (is_given(setting)) {
    if (auto accepted = sync_loop::check_service_url(*setting)) return accepted;
    if (!variable) return std::nullopt;
  } else if (!variable) {
    auto builtin = builtin_sync_url();
    if (!builtin) return std::nullopt;
    return sync_loop::check_service_url(*builtin);
  }
  return sync_loop::check_service_url(*variable);
}

}  // namespace vantu::lib

namespace vantu::lib {
namespace {

// Plain http is only for a service on this computer: the authority (up to
// the first "/", "?" or "#") must be exactly the loopback host with at most a
// port, so "localhost.evil.example" or "localhost@evil.example" never pass.
bool is_loopback_http(std::string_view lowered) {
  constexpr std::string_view kHttp = "http://";
  if (!lowered.starts_with(kHttp)) return false;
  std::string_view rest = lowered.substr(kHttp.size());
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  std::string_view host;
  std::string_view port;
  if (authority.starts_with('[')) {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return false;
    host = authority.substr(0, close + 1);
    port = authority.substr(close + 1);
  } else {
    auto colon = authority.find(':');
    host = authority.substr(0, colon);
    port = colon == std::string_view::npos ? std::string_view() : authority.substr(colon);
  }
  if (host != "localhost" && host != "127.0.0.1" && host != "[::1]") return false;
  if (port.empty()) return true;
  if (port.front() != ':') return false;
  for (char c : port.substr(1)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> secure_transport_url(std::string_view candidate) {
  std::string_view trimmed = unicode::trim(candidate);
  if (trimmed.empty() || trimmed.find("{{") != std::string_view::npos) return std::nullopt;
  std::string lowered = unicode::ascii_lower(trimmed);
  if (lowered.starts_with("https://") || is_loopback_http(lowered)) return std::string(trimmed);
  return std::nullopt;
}

std::optional<std::string> configured_base_url(std::string_view name, std::string_view builtin_default) {
  auto value = read_config_var(name);
  return secure_transport_url(value ? std::string_view(*value) : builtin_default);
}

}  // namespace vantu::lib

namespace vantu::sync_loop {

std::optional<std::string> check_service_url(std::string_view candidate) {
  std::string_view trimmed = unicode::trim(candidate);
  if (trimmed.empty() || trimmed.find("{{") != std::string_view::npos) return std::nullopt;
  if (auto accepted = lib::secure_transport_url(trimmed)) return accepted;
  logging::logger(logging::kSyncLoopTarget)->error(kRefusedServiceUrl);
  return std::nullopt;
}

}  // namespace vantu::sync_loop
