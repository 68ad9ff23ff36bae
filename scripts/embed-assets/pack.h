// Turns the web build's output folder into the asset table the program holds:
// each file brotli-compressed with a 22-bit window, the CSP hash of every
// .js file and of each inline <script> of each HTML page, and the C++ source
// that places the compressed bytes in read-only data with `.incbin`.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantu::embed {

struct PackedFile {
  std::string path;        // "/_app/version.json": relative to the folder, leading "/"
  std::string compressed;  // one complete brotli stream
};

struct PackedAssets {
  std::vector<PackedFile> files;           // sorted by path, byte order
  std::vector<std::string> script_hashes;  // one per .js file, in path order
  // Each HTML page's inline-script hashes, in path order.
  std::vector<std::pair<std::string, std::vector<std::string>>> page_scripts;
};

// The CSP source for `bytes`: "'sha256-" + base64 of the SHA-256 digest + "'".
std::string csp_hash(std::string_view bytes);

// The exact text between each inline <script ...> and its </script>, in
// document order; scripts with a src attribute are not inline.
std::vector<std::string_view> inline_scripts(std::string_view html);

// One brotli stream of `bytes` at the highest quality and a 22-bit window.
std::expected<std::string, std::string> compress(std::string_view bytes);

// Every regular file below `folder`, packed. The error is one sentence.
std::expected<PackedAssets, std::string> pack_folder(const std::filesystem::path& folder);

struct EmittedTable {
  std::string source;  // C++ defining `function_name`
  std::string blob;    // every compressed stream, back to back
};

// The generated table: `function_name` (qualified, "vantu::assets::x")
// returns the vantu::assets::AssetTable whose streams `.incbin` reads from
// `blob_path`, where the caller writes `blob`. The source names the blob's
// digest, so a compiler cache never reuses an object built from older bytes.
EmittedTable emit_table(const PackedAssets& packed, std::string_view function_name,
                        const std::filesystem::path& blob_path);

}  // namespace vantu::embed
