#include "app/diagnostics/updater.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "app/diagnostics/updater_minisign.h"
#include "app/net/http_client.h"
#include "app/base/app_context.h"
#include "app/base/logging.h"

namespace vantu::updater {

namespace {

std::shared_ptr<spdlog::logger> updater_log() {
  static const auto logger = [] {
    auto made = logging::logger(kLogTarget);
    made->set_level(spdlog::level::debug);
    return made;
  }();
  return logger;
}

struct Reason {
  long status;
  std::string_view phrase;
};

constexpr std::array<Reason, 41> kReasons{{
    {100, "Continue"}, {101, "Switching Protocols"}, {200, "OK"}, {201, "Created"}, {202, "Accepted"},
    {203, "Non Authoritative Information"}, {204, "No Content"}, {205, "Reset Content"}, {206, "Partial Content"},
    {300, "Multiple Choices"}, {301, "Moved Permanently"}, {302, "Found"}, {303, "See Other"}, {304, "Not Modified"},
    {307, "Temporary Redirect"}, {308, "Permanent Redirect"}, {400, "Bad Request"}, {401, "Unauthorized"},
    {402, "Payment Required"}, {403, "Forbidden"}, {404, "Not Found"}, {405, "Method Not Allowed"},
    {406, "Not Acceptable"}, {408, "Request Timeout"}, {409, "Conflict"}, {410, "Gone"}, {411, "Length Required"},
    {412, "Precondition Failed"}, {413, "Payload Too Large"}, {414, "URI Too Long"},
    {415, "Unsupported Media Type"}, {416, "Range Not Satisfiable"}, {422, "Unprocessable Entity"},
    {429, "Too Many Requests"}, {500, "Internal Server Error"}, {501, "Not Implemented"}, {502, "Bad Gateway"},
    {503, "Service Unavailable"}, {504, "Gateway Timeout"}, {505, "HTTP Version Not Supported"},
    {511, "Network Authentication Required"},
}};

bool success(long status) { return status >= 200 && status <= 299; }

// The running version for a URL: C0 controls, DEL, "+" and every byte
// outside ASCII percent-encoded.
std::string encode_version(std::string_view version) {
  std::string out;
  for (unsigned char c : version) {
    if (c < 0x20 || c >= 0x7F || c == '+') {
      out += fmt::format("%{:02X}", c);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

std::string fill_templates(std::string url, const Settings& settings) {
  const std::string version = encode_version(settings.current_version);
  const std::string kind = settings.installer_kind.value_or("unknown");
  const std::array<std::pair<std::string_view, std::string_view>, 4> values{
      {{"current_version", version}, {"target", kTarget}, {"arch", kArch}, {"bundle_type", kind}}};
  for (const auto& [name, value] : values) replace_all(url, fmt::format("%7B%7B{}%7D%7D", name), value);
  for (const auto& [name, value] : values) replace_all(url, fmt::format("{{{{{}}}}}", name), value);
  return url;
}

std::optional<std::uint64_t> number(std::string_view text) {
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::vector<std::string>> identifiers(std::string_view text, bool numeric_rule) {
  std::vector<std::string> out;
  while (true) {
    auto dot = text.find('.');
    std::string_view part = text.substr(0, dot);
    if (part.empty()) return std::nullopt;
    bool digits = true;
    for (char c : part) {
      bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
      if (!alnum) return std::nullopt;
      digits = digits && c >= '0' && c <= '9';
    }
    if (numeric_rule && digits && part.size() > 1 && part[0] == '0') return std::nullopt;
    out.emplace_back(part);
    if (dot == std::string_view::npos) return out;
    text.remove_prefix(dot + 1);
  }
}

int compare_identifiers(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  auto is_number = [](const std::string& s) { return std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; }); };
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    bool na = is_number(a[i]);
    bool nb = is_number(b[i]);
    if (na && nb) {
      if (a[i].size() != b[i].size()) return a[i].size() < b[i].size() ? -1 : 1;
    } else if (na != nb) {
      return na ? -1 : 1;
    }
    if (int c = a[i].compare(b[i]); c != 0) return c < 0 ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// An RFC 3339 date-time ("2026-03-01T10:00:00Z", offsets and fractions allowed).
bool rfc3339(std::string_view t) {
  auto digits = [&](std::size_t at, std::size_t n, int lo, int hi) {
    if (at + n > t.size()) return false;
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i) {
      if (t[i] < '0' || t[i] > '9') return false;
      v = v * 10 + (t[i] - '0');
    }
    return v >= lo && v <= hi;
  };
  if (t.size() < 20 || !digits(0, 4, 0, 9999) || t[4] != '-' || !digits(5, 2, 1, 12) || t[7] != '-' ||
      !digits(8, 2, 1, 31) || (t[10] != 'T' && t[10] != 't' && t[10] != ' ') || !digits(11, 2, 0, 23) ||
      t[13] != ':' || !digits(14, 2, 0, 59) || t[16] != ':' || !digits(17, 2, 0, 60)) {
    return false;
  }
  std::size_t at = 19;
  if (t[at] == '.') {
    std::size_t start = ++at;
    while (at < t.size() && t[at] >= '0' && t[at] <= '9') ++at;
    if (at == start) return false;
  }
  if (at < t.size() && (t[at] == 'Z' || t[at] == 'z')) return at + 1 == t.size();
  if (at < t.size() && (t[at] == '+' || t[at] == '-')) {
    return at + 6 == t.size() && digits(at + 1, 2, 0, 23) && t[at + 3] == ':' && digits(at + 4, 2, 0, 59);
  }
  return false;
}

std::expected<std::optional<std::string>, std::string> optional_text(const json::Value& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) return std::unexpected(fmt::format("invalid type for `{}`: expected a string", key));
  return it->get<std::string>();
}

std::expected<PlatformEntry, std::string> read_entry(const json::Value& object) {
  auto url = optional_text(object, "url");
  if (!url) return std::unexpected(url.error());
  if (!*url) return std::unexpected("the `url` field was not set on the updater response");
  auto signature = optional_text(object, "signature");
  if (!signature) return std::unexpected(signature.error());
  if (!*signature) return std::unexpected("the `signature` field was not set on the updater response");
  return PlatformEntry{std::move(**url), std::move(**signature)};
}

}  // namespace

std::string user_agent() { return fmt::format("vantu-updater/{}", shell::kAppVersion); }

Settings settings_from_plugins(const json::Value& plugins) {
  Settings settings;
  settings.current_version = std::string(shell::kAppVersion);
  if (!plugins.is_object() || !plugins.contains("updater") || !plugins["updater"].is_object()) return settings;
  const json::Value& section = plugins["updater"];
  if (auto endpoints = section.find("endpoints"); endpoints != section.end() && endpoints->is_array()) {
    for (const auto& endpoint : *endpoints) {
      if (endpoint.is_string()) settings.endpoints.push_back(endpoint.get<std::string>());
    }
  }
  if (auto key = section.find("pubkey"); key != section.end() && key->is_string()) settings.pubkey = key->get<std::string>();
  return settings;
}

std::optional<std::string> build_installer_kind() {
  constexpr std::string_view kind =
#include "installer_kind.inc"
      ;
  if (kind.empty()) return std::nullopt;
  return std::string(kind);
}

Settings build_settings() {
  static const assets::AssetTable no_assets{};
  Settings settings = settings_from_plugins(
      shell::build_app_context(assets::AssetProvider(no_assets), shell::configured_build_services()).plugins);
  settings.installer_kind = build_installer_kind();
  return settings;
}

std::optional<SemanticVersion> parse_version(std::string_view text) {
  SemanticVersion v;
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    auto build = identifiers(text.substr(plus + 1), false);
    if (!build) return std::nullopt;
    v.build = std::move(*build);
    text = text.substr(0, plus);
  }
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    auto pre = identifiers(text.substr(dash + 1), true);
    if (!pre) return std::nullopt;
    v.pre = std::move(*pre);
    text = text.substr(0, dash);
  }
  std::array<std::uint64_t*, 3> parts{&v.major, &v.minor, &v.patch};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    auto dot = text.find('.');
    if ((dot == std::string_view::npos) != (i == 2)) return std::nullopt;
    auto value = number(text.substr(0, dot));
    if (!value) return std::nullopt;
    *parts[i] = *value;
    if (dot != std::string_view::npos) text.remove_prefix(dot + 1);
  }
  return v;
}

