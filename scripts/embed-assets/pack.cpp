#include "scripts/embed-assets/pack.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include <brotli/encode.h>
#include <openssl/evp.h>

namespace vantu::embed {

namespace {

constexpr int kWindowBits = 22;

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// The position of `needle` (lower case) in `text` from `from`, in any case.
std::size_t find_ci(std::string_view text, std::string_view needle, std::size_t from) {
  for (std::size_t at = from; at + needle.size() <= text.size(); ++at) {
    bool match = true;
    for (std::size_t i = 0; i < needle.size() && match; ++i) match = lower(text[at + i]) == needle[i];
    if (match) return at;
  }
  return std::string_view::npos;
}

struct OpeningTag {
  std::size_t end = std::string_view::npos;  // just past its ">"
  bool has_src = false;
};

// Reads the attributes of a tag whose name ends at `at`, up to its ">".
OpeningTag read_opening_tag(std::string_view html, std::size_t at) {
  OpeningTag tag;
  while (at < html.size()) {
    while (at < html.size() && (is_space(html[at]) || html[at] == '/')) ++at;
    if (at >= html.size()) break;
    if (html[at] == '>') {
      tag.end = at + 1;
      return tag;
    }
    std::size_t name_start = at;
    while (at < html.size() && !is_space(html[at]) && html[at] != '=' && html[at] != '>' && html[at] != '/') ++at;
    std::string name;
    for (char c : html.substr(name_start, at - name_start)) name += lower(c);
    if (name == "src") tag.has_src = true;
    while (at < html.size() && is_space(html[at])) ++at;
    if (at < html.size() && html[at] == '=') {
      ++at;
      while (at < html.size() && is_space(html[at])) ++at;
      if (at < html.size() && (html[at] == '"' || html[at] == '\'')) {
        auto close = html.find(html[at], at + 1);
        at = close == std::string_view::npos ? html.size() : close + 1;
      } else {
        while (at < html.size() && !is_space(html[at]) && html[at] != '>') ++at;
      }
    }
  }
  return tag;
}

std::string base64(const unsigned char* bytes, std::size_t size) {
  std::string out(4 * ((size + 2) / 3) + 1, '\0');
  int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes, static_cast<int>(size));
  out.resize(static_cast<std::size_t>(written));
  return out;
}

std::expected<std::string, std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected("cannot read " + path.string());
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::unexpected("cannot read " + path.string());
  return bytes;
}

// `text` as the body of a C++ string literal: printable ASCII stays, the
// rest (and quotes and backslashes) becomes an octal escape.
std::string cpp_literal(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\%03o", c);
      out += escape;
    }
  }
  return out + "\"";
}

// `text` inside an assembler string: quotes and backslashes escaped.
std::string asm_quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::array<unsigned char, 32> sha256(std::string_view bytes) {
  std::array<unsigned char, 32> digest{};
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), nullptr, EVP_sha256(), nullptr);
  return digest;
}

std::string hex_digest(std::string_view bytes) {
  std::string out;
  for (unsigned char byte : sha256(bytes)) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", byte);
    out += pair;
  }
  return out;
}

std::string symbol_prefix(std::string_view function_name) {
  std::string out;
  for (char c : function_name) out += (c == ':') ? '_' : c;
  return out;
}

}  // namespace

std::string csp_hash(std::string_view bytes) {
  auto digest = sha256(bytes);
  return "'sha256-" + base64(digest.data(), digest.size()) + "'";
}

std::vector<std::string_view> inline_scripts(std::string_view html) {
  std::vector<std::string_view> scripts;
  std::size_t at = 0;
  while ((at = find_ci(html, "<script", at)) != std::string_view::npos) {
    std::size_t name_end = at + 7;
    if (name_end < html.size() && !is_space(html[name_end]) && html[name_end] != '>' && html[name_end] != '/') {
      at = name_end;  // another tag, such as <scripts>
      continue;
    }
    OpeningTag tag = read_opening_tag(html, name_end);
    if (tag.end == std::string_view::npos) break;
    std::size_t close = find_ci(html, "</script", tag.end);
    if (close == std::string_view::npos) break;
    if (!tag.has_src) scripts.push_back(html.substr(tag.end, close - tag.end));
    at = close + 8;
  }
  return scripts;
}

std::expected<std::string, std::string> compress(std::string_view bytes) {
  std::size_t bound = std::max<std::size_t>(BrotliEncoderMaxCompressedSize(bytes.size()), 64);
  std::string out(bound, '\0');
  std::size_t size = out.size();
  bool ok = BrotliEncoderCompress(BROTLI_MAX_QUALITY, kWindowBits, BROTLI_MODE_GENERIC, bytes.size(),
                                  reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                                  reinterpret_cast<std::uint8_t*>(out.data()));
  if (!ok) return std::unexpected("brotli could not compress " + std::to_string(bytes.size()) + " bytes");
  out.resize(size);
  return out;
}

