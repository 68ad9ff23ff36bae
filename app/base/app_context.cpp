/*
 * Assembles the constant context the shell starts with: window definitions, security policy,
 * updater settings, icon and parsed version. The three build macros become one BuildServices
 * value, and only the policy and the updater settings depend on it. The one-argument
 * build_app_context passes the configured value to the two-argument form, which does the work. A
 * sync address without a usable origin drops out of both the media sources and the updater feed.
 */
#include "app/base/app_context.h"

#include <cstdlib>

#ifndef VANTU_BUILTIN_SYNC_URL
#define VANTU_BUILTIN_SYNC_URL ""
#endif
#ifndef VANTU_CRASH_REPORT_HOSTS
#define VANTU_CRASH_REPORT_HOSTS ""
#endif
#ifndef VANTU_UPDATER_PUBKEY
#define VANTU_UPDATER_PUBKEY ""
#endif

namespace vantu::shell {

namespace {

WindowConfig dashboard_window() {
  // Initialised rather than assigned member by member: GCC 12 warns falsely
  // (-Wstringop-overflow) on the assignments once this is inlined.
  return WindowConfig{.label = "dashboard",
                      .url = "/",
                      .title = "Vantu",
                      .width = 1920,
                      .height = 1080,
                      .center = true,
                      .prevent_overflow = true,
                      .background_color = std::nullopt};
}

WindowConfig widget_window() {
  WindowConfig w;
  w.label = "widget";
  w.url = "/widget";
  w.title = "Vantu Widget";
  w.width = 360;
  w.height = 64;
  w.visible = false;
  w.decorations = false;
  w.shadow = false;
  w.transparent = true;
  // A zero alpha goes with `transparent`. The value must be present, because an empty optional
  // asks for the shell's default colour instead.
  w.background_color = Rgba{0, 0, 0, 0};
  w.resizable = false;
  w.always_on_top = true;
  w.visible_on_all_workspaces = true;
  w.skip_taskbar = true;
  w.accept_first_mouse = true;
  return w;
}

// Appends `extra` to a source list when it is configured.
std::string sources(std::string base, std::string_view extra) {
  // The space is added only together with a source, so an unconfigured one leaves `base` exactly
  // as it was.
  if (!extra.empty()) {
    base += ' ';
    base += extra;
  }
  return base;
}

ContentSecurityPolicy content_security_policy(const BuildServices& services) {
  // Our IPC goes through the web view's message handler, which the policy
  // does not govern; same-origin requests (the dev host's IPC, the build
  // stamp) need 'self'.
  std::string sync_origin = url_origin(services.sync_url).value_or("");
  // Fetch directives without an entry, script-src among them, fall back to default-src, so scripts
  // come from the program's own origin and inline ones are blocked. base-uri and frame-ancestors
  // have no such fallback and must be written out.
  return {
      {"base-uri", "'self'"},
      {"connect-src", sources("'self'", services.crash_report_hosts)},
      {"default-src", "'self'"},
      {"font-src", "'self'"},
      {"frame-ancestors", "'none'"},
      {"img-src", "'self' data: blob: asset:"},
      {"media-src", sources("'self' data: blob:", sync_origin)},
      {"object-src", "'none'"},
      {"style-src", "'self' 'unsafe-inline'"},
  };
}

json::Value updater_plugin(const BuildServices& services) {
  json::Value endpoints = json::Value::array();
  if (auto origin = url_origin(services.sync_url)) endpoints.push_back(*origin + "/releases/latest.json");
  json::Value updater = json::Value::object();
  updater["endpoints"] = std::move(endpoints);
  updater["pubkey"] = services.updater_pubkey;
  json::Value plugins = json::Value::object();
  plugins["updater"] = std::move(updater);
  return plugins;
}

// The version text is a constant; a build in which it did not parse must not start.
SemanticVersion parse_version(std::string_view text) {
  SemanticVersion v;
  // The pointers let one loop fill the three members in the order the text gives them.
  std::array<int*, 3> parts{&v.major, &v.minor, &v.patch};
  std::size_t at = 0;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::size_t start = at;
    int value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') value = value * 10 + (text[at++] - '0');
    bool separator_ok = i + 1 < parts.size() ? (at < text.size() && text[at] == '.') : at == text.size();
    // `at == start` means no digit was read, as for the middle part of "1..2".
    if (at == start || !separator_ok) std::abort();
    *parts[i] = value;
    // Steps over the dot. After the last number it moves past the end, where the loop stops
    // without reading.
    ++at;
  }
  return v;
}

// The wordmark's three bars in white on the accent colour, in a rounded square.
constexpr Icon default_icon() {
  Icon icon;
  constexpr Rgba accent{0x4f, 0x46, 0xe5, 0xff};
  constexpr Rgba bar{0xff, 0xff, 0xff, 0xff};
  // Each bar: first column, and the rows it spans (bottom-aligned at row 12).
  constexpr int bar_x[3] = {4, 7, 10};
  // With row 12 as the last, these tops give bars 5, 9 and 7 rows tall.
  constexpr int bar_top[3] = {8, 4, 6};
  for (int y = 0; y < kIconSide; ++y) {
    for (int x = 0; x < kIconSide; ++x) {
      // Only the four outermost pixels are left transparent, which is enough to round a square
      // this small.
      bool corner = (x == 0 || x == kIconSide - 1) && (y == 0 || y == kIconSide - 1);
      Rgba px = corner ? Rgba{} : accent;
      for (int b = 0; b < 3; ++b) {
        // Each bar is two columns wide, covering columns 4-5, 7-8 and 10-11, and replaces the
        // accent colour chosen above.
        if (x >= bar_x[b] && x < bar_x[b] + 2 && y >= bar_top[b] && y <= 12) px = bar;
      }
      // Pixels lie row by row, four bytes each: x 8, y 8 starts at (8 * 16 + 8) * 4 = 544.
      auto* out = &icon.rgba[static_cast<std::size_t>((y * kIconSide + x) * 4)];
      out[0] = px.red;
      out[1] = px.green;
      out[2] = px.blue;
      out[3] = px.alpha;
    }
  }
  return icon;
}

// Drawn at compile time, so an index outside the array would stop the build instead of failing at
// run time.
constexpr Icon kDefaultIcon = default_icon();

}  // namespace

