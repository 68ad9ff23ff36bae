/*
 * Builds contexts for chosen services and compares them with literal values, so an unintended
 * change to a window, the policy or the version shows up as a failure. The contexts come from one
 * helper that uses fixture web assets and explicit services, which keeps the results independent
 * of the build's own macros. An empty services value shows what is left out, and a filled one
 * shows where each address ends up.
 */
#include "app/base/app_context.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace vantu::assets {
// Declared by hand, not through a header, so the linked definition must keep this name and
// namespace or the test will not link.
const AssetTable& fixture_web_assets();
}  // namespace vantu::assets

namespace vantu::shell::app_context_test {
namespace {

AppContext context_with(const BuildServices& services) {
  return build_app_context(assets::AssetProvider(assets::fixture_web_assets()), services);
}

TEST(AppContext, IdentityPackageAndIcon) {
  auto context = context_with({});
  EXPECT_EQ(context.identity.product_name, "Vantu");
  EXPECT_EQ(context.identity.version, "1.0.74");
  EXPECT_EQ(context.identity.identifier, "com.pelorinworks.vantu");
  EXPECT_EQ(context.package.name, "Vantu");
  // Checks that the version text was split into numbers. A version change has to be made here and
  // in the text expected above.
  EXPECT_EQ(context.package.version, (SemanticVersion{1, 0, 74}));
  EXPECT_EQ(context.package.description, "Vantu - voice-driven AI task organizer");
  EXPECT_EQ(context.package.short_name, "vantu");
  // 16 x 16 pixels of 4 bytes each make 1024.
  EXPECT_EQ(context.default_window_icon.rgba.size(), 1024u);
  EXPECT_EQ(context.default_window_icon.width, 16);
  // Opaque in the middle, transparent in the corners.
  EXPECT_EQ(context.default_window_icon.rgba[(8 * 16 + 8) * 4 + 3], 0xff);
  // Byte 3 is the alpha of the top-left pixel.
  EXPECT_EQ(context.default_window_icon.rgba[3], 0);
  ASSERT_EQ(context.security.headers.size(), 1u);
  EXPECT_EQ(context.security.headers[0], (std::pair<std::string, std::string>{"X-Content-Type-Options", "nosniff"}));
}

TEST(AppContext, TwoWindowsDashboardThenWidget) {
  auto context = context_with({});
  // Asserted, not just expected, because the lines below index both windows.
  ASSERT_EQ(context.windows.size(), 2u);
  const auto& dashboard = context.windows[0];
  const auto& widget = context.windows[1];
  EXPECT_EQ(dashboard.label, "dashboard");
  EXPECT_EQ(dashboard.url, "/");
  EXPECT_EQ(dashboard.title, "Vantu");
  EXPECT_EQ(dashboard.width, 1920);
  EXPECT_EQ(dashboard.height, 1080);
  EXPECT_TRUE(dashboard.center && dashboard.prevent_overflow && dashboard.visible && dashboard.decorations &&
              dashboard.resizable && !dashboard.skip_taskbar && !dashboard.transparent);
  // No colour here differs from the widget's colour, which is present but fully transparent.
  EXPECT_FALSE(dashboard.background_color.has_value());

  EXPECT_EQ(widget.label, "widget");
  EXPECT_EQ(widget.url, "/widget");
  EXPECT_EQ(widget.title, "Vantu Widget");
  EXPECT_EQ(widget.width, 360);
  EXPECT_EQ(widget.height, 64);
  EXPECT_TRUE(widget.create && !widget.visible && !widget.decorations && !widget.shadow && widget.transparent &&
              !widget.resizable && widget.always_on_top && widget.skip_taskbar && widget.accept_first_mouse &&
              widget.visible_on_all_workspaces && !widget.center);
  EXPECT_EQ(widget.background_color, (Rgba{0, 0, 0, 0}));
  // These are defaults that neither window definition overrides, so a changed default in
  // WindowConfig is caught for both.
  for (const auto& w : context.windows) {
    EXPECT_TRUE(w.maximizable && w.minimizable && w.closable && w.focus && w.drag_drop_enabled &&
                w.javascript_enabled);
    EXPECT_FALSE(w.zoom_hotkeys_enabled || w.use_https_scheme || w.fullscreen || w.maximized);
  }
}

TEST(AppContext, UnconfiguredBuildLeavesServicesOut) {
  auto context = context_with({});
  const auto& csp = context.security.csp;
  // The count catches a directive added without a matching expectation here.
  EXPECT_EQ(csp.size(), 9u);
  // With no entry of its own, script loading is governed by default-src.
  EXPECT_FALSE(csp.contains("script-src"));
  EXPECT_EQ(csp.at("connect-src"), "'self'");
  EXPECT_EQ(csp.at("media-src"), "'self' data: blob:");
  EXPECT_EQ(csp.at("img-src"), "'self' data: blob: asset:");
  EXPECT_EQ(csp.at("frame-ancestors"), "'none'");
  EXPECT_EQ(csp.at("object-src"), "'none'");
  // Comparing the whole text also shows that the feed list is an empty array, not null or a
  // missing key.
  EXPECT_EQ(json::dump(context.plugins), R"({"updater":{"endpoints":[],"pubkey":""}})");
}

TEST(AppContext, ConfiguredBuildNamesItsServices) {
  // The sync address carries a path on purpose: the expectations below hold only if it is cut back
  // to its origin. The crash-report source has a wildcard and must pass through unchanged.
  auto context = context_with({"https://sync.example.com/api/v1", "https://*.ingest.example.io", "a2V5"});
  EXPECT_EQ(context.security.csp.at("connect-src"), "'self' https://*.ingest.example.io");
  EXPECT_EQ(context.security.csp.at("media-src"), "'self' data: blob: https://sync.example.com");
  EXPECT_EQ(json::dump(context.plugins),
            R"({"updater":{"endpoints":["https://sync.example.com/releases/latest.json"],"pubkey":"a2V5"}})");
}

TEST(AppContext, UrlOrigin) {
  // The port is kept, while the path and the query are dropped.
  EXPECT_EQ(url_origin("https://sync.example:8443/v1?x"), "https://sync.example:8443");
  EXPECT_EQ(url_origin("https://sync.example"), "https://sync.example");
  EXPECT_EQ(url_origin("sync.example/v1"), std::nullopt);
  // Here the host is empty, since the third slash follows "://" at once.
  EXPECT_EQ(url_origin("https:///v1"), std::nullopt);
  EXPECT_EQ(url_origin(""), std::nullopt);
}

}  // namespace
}  // namespace vantu::shell::app_context_test