std::expected<PackedAssets, std::string> pack_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) return std::unexpected(folder.string() + " is not a folder");
  std::vector<std::pair<std::string, std::filesystem::path>> found;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    // Appended: GCC 12 warns falsely (-Wstringop-overflow) on a literal put
    // before a string.
    std::string name = "/";
    name += it->path().lexically_relative(folder).generic_string();
    found.emplace_back(std::move(name), it->path());
  }
  if (ec) return std::unexpected("cannot list " + folder.string() + ": " + ec.message());
  std::sort(found.begin(), found.end());

  PackedAssets packed;
  for (const auto& [path, file] : found) {
    auto bytes = read_file(file);
    if (!bytes) return std::unexpected(bytes.error());
    if (path.ends_with(".js")) packed.script_hashes.push_back(csp_hash(*bytes));
    if (path.ends_with(".html")) {
      std::vector<std::string> hashes;
      for (auto script : inline_scripts(*bytes)) hashes.push_back(csp_hash(script));
      packed.page_scripts.emplace_back(path, std::move(hashes));
    }
    auto compressed = compress(*bytes);
    if (!compressed) return std::unexpected(path + ": " + compressed.error());
    packed.files.push_back({path, std::move(*compressed)});
  }
  return packed;
}

EmittedTable emit_table(const PackedAssets& packed, std::string_view function_name,
                        const std::filesystem::path& blob_path) {
  EmittedTable out;
  for (const auto& file : packed.files) out.blob += file.compressed;

  std::string qualified(function_name);
  auto split = qualified.rfind("::");
  std::string ns = split == std::string::npos ? "" : qualified.substr(0, split);
  std::string name = split == std::string::npos ? qualified : qualified.substr(split + 2);
  std::string symbol = symbol_prefix(qualified);

  std::ostringstream s;
  s << "// Generated by vantu_embed_assets; do not edit.\n"
    << "#include <cstdint>\n#include <string_view>\n\n#include \"app/base/assets.h\"\n\n";

  // One label per stream, each a slice of the blob. The digest in the
  // assembler text changes whenever the blob does.
  std::ostringstream a;
  a << ".pushsection .rodata." << symbol << ",\"a\",@progbits\n"
    << "# blob sha256 " << hex_digest(out.blob) << "\n";
  std::size_t offset = 0;
  for (std::size_t i = 0; i < packed.files.size(); ++i) {
    std::size_t size = packed.files[i].compressed.size();
    a << ".globl " << symbol << "_" << i << "\n.hidden " << symbol << "_" << i << "\n"
      << symbol << "_" << i << ":\n.incbin " << asm_quoted(blob_path.string()) << "," << offset << "," << size
      << "\n";
    offset += size;
  }
  a << ".popsection\n";
  s << "__asm__(" << cpp_literal(a.str()) << ");\n\n";

  s << "extern \"C\" {\n";
  for (std::size_t i = 0; i < packed.files.size(); ++i) s << "extern const std::uint8_t " << symbol << "_" << i << "[];\n";
  s << "}\n\n";

  if (!ns.empty()) s << "namespace " << ns << " {\n\n";
  s << "const vantu::assets::AssetTable& " << name << "();\n\n"
    << "namespace {\n\n"
    << "const vantu::assets::AssetEntry kEntries[] = {\n";
  if (packed.files.empty()) s << "    {nullptr, 0, nullptr, 0},\n";
  for (std::size_t i = 0; i < packed.files.size(); ++i) {
    const auto& file = packed.files[i];
    s << "    {" << cpp_literal(file.path) << ", " << file.path.size() << ", " << symbol << "_" << i << ", "
      << file.compressed.size() << "},\n";
  }
  s << "};\n\nconstexpr std::string_view kScriptHashes[] = {\n";
  if (packed.script_hashes.empty()) s << "    {},\n";
  for (const auto& hash : packed.script_hashes) s << "    " << cpp_literal(hash) << ",\n";
  s << "};\n\n";
  for (std::size_t p = 0; p < packed.page_scripts.size(); ++p) {
    s << "constexpr std::string_view kPage" << p << "[] = {\n";
    if (packed.page_scripts[p].second.empty()) s << "    {},\n";
    for (const auto& hash : packed.page_scripts[p].second) s << "    " << cpp_literal(hash) << ",\n";
    s << "};\n";
  }
  s << "\nconst vantu::assets::PageScripts kPages[] = {\n";
  if (packed.page_scripts.empty()) s << "    {{}, {}},\n";
  for (std::size_t p = 0; p < packed.page_scripts.size(); ++p) {
    s << "    {" << cpp_literal(packed.page_scripts[p].first) << ", {kPage" << p << ", "
      << packed.page_scripts[p].second.size() << "}},\n";
  }
  s << "};\n\n}  // namespace\n\n"
    << "const vantu::assets::AssetTable& " << name << "() {\n"
    << "  static const vantu::assets::AssetTable table{{kEntries, " << packed.files.size() << "}, {kScriptHashes, "
    << packed.script_hashes.size() << "}, {kPages, " << packed.page_scripts.size() << "}};\n"
    << "  return table;\n}\n";
  if (!ns.empty()) s << "\n}  // namespace " << ns << "\n";
  out.source = s.str();
  return out;
}

}  // namespace vantu::embed
