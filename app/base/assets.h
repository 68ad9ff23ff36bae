// The web interface held inside the program, and the one function that
// answers every request of the two windows from it.
//
// The files are brotli streams in read-only data, in a table that the build
// generates from the web build's output (scripts/embed-assets). Nothing is
// read from disk or cached: every request decompresses its file again into a
// buffer the response owns. A path that names no file is answered with
// "/index.html", so every route of the single-page interface loads the same
// start-up document; its router then decides what to show.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantu::shell {

struct AppContext;

}  // namespace vantu::shell

namespace vantu::assets {

// One held file: its path relative to the web build folder, with a leading
// "/" ("/_app/version.json"), and its complete brotli stream.
struct AssetEntry {
  const char* path;
  std::uint64_t path_length;
  const std::uint8_t* data;
  std::uint64_t data_length;

  std::string_view path_text() const { return {path, path_length}; }
  std::span<const std::uint8_t> stream() const { return {data, data_length}; }
};

// The inline-script hashes of one HTML page.
struct PageScripts {
  std::string_view page;  // the page's key, "/index.html"
  std::span<const std::string_view> hashes;
};

// A generated table: entries sorted by path (byte order) so that a lookup is
// one binary search and one comparison; the CSP source of every .js file
// ("'sha256-<base64>'"); and the inline-script hashes of each HTML page.
struct AssetTable {
  std::span<const AssetEntry> entries;
  std::span<const std::string_view> script_hashes;
  std::span<const PageScripts> page_scripts;
};

// The web interface built into this program. Defined by the generated table,
// so only programs that link vantu_web_assets may call it.
const AssetTable& embedded_web_assets();

// The held files as the shell reads them. Shared read-only by every request.
class AssetProvider {
 public:
  explicit AssetProvider(const AssetTable& table) : table_(&table) {}

  // The decompressed bytes of the file whose path equals `key` byte for byte.
  // None when no file has that path, and also when its stream fails to
  // decompress: a damaged file behaves exactly like a missing one.
  std::optional<std::string> get(std::string_view key) const;

  // Every .js file's hash, then the inline-script hashes held for the page
  // `key` (none for a key that is not an HTML page of the table).
  std::vector<std::string_view> script_hashes(std::string_view key) const;

  // The table's (path, compressed data) pairs in table order.
  std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> entries() const;

 private:
  const AssetTable* table_;
};

// A brotli stream's decompressed bytes, none when it is not one complete
// stream (damaged, truncated, or followed by stray bytes).
std::optional<std::string> decompress(std::span<const std::uint8_t> stream);

// The scheme the windows load the program's own pages from, as
// "vantu://localhost/...".
inline constexpr std::string_view kSchemeOrigin = "vantu://localhost";

// What the application scheme answers: status, headers in order, body.
struct AppResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// Answers one request of the application scheme. `uri` is the request URI as
// text ("vantu://localhost/widget?x#y"); `origin` is the requesting window's
// origin, echoed in Access-Control-Allow-Origin. Paths that name no file get
// "/index.html"; a page is sent with the configured policy, its "script-src"
// holding "'self'" once and then every script hash that comes with it. Only
// when even "/index.html" cannot be produced (a broken build) does it answer
// 500, logged as an error.
AppResponse serve_app_request(const shell::AppContext& context, std::string_view uri, std::string_view origin);

// The Content-Type for a body served at `path`: a recognised content
// signature first (PNG, WOFF/WOFF2, WebAssembly, HTML; never for ".svg"),
// else the path's extension, else "text/html".
std::string_view content_type_for(std::string_view path, std::string_view body);

}  // namespace vantu::assets