std::optional<std::string> url_origin(std::string_view url) {
  auto scheme_end = url.find("://");
  // Position 0 would mean an empty scheme, as in "://host".
  if (scheme_end == std::string_view::npos || scheme_end == 0) return std::nullopt;
  auto host_start = scheme_end + 3;
  auto host_end = url.find_first_of("/?#", host_start);
  if (host_end == std::string_view::npos) host_end = url.size();
  if (host_end == host_start) return std::nullopt;
  return std::string(url.substr(0, host_end));
}

BuildServices configured_build_services() {
  return {VANTU_BUILTIN_SYNC_URL, VANTU_CRASH_REPORT_HOSTS, VANTU_UPDATER_PUBKEY};
}

AppContext build_app_context(assets::AssetProvider assets) {
  return build_app_context(assets, configured_build_services());
}

AppContext build_app_context(assets::AssetProvider assets, const BuildServices& services) {
  Identity identity{"Vantu", std::string(kAppVersion), std::string(kAppIdentifier)};
  std::vector<WindowConfig> windows;
  windows.reserve(2);
  // The order is part of what AppContext promises: dashboard first, widget second.
  windows.push_back(dashboard_window());
  windows.push_back(widget_window());
  // "nosniff" makes the web view keep to the declared content type instead of guessing one from
  // the bytes.
  SecurityConfig security{content_security_policy(services), {{"X-Content-Type-Options", "nosniff"}}};
  json::Value plugins = updater_plugin(services);
  PackageInfo package{"Vantu", parse_version(kAppVersion), "Vantu - voice-driven AI task organizer", "vantu"};
  return AppContext{std::move(identity), std::move(windows), std::move(security), std::move(plugins),
                    assets,              kDefaultIcon,       std::move(package)};
}

}  // namespace vantu::shell
