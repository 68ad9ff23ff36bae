/*
 * Checks the asset packer from single hashes up to the generated source. Script extraction runs on
 * awkward markup, compression is proved by a round trip through assets::decompress, and folder
 * packing works on a temporary tree. The emitted table is searched as text and not compiled here,
 * so these checks cover its wording and escaping.
 */
#include "scripts/embed-assets/pack.h"

#include <fstream>
#include <span>

#include <gtest/gtest.h>

#include "app/base/assets.h"
#include "testing/temp_dir.h"

namespace vantu::embed {
namespace {

// The span points into `s`, so the string must live until decompress has returned; a temporary
// does so within one expression.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Opening a stream does not create folders, so the parents are made first. The unnamed stream
// closes at the end of its statement, which puts the bytes on disk before pack_folder reads them.
void write(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

TEST(Pack, CspHashIsBase64OfSha256) {
  EXPECT_EQ(csp_hash(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
  EXPECT_EQ(csp_hash("abc"), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
}

TEST(Pack, InlineScriptsAreTheExactTextBetweenTheTags) {
  // One script has a src, one upper-case tag hides a ">" inside a quoted attribute and ends with a
  // space in its closing tag, and <scripts> merely begins like a script tag. Two bodies remain.
  std::string page =
      "<head><script src=\"/a.js\" type=module></script>"
      "<SCRIPT data-x='a>b'>\n  start(1);\n</SCRIPT >"
      "<scripts>no</scripts><script>two()</script></head>";
  auto scripts = inline_scripts(page);
  ASSERT_EQ(scripts.size(), 2u);
  EXPECT_EQ(scripts[0], "\n  start(1);\n");
  EXPECT_EQ(scripts[1], "two()");
  EXPECT_TRUE(inline_scripts("<script>never closed").empty());

  // One changed byte of the script changes its hash.
  std::string changed = page;
  // The digit stands six bytes into "start(1)".
  changed[changed.find("start(1)") + 6] = '2';
  EXPECT_NE(csp_hash(inline_scripts(changed)[0]), csp_hash(scripts[0]));
  EXPECT_EQ(csp_hash(inline_scripts(changed)[1]), csp_hash(scripts[1]));
}

TEST(Pack, CompressesWithA22BitWindow) {
  for (std::string input : {std::string("{\"version\":\"1\"}"), std::string(300000, 'x')}) {
    auto stream = compress(input);
    ASSERT_TRUE(stream.has_value());
    // Brotli states its window in the first bits of the stream; the four-bit code 0x0b means 22
    // bits.
    EXPECT_EQ(static_cast<std::uint8_t>((*stream)[0]) & 0x0f, 0x0b);
    EXPECT_EQ(assets::decompress(bytes_of(*stream)), input);
  }
  // An empty file is the one-byte empty stream, which names no window.
  EXPECT_EQ(assets::decompress(bytes_of(*compress(""))), "");
}

TEST(Pack, FolderIsPackedInPathOrder) {
  testing::TempDir dir;
  // The files are written out of path order, so the sorted lists below are the packer's work.
  write(dir.path() / "index.html", "<script>boot()</script><script src=/x.js></script>");
  write(dir.path() / "_app/b.js", "b");
  write(dir.path() / "_app/a.js", "a");
  write(dir.path() / "_app/version.json", "{}");
  write(dir.path() / "_app/sub/page.html", "<p>none</p>");

  auto packed = pack_folder(dir.path());
  ASSERT_TRUE(packed.has_value()) << packed.error();
  std::vector<std::string> paths;
  for (const auto& f : packed->files) paths.push_back(f.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"/_app/a.js", "/_app/b.js", "/_app/sub/page.html",
                                             "/_app/version.json", "/index.html"}));
  EXPECT_EQ(packed->script_hashes, (std::vector<std::string>{csp_hash("a"), csp_hash("b")}));
  ASSERT_EQ(packed->page_scripts.size(), 2u);
  EXPECT_EQ(packed->page_scripts[0].first, "/_app/sub/page.html");
  // A page without scripts keeps its entry, with an empty list.
  EXPECT_TRUE(packed->page_scripts[0].second.empty());
  EXPECT_EQ(packed->page_scripts[1].second, (std::vector<std::string>{csp_hash("boot()")}));
  EXPECT_EQ(assets::decompress(bytes_of(packed->files[3].compressed)), "{}");

  EXPECT_FALSE(pack_folder(dir.path() / "missing").has_value());
}

TEST(Pack, EmittedSourceNamesTheBlobAndItsDigest) {
  PackedAssets packed;
  packed.files.push_back({"/a \"b\".js", *compress("one")});
  packed.script_hashes.push_back(csp_hash("one"));
  auto first = emit_table(packed, "vantu::assets::demo", "/build/demo.bin");
  EXPECT_EQ(first.blob, packed.files[0].compressed);
  EXPECT_NE(first.source.find("vantu::assets::AssetTable& demo()"), std::string::npos);
  // The assembler text is itself inside a C++ literal, so its quotes show up as \042. The 0 is the
  // first stream's offset.
  EXPECT_NE(first.source.find(R"(.incbin \042/build/demo.bin\042,0,)"), std::string::npos);
  EXPECT_NE(first.source.find(R"("/a \042b\042.js")"), std::string::npos);

  // Same sizes, other bytes: the source still changes.
  packed.files[0].compressed.back() ^= 1;
  // Path, sizes and script hashes are unchanged, so the digest alone makes the difference.
  EXPECT_NE(emit_table(packed, "vantu::assets::demo", "/build/demo.bin").source, first.source);
}

}  // namespace
}  // namespace vantu::embed
