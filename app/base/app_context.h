// The program's fixed application configuration: its identity, the two
// windows, the web security policy, the updater's feed and key, and the held
// web interface. Everything here is a constant of the build; the addresses of
// our own services and the updater key are build configuration (CMake cache
// variables, empty by default), and a source that is not configured is left
// out rather than pointing anywhere.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/base/assets.h"
#include "shared/base/json.h"

namespace vantu::shell {

// The program's version, the one text every part reports.
inline constexpr std::string_view kAppVersion = "1.0.74";
// Names the per-user application-data folder and the credential store's service.
inline constexpr std::string_view kAppIdentifier = "com.pelorinworks.vantu";

struct Identity {
  std::string product_name;
  std::string version;
  std::string identifier;
};

struct SemanticVersion {
  int major = 0;
  int minor = 0;
  int patch = 0;
  bool operator==(const SemanticVersion&) const = default;
};

// Read by the shell and the update check for the running version.
struct PackageInfo {
  std::string name;
  SemanticVersion version;
  std::string description;
  std::string short_name;
};

struct Rgba {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  std::uint8_t alpha = 0;
  bool operator==(const Rgba&) const = default;
};

// How the shell creates one window the first time. Sizes are logical pixels;
// every member not set by the definitions keeps the value below, the shell's
// default. Later size, position and visibility changes are made at run time
// and never touch this.
struct WindowConfig {
  std::string label;
  std::string url;  // a path in the program's own web content
  std::string title;
  double width = 800;
  double height = 600;
  bool create = true;
  bool center = false;
  bool prevent_overflow = false;  // kept within the monitor's work area
  bool visible = true;
  bool decorations = true;
  bool shadow = true;
  bool transparent = false;
  std::optional<Rgba> background_color;  // none: the shell's default
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool always_on_top = false;
  bool visible_on_all_workspaces = false;
  bool skip_taskbar = false;
  bool focus = true;
  bool focusable = true;
  bool accept_first_mouse = false;
  bool drag_drop_enabled = true;
  bool zoom_hotkeys_enabled = false;
  bool use_https_scheme = false;
  bool fullscreen = false;
  bool maximized = false;
  bool content_protected = false;
  bool always_on_bottom = false;
  bool link_previews = true;
  bool autofill = true;
  bool javascript_enabled = true;
};

// Directive name to its space-separated sources; the order in which the
// directives are written carries no meaning.
using ContentSecurityPolicy = std::map<std::string, std::string>;

struct SecurityConfig {
  ContentSecurityPolicy csp;
  // Added to every response served from the program's web content, in order.
  std::vector<std::pair<std::string, std::string>> headers;
};

inline constexpr int kIconSide = 16;

// The default window icon: 16 x 16 pixels, 4 bytes (RGBA) a pixel, row by row.
struct Icon {
  int width = kIconSide;
  int height = kIconSide;
  std::array<std::uint8_t, kIconSide * kIconSide * 4> rgba{};
};

// What the shell is given at start and keeps unchanged until the program
// exits. Which shell commands a page may call is decided by ipc/grants.h.
struct AppContext {
  Identity identity;
  std::vector<WindowConfig> windows;  // "dashboard", then "widget"
  SecurityConfig security;
  // {"updater": {"endpoints": [feed], "pubkey": key}}; the feed list is empty
  // when the build names no sync service.
  json::Value plugins;
  assets::AssetProvider assets;
  Icon default_window_icon;
  PackageInfo package;
};

// The outside addresses and key a build is configured with; empty members
// are not configured.
struct BuildServices {
  std::string sync_url;            // the sync service's built-in address
  std::string crash_report_hosts;  // CSP sources of the crash-report ingest hosts
  std::string updater_pubkey;      // the updater's public key (base64 of a minisign key file)
};

// The services this build was configured with (the CMake cache variables
// VANTU_BUILTIN_SYNC_URL, VANTU_CRASH_REPORT_HOSTS, VANTU_UPDATER_PUBKEY).
BuildServices configured_build_services();

// The context of this build, holding `assets`. Called once, at start.
AppContext build_app_context(assets::AssetProvider assets);
// The same for the given services; tests use it to see what a configured
// build holds.
AppContext build_app_context(assets::AssetProvider assets, const BuildServices& services);

// The scheme and authority of an address ("https://sync.example:8443/v1" ->
// "https://sync.example:8443"); none when it has no "://" or no host.
std::optional<std::string> url_origin(std::string_view url);

}  // namespace vantu::shell