int compare_versions(const SemanticVersion& a, const SemanticVersion& b) {
  for (auto [x, y] : {std::pair{a.major, b.major}, std::pair{a.minor, b.minor}, std::pair{a.patch, b.patch}}) {
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? 1 : -1;
  if (int c = compare_identifiers(a.pre, b.pre); c != 0) return c;
  return compare_identifiers(a.build, b.build);
}

std::expected<Release, std::string> read_release(const json::Value& value) {
  if (!value.is_object()) return std::unexpected("invalid type: expected a release object");
  Release release;
  auto version = optional_text(value, "version");
  if (!version) return std::unexpected(version.error());
  if (!*version) return std::unexpected("missing field `version`");
  auto parsed = parse_version(**version);
  if (!parsed) return std::unexpected(fmt::format("invalid value for `version`: {}", **version));
  release.version = std::move(**version);
  release.parsed = std::move(*parsed);
  auto notes = optional_text(value, "notes");
  if (!notes) return std::unexpected(notes.error());
  release.notes = std::move(*notes);
  auto date = optional_text(value, "pub_date");
  if (!date) return std::unexpected(date.error());
  if (*date && !rfc3339(**date)) return std::unexpected(fmt::format("invalid value for `pub_date`: {}", **date));
  release.pub_date = std::move(*date);

  auto platforms = value.find("platforms");
  if (platforms == value.end() || platforms->is_null()) {
    auto direct = read_entry(value);
    if (!direct) return std::unexpected(direct.error());
    release.direct = std::move(*direct);
    return release;
  }
  if (!platforms->is_object()) return std::unexpected("invalid type for `platforms`: expected an object");
  release.platforms.emplace();
  for (const auto& [key, entry] : platforms->items()) {
    if (!entry.is_object()) return std::unexpected(fmt::format("invalid type for platform `{}`: expected an object", key));
    auto read = read_entry(entry);
    if (!read) return std::unexpected(read.error());
    release.platforms->emplace_back(key, std::move(*read));
  }
  return release;
}

std::string status_text(long status) {
  for (const auto& reason : kReasons) {
    if (reason.status == status) return fmt::format("{} {}", status, reason.phrase);
  }
  return fmt::format("{} <unknown status code>", status);
}

Updater::Updater(Settings settings) : settings_(std::move(settings)) {
  net::HttpClientOptions options;
  options.timeout = std::chrono::milliseconds(0);
  options.stall_timeout = settings_.stall_timeout;
  options.max_body_bytes = kMaxReleaseBytes;
  options.ca_file = settings_.ca_file;
  http_ = std::make_shared<net::HttpClient>(std::move(options));
}

std::expected<Updater, std::string> Updater::build(Settings settings) {
  if (settings.endpoints.empty()) return std::unexpected(std::string(kNoEndpoints));
  if (settings.current_version.empty()) settings.current_version = std::string(shell::kAppVersion);
  return Updater(std::move(settings));
}

std::expected<std::optional<Update>, std::string> Updater::check(std::stop_token stop) const {
  auto current = parse_version(settings_.current_version);
  if (!current) return std::unexpected(fmt::format("the running version {} is not a semantic version", settings_.current_version));
  std::optional<std::string> remembered;
  std::optional<Release> found;
  for (const auto& endpoint : settings_.endpoints) {
    std::string url = fill_templates(endpoint, settings_);
    updater_log()->debug("checking for updates {}", url);
    net::HttpRequest request;
    request.url = url;
    request.headers = {{"Accept", "application/json"}, {"User-Agent", user_agent()}};
    auto answer = http_->send(request, stop);
    if (!answer) {
      updater_log()->error("failed to check for updates: {}", answer.error());
      remembered = answer.error();
      continue;
    }
    if (answer->status == 204) {
      updater_log()->debug("update endpoint returned 204 No Content");
      return std::nullopt;
    }
    if (!success(answer->status)) {
      updater_log()->error("update endpoint did not respond with a successful status code");
      continue;
    }
    auto value = json::parse(answer->body);
    if (!value) {
      std::string description = value.error().text(answer->body);
      updater_log()->error("failed to deserialize update response: {}", description);
      return std::unexpected(std::move(description));
    }
    updater_log()->debug("update response: {}", json::dump(*value));
    auto release = read_release(*value);
    if (!release) {
      updater_log()->error("failed to deserialize update response: {}", release.error());
      remembered = release.error();
      continue;
    }
    updater_log()->debug("parsed release response {}", json::dump(*value));
    found = std::move(*release);
    break;
  }
  if (!found) return std::unexpected(remembered.value_or(std::string(kNoRelease)));
  if (compare_versions(found->parsed, *current) <= 0) return std::nullopt;

  Update update{found->version, found->notes, {}, {}};
  if (found->direct) {
    update.download_url = found->direct->url;
    update.signature = found->direct->signature;
    return update;
  }
  std::vector<std::string> keys;
  std::string plain = fmt::format("{}-{}", kTarget, kArch);
  if (settings_.installer_kind) keys.push_back(fmt::format("{}-{}", plain, *settings_.installer_kind));
  keys.push_back(plain);
  for (const auto& key : keys) {
    updater_log()->debug("Searching for updater target '{}' in release data", key);
    for (const auto& [name, entry] : *found->platforms) {
      if (name != key) continue;
      update.download_url = entry.url;
      update.signature = entry.signature;
      return update;
    }
  }
  return std::unexpected(fmt::format("the release has no entry for this platform (tried `{}`)", fmt::join(keys, "`, `")));
}

std::expected<std::string, std::string> Updater::download(const Update& update, std::stop_token stop) const {
  net::HttpRequest request;
  request.url = update.download_url;
  request.headers = {{"Accept", "application/octet-stream"}, {"User-Agent", user_agent()}};
  request.max_body_bytes = settings_.max_download_bytes;
  request.answer_broken_bodies = true;
  request.binary_body = true;
  auto answer = http_->send(request, stop);
  if (!answer) return std::unexpected(answer.error());
  if (!success(answer->status)) {
    return std::unexpected(fmt::format("`Download request failed with status: {}`", status_text(answer->status)));
  }
  if (answer->body_fault) {
    if (answer->body_too_large) {
      return std::unexpected(fmt::format("the download is larger than {} MiB", settings_.max_download_bytes >> 20));
    }
    return std::unexpected(std::move(*answer->body_fault));
  }
  if (auto verified = minisign::verify(settings_.pubkey, update.signature, answer->body); !verified) {
    return std::unexpected(verified.error());
  }
  return std::move(answer->body);
}

}  // namespace vantu::updater

namespace vantu::lib {

std::expected<void, std::string> register_updater(const updater::Settings& settings) {
  auto built = updater::Updater::build(settings);
  if (!built) return std::unexpected(std::move(built.error()));
  return {};
}

std::expected<void, std::string> register_updater(const AppHandle&) { return register_updater(updater::build_settings()); }

}  // namespace vantu::lib
