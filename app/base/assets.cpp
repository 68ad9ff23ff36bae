/*
 * Turns a request URI into a response built from the compressed files in memory. The URI is
 * reduced to a path, the path is tried under up to four keys, and the first key whose stream
 * decompresses supplies the body. The body's opening bytes or the path's extension then give the
 * content type, and HTML files also get a security policy extended with their script hashes.
 * Nothing is kept between requests: the table is only read, and the policy is extended on a copy.
 */
#include "app/base/assets.h"

#include <algorithm>
#include <array>

#include <brotli/decode.h>
#include <spdlog/spdlog.h>

#include "app/base/app_context.h"
#include "app/base/logging.h"

namespace vantu::assets {

namespace {

// Decompression works through two fixed buffers of this size.
constexpr std::size_t kStep = 4096;

// The shell's logger once the program has set it up, else the default one.
// The shell's own target, kept at debug so each missed candidate shows.
std::shared_ptr<spdlog::logger> shell_log() { return logging::logger(logging::kShellTarget); }

// Binary search for the first entry not below the key, then an equality check, since that entry
// may be a later path. It relies on the table being sorted by byte order; an unsorted table would
// make present files look missing.
const AssetEntry* find_entry(const AssetTable& table, std::string_view key) {
  auto it = std::lower_bound(table.entries.begin(), table.entries.end(), key,
                             [](const AssetEntry& e, std::string_view k) { return e.path_text() < k; });
  if (it == table.entries.end() || it->path_text() != key) return nullptr;
  return &*it;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%XX" becomes its byte; a "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text, so a "%" or "%2" at the very end is copied as it
    // stands.
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex_digit(text[i + 1]);
      int lo = hex_digit(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        // For "%2E" this is 2 * 16 + 14 = 46, the byte for ".". Output is not decoded again, so
        // "%2541" gives "%41" and not "A".
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether `text` ends with `suffix`, which is lower case, in any case.
bool ends_with_ci(std::string_view text, std::string_view suffix) {
  // Without this check the subtraction below would wrap around for a text shorter than the suffix.
  if (text.size() < suffix.size()) return false;
  text.remove_prefix(text.size() - suffix.size());
  return std::equal(suffix.begin(), suffix.end(), text.begin(), [](char s, char t) { return s == lower(t); });
}

// Whether `text` begins with `prefix`, which is lower case, in any case.
bool starts_with_ci(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (lower(text[i]) != prefix[i]) return false;
  }
  return true;
}

// An HTML document by its opening: a doctype, a comment or a common tag
// (followed by a blank or ">"), after any leading white space.
bool looks_like_html(std::string_view body) {
  auto start = body.find_first_not_of(" \t\n\r\f");
  if (start == std::string_view::npos) return false;
  body.remove_prefix(start);
  if (starts_with_ci(body, "<!doctype html") || body.starts_with("<!--")) return true;
  static constexpr std::array<std::string_view, 15> kTags = {"<html", "<head", "<script", "<iframe", "<h1",
                                                             "<div",  "<font", "<table",  "<a",      "<style",
                                                             "<title", "<b",   "<body",   "<br",     "<p"};
  for (auto tag : kTags) {
    // The strict size test guarantees a character after the tag to look at. That character keeps
    // "<b" from matching a longer name such as "<button".
    if (starts_with_ci(body, tag) && body.size() > tag.size()) {
      char next = body[tag.size()];
      if (next == ' ' || next == '>') return true;
    }
  }
  return false;
}

std::optional<std::string_view> sniffed_type(std::string_view body) {
  using namespace std::string_view_literals;
  if (body.starts_with("\x89PNG\r\n\x1a\n"sv)) return "image/png";
  if (body.starts_with("wOFF") || body.starts_with("wOF2")) return "application/font-woff";
  // The sv suffix keeps the leading zero byte. As a plain C string the literal would end there, be
  // empty, and match every body.
  if (body.starts_with("\0asm"sv)) return "application/wasm";
  if (looks_like_html(body)) return "text/html";
  return std::nullopt;
}

// Joins the directives in the container's order, as in "default-src 'self'; script-src 'self'". A
// directive without sources is written as its name alone.
std::string serialise_policy(const shell::ContentSecurityPolicy& policy) {
  std::string out;
  for (const auto& [directive, sources] : policy) {
    if (!out.empty()) out += "; ";
    out += directive;
    if (!sources.empty()) {
      out += ' ';
      out += sources;
    }
  }
  return out;
}

// The configured policy with "script-src" holding "'self'" once, then the hashes.
std::string page_policy(const shell::ContentSecurityPolicy& configured, std::span<const std::string_view> hashes) {
  shell::ContentSecurityPolicy policy = configured;
  // Indexing adds an empty "script-src" when none is configured, so the result names one in either
  // case.
  std::string& script = policy["script-src"];
  bool has_self = false;
  for (std::size_t at = 0; at < script.size();) {
    auto end = script.find(' ', at);
    if (end == std::string::npos) end = script.size();
    // Whole words are compared, so a longer source that merely contains 'self' does not count.
    if (std::string_view(script).substr(at, end - at) == "'self'") has_self = true;
    at = end + 1;
  }
  auto append = [&script](std::string_view source) {
    if (!script.empty()) script += ' ';
    script += source;
  };
  if (!has_self) append("'self'");
  for (auto hash : hashes) append(hash);
  return serialise_policy(policy);
}

}  // namespace

// Feeds the stream to the decoder in pieces of at most kStep bytes and appends whatever each round
// produced. Every way out of the loop leads through the one destroy call, so the decoder state is
// freed on failure too, and partial output is dropped.
std::optional<std::string> decompress(std::span<const std::uint8_t> stream) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) return std::nullopt;
  std::string out;
  out.reserve(stream.size());
  std::array<std::uint8_t, kStep> buffer;
  std::size_t used = 0;
  bool ok = false;
  for (;;) {
    std::size_t available_in = std::min(kStep, stream.size() - used);
    const std::uint8_t* next_in = stream.data() + used;
    std::size_t available_out = buffer.size();
    std::uint8_t* next_out = buffer.data();
    auto result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
    // The decoder may stop before the end of a piece when the output buffer is full. Counting from
    // next_in offers the unread bytes again in the next round.
    used = static_cast<std::size_t>(next_in - stream.data());
    out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - available_out);
    if (result == BROTLI_DECODER_RESULT_SUCCESS) {
      ok = used == stream.size();
      break;
    }
    if (result == BROTLI_DECODER_RESULT_ERROR) break;
    // Wanting input when none is left means a truncated or empty stream. A full output buffer is
    // no reason to stop even then, as the decoder can still hold bytes to hand out.
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT && used == stream.size()) break;
  }
  BrotliDecoderDestroyInstance(state);
  if (!ok) return std::nullopt;
  return out;
}

