/*
 * Runs the asset code against a small generated table instead of the real web build. Each
 * ServeTest builds a context around that table and compares responses with the decompressed
 * start-up page, which is how a fallback is told from a real file. Tests that need a broken or
 * incomplete table copy the entries, alter the copy and put a new provider into the context. The
 * content type rules are checked last, on plain paths and bodies.
 */
#include "app/base/assets.h"

#include "app/base/logging.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/base/app_context.h"

namespace vantu::assets {
// The table generated from app/base/assets_fixture.
const AssetTable& fixture_web_assets();
}  // namespace vantu::assets

namespace vantu::assets::assets_test {
namespace {

std::string header(const AppResponse& response, std::string_view name) {
  for (const auto& [key, value] : response.headers) {
    if (key == name) return value;
  }
  // A marker instead of an empty string, so that a missing header and an empty one give different
  // failures.
  return "<absent>";
}

bool has_header(const AppResponse& response, std::string_view name) {
  return std::any_of(response.headers.begin(), response.headers.end(),
                     [&](const auto& h) { return h.first == name; });
}

// The sources of one directive of a serialised policy.
std::vector<std::string> directive(const std::string& policy, std::string_view name) {
  std::vector<std::string> sources;
  std::size_t at = 0;
  while (at < policy.size()) {
    auto end = policy.find("; ", at);
    if (end == std::string::npos) end = policy.size();
    std::string part = policy.substr(at, end - at);
    // The space after the name keeps "script-src" from matching a longer name such as
    // "script-src-elem". A directive without sources gives the same empty list as an absent one.
    if (part.starts_with(std::string(name) + " ")) {
      std::size_t word = name.size() + 1;
      while (word < part.size()) {
        auto space = part.find(' ', word);
        if (space == std::string::npos) space = part.size();
        sources.push_back(part.substr(word, space - word));
        word = space + 1;
      }
    }
    // Steps over the two-character separator; after the last directive this lands past the end and
    // stops the loop.
    at = end + 2;
  }
  return sources;
}

// GoogleTest builds a new fixture object for each test, so a test may change the context without
// affecting the others. The index member is read through the context and must stay declared after
// it.
class ServeTest : public ::testing::Test {
 protected:
  shell::AppContext context = shell::build_app_context(AssetProvider(fixture_web_assets()), {});
  std::string index = context.assets.get("/index.html").value_or("");
};

TEST_F(ServeTest, EveryPathIsFoundByItsOwnKey) {
  const auto& table = fixture_web_assets();
  ASSERT_EQ(table.entries.size(), 6u);
  for (const auto& [path, stream] : context.assets.entries()) {
    auto body = context.assets.get(path);
    ASSERT_TRUE(body.has_value()) << path;
    EXPECT_FALSE(body->empty()) << path;
    // Every stream says it was written with a 22-bit window.
    EXPECT_EQ(stream[0] & 0x0f, 0x0b) << path;
  }
  // Keys match byte for byte: a key one letter short, one without the leading slash and one in
  // upper case all find nothing.
  EXPECT_FALSE(context.assets.get("/_app/version.jso").has_value());
  EXPECT_FALSE(context.assets.get("index.html").has_value());
  EXPECT_FALSE(context.assets.get("/INDEX.HTML").has_value());
}

TEST_F(ServeTest, RoutesAndMissingPathsGetTheStartUpPage) {
  logging::LogCapture log;
  (void)serve_app_request(context, "vantu://localhost/widget", "vantu://localhost");
  // The misses reach the program's own log, under the shell's target.
  EXPECT_EQ(log.texts(logging::kShellTarget),
            (std::vector<std::string>{"asset /widget not found for path widget; trying /widget.html",
                                      "asset /widget.html not found for path widget; trying /widget/index.html",
                                      "asset /widget/index.html not found for path widget; trying /index.html"}));
  // These reach the page in different ways: an empty path, a missing name with or without a final
  // slash, an encoded dot that decodes to index.html, and a foreign origin whose path is ignored
  // although the table holds that file.
  for (std::string_view uri : {"vantu://localhost/", "", "vantu://localhost", "vantu://localhost/widget",
                               "vantu://localhost/widget/", "vantu://localhost/nowhere/deep?q=1",
                               "vantu://localhost/index%2Ehtml", "http://elsewhere/_app/version.json"}) {
    auto response = serve_app_request(context, uri, "vantu://localhost");
    EXPECT_EQ(response.status, 200) << uri;
    EXPECT_EQ(response.body, index) << uri;
    EXPECT_EQ(header(response, "Content-Type"), "text/html") << uri;
    EXPECT_TRUE(has_header(response, "Content-Security-Policy")) << uri;
  }
}

TEST_F(ServeTest, PagePolicyHoldsSelfOnceThenEveryScriptHash) {
  auto response = serve_app_request(context, "vantu://localhost/widget", "vantu://localhost");
  std::vector<std::string> names;
  for (const auto& h : response.headers) names.push_back(h.first);
  // The configured header comes first, then the ones the request adds, in the order they are
  // appended.
  EXPECT_EQ(names, (std::vector<std::string>{"X-Content-Type-Options", "Access-Control-Allow-Origin",
                                             "Content-Type", "Content-Security-Policy"}));
  EXPECT_EQ(header(response, "X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(header(response, "Access-Control-Allow-Origin"), "vantu://localhost");

  const auto& table = fixture_web_assets();
  // Built in the order the policy must have: 'self', the .js hashes, then the page's inline
  // hashes. The comparison below is on the ordered list, so a swapped pair fails.
  std::vector<std::string> expected = {"'self'"};
  for (auto hash : table.script_hashes) expected.emplace_back(hash);
  ASSERT_EQ(table.page_scripts.size(), 1u);
  ASSERT_EQ(table.page_scripts[0].hashes.size(), 1u);
  expected.emplace_back(table.page_scripts[0].hashes[0]);
  EXPECT_EQ(expected.size(), 4u);  // two .js files and the inline script
  auto policy = header(response, "Content-Security-Policy");
  EXPECT_EQ(directive(policy, "script-src"), expected);
  EXPECT_EQ(directive(policy, "default-src"), (std::vector<std::string>{"'self'"}));
  EXPECT_EQ(directive(policy, "style-src"), (std::vector<std::string>{"'self'", "'unsafe-inline'"}));

  // A configured script directive that lists 'self' keeps it once, first.
  context.security.csp["script-src"] = "'self' https://cdn.example";
  policy = header(serve_app_request(context, "vantu://localhost/", "o"), "Content-Security-Policy");
  auto sources = directive(policy, "script-src");
  EXPECT_EQ(std::count(sources.begin(), sources.end(), "'self'"), 1);
  // Two configured sources, two .js hashes and one inline hash make five; a second 'self' would
  // make six.
  EXPECT_EQ(sources.size(), 5u);
}

TEST_F(ServeTest, FilesGetTheirTypeAndNoPolicy) {
  struct Case {
    std::string_view uri;
    std::string_view type;
  };
  // The font is known by its signature, as the extension table has no entry for woff2. The other
  // three have no signature and go by extension, the first only after its query and fragment are
  // cut off.
  for (auto [uri, type] : {Case{"vantu://localhost/_app/version.json?x=1#y", "application/json"},
                           Case{"vantu://localhost/_app/immutable/assets/font.woff2", "application/font-woff"},
                           Case{"vantu://localhost/_app/immutable/entry/start.js", "text/javascript"},
                           Case{"vantu://localhost/_app/immutable/assets/0.css", "text/css"}}) {
    auto response = serve_app_request(context, uri, "vantu://localhost");
    EXPECT_EQ(header(response, "Content-Type"), type) << uri;
    EXPECT_FALSE(has_header(response, "Content-Security-Policy")) << uri;
    // Rules out a silent fallback, which would also answer with status 200.
    EXPECT_NE(response.body, index) << uri;
  }
  EXPECT_EQ(serve_app_request(context, "vantu://localhost/_app/version.json#y", "o").body,
            "{\"version\":\"1700000000000\"}");
}

TEST_F(ServeTest, DamagedStreamBehavesAsMissing) {
  const auto& fixture = fixture_web_assets();
  // The fixture's entries are read-only, so a copy is altered. The table refers to this vector and
  // the provider to the table, so both must outlive the requests below.
  std::vector<AssetEntry> entries(fixture.entries.begin(), fixture.entries.end());
  auto stamp = std::find_if(entries.begin(), entries.end(),
                            [](const AssetEntry& e) { return e.path_text() == "/_app/version.json"; });
  ASSERT_NE(stamp, entries.end());
  static const std::uint8_t garbage[] = {0xff, 0xff, 0xff, 0xff, 0x00, 0x13};
  // Copied before the loop overwrites the entry, so the second case is the true stream less its
  // last two bytes and not a cut of the garbage.
  AssetEntry truncated = *stamp;
  truncated.data_length -= 2;
  AssetTable table = fixture;
  table.entries = entries;

  for (AssetEntry damaged : {AssetEntry{stamp->path, stamp->path_length, garbage, sizeof garbage}, truncated}) {
    *stamp = damaged;
    // The same table is handed over again; the change is seen because its span looks straight into
    // the altered vector.
    context.assets = AssetProvider(table);
    EXPECT_FALSE(context.assets.get("/_app/version.json").has_value());
    EXPECT_EQ(serve_app_request(context, "vantu://localhost/_app/version.json", "o").body, index);
  }
}

TEST_F(ServeTest, NoStartUpPageIsAServerError) {
  const auto& fixture = fixture_web_assets();
  std::vector<AssetEntry> entries;
  for (const auto& e : fixture.entries) {
    // Leaving one entry out keeps the rest in sorted order, which the lookup needs.
    if (e.path_text() != "/index.html") entries.push_back(e);
  }
  AssetTable table = fixture;
  table.entries = entries;
  context.assets = AssetProvider(table);
  logging::LogCapture log;
  auto response = serve_app_request(context, "vantu://localhost/", "o");
  EXPECT_EQ(response.status, 500);
  auto lines = log.texts(logging::kShellTarget);
  ASSERT_FALSE(lines.empty());
  // Only the last line is compared, since the debug lines for the missed candidates come before
  // it. The empty path has become index.html by then, hence the name in the text.
  EXPECT_EQ(lines.back(), "asset not found for path index.html, and /index.html could not be produced");
  EXPECT_EQ(header(response, "Content-Type"), "text/plain");
  // A file found under its own name does not depend on the start-up page.
  EXPECT_EQ(serve_app_request(context, "vantu://localhost/_app/version.json", "o").status, 200);
}

TEST(ContentType, SignatureBeforeExtension) {
  using namespace std::string_view_literals;
  // The sv literals carry their length, which the WebAssembly case needs for its leading zero
  // byte.
  EXPECT_EQ(content_type_for("a.bin", "\x89PNG\r\n\x1a\nrest"sv), "image/png");
  EXPECT_EQ(content_type_for("module.wasm", "\0asm\x01"sv), "application/wasm");
  // Leading blanks and upper case do not hide the doctype, and the signature wins over the .txt
  // extension.
  EXPECT_EQ(content_type_for("notes.txt", "  <!DOCTYPE html><p>"), "text/html");
  EXPECT_EQ(content_type_for("notes.txt", "plain words"), "text/plain");
  // The body would pass for HTML, but signatures are not consulted for .svg.
  EXPECT_EQ(content_type_for("icon.svg", "<html >"), "image/svg+xml");
  EXPECT_EQ(content_type_for("favicon.ICO", "x"), "image/vnd.microsoft.icon");
  EXPECT_EQ(content_type_for("widget", "x"), "text/html");
  // Neither the signature nor the extension is known, so the default applies, as it does for the
  // name without a dot above.
  EXPECT_EQ(content_type_for("archive.zip", "PK"), "text/html");
}

}  // namespace
}  // namespace vantu::assets::assets_test