std::optional<std::string> AssetProvider::get(std::string_view key) const {
  const AssetEntry* entry = find_entry(*table_, key);
  if (entry == nullptr) return std::nullopt;
  return decompress(entry->stream());
}

// The views point into the table's own storage and stay valid only as long as that does.
std::vector<std::string_view> AssetProvider::script_hashes(std::string_view key) const {
  std::vector<std::string_view> out(table_->script_hashes.begin(), table_->script_hashes.end());
  for (const auto& page : table_->page_scripts) {
    if (page.page == key) out.insert(out.end(), page.hashes.begin(), page.hashes.end());
  }
  return out;
}

std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> AssetProvider::entries() const {
  std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> out;
  out.reserve(table_->entries.size());
  for (const auto& entry : table_->entries) out.emplace_back(entry.path_text(), entry.stream());
  return out;
}

std::string_view content_type_for(std::string_view path, std::string_view body) {
  // An SVG is text that could open with a comment and so pass for HTML, hence its extension
  // decides.
  if (!ends_with_ci(path, ".svg")) {
    if (auto sniffed = sniffed_type(body)) return *sniffed;
  }
  auto dot = path.rfind('.');
  if (dot == std::string_view::npos) return "text/html";
  std::string extension;
  for (char c : path.substr(dot + 1)) extension += lower(c);
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kTypes = {{
      {"css", "text/css"},
      {"less", "text/css"},
      {"sass", "text/css"},
      {"styl", "text/css"},
      {"csv", "text/csv"},
      {"html", "text/html"},
      {"ico", "image/vnd.microsoft.icon"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"json", "application/json"},
      {"jsonld", "application/ld+json"},
      {"mp4", "video/mp4"},
      {"bin", "application/octet-stream"},
      {"rtf", "application/rtf"},
      {"svg", "image/svg+xml"},
      {"txt", "text/plain"},
  }};
  for (const auto& [ext, type] : kTypes) {
    if (ext == extension) return type;
  }
  return "text/html";
}

AppResponse serve_app_request(const shell::AppContext& context, std::string_view uri, std::string_view origin) {
  // The query and fragment are cut before decoding, so an encoded "%3F" stays part of the path
  // instead of starting a query.
  uri = uri.substr(0, uri.find_first_of("?#"));
  // A URI outside the program's own origin leaves an empty path and so gets the start-up page.
  std::string_view rest = uri.starts_with(kSchemeOrigin) ? uri.substr(kSchemeOrigin.size()) : std::string_view{};
  if (rest.ends_with('/')) rest.remove_suffix(1);
  std::string path = percent_decode(rest);
  if (path.starts_with('/')) path.erase(0, 1);
  if (path.empty()) path = "index.html";

  // For "widget" these are /widget, /widget.html, /widget/index.html and /index.html. The order
  // matters: a file's exact name has to come before the page guesses, and the start-up page last.
  const std::array<std::string, 4> candidates = {"/" + path, "/" + path + ".html", "/" + path + "/index.html",
                                                 "/index.html"};
  std::optional<std::string> body;
  std::string_view found;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    body = context.assets.get(candidates[i]);
    if (body) {
      // A view into the candidates array, which lives until the function returns.
      found = candidates[i];
      break;
    }
    if (i + 1 < candidates.size()) {
      shell_log()->debug("asset {} not found for path {}; trying {}", candidates[i], path, candidates[i + 1]);
    }
  }

  AppResponse response;
  response.headers = context.security.headers;
  response.headers.emplace_back("Access-Control-Allow-Origin", std::string(origin));
  if (!body) {
    shell_log()->error("asset not found for path {}, and /index.html could not be produced", path);
    response.status = 500;
    response.headers.emplace_back("Content-Type", "text/plain");
    response.body = "The page could not be loaded.";
    return response;
  }
  response.headers.emplace_back("Content-Type", std::string(content_type_for(path, *body)));
  // The key that was found decides, not the requested path, so a route answered with the start-up
  // page gets that page's policy and hashes.
  if (found.ends_with(".html") && !context.security.csp.empty()) {
    auto hashes = context.assets.script_hashes(found);
    response.headers.emplace_back("Content-Security-Policy", page_policy(context.security.csp, hashes));
  }
  // Moved out last, because the content type above is read from these bytes.
  response.body = std::move(*body);
  return response;
}

}  // namespace vantu::assets
