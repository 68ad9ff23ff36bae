// vantu_embed_assets <folder> <out.cpp> <out.bin> <qualified function name>
//
// Packs the web build in <folder> into a generated C++ table (see pack.h).
// Each output is written to a temporary name and renamed into place, so a
// failed run never leaves half a table for the next build to compile.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "scripts/embed-assets/pack.h"

namespace {

bool write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::path temporary = path;
  temporary += ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) return false;
  }
  std::error_code ec;
  std::filesystem::rename(temporary, path, ec);
  return !ec;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: vantu_embed_assets <folder> <out.cpp> <out.bin> <function>\n");
    return 2;
  }
  std::filesystem::path blob_path = std::filesystem::absolute(argv[3]);
  auto packed = vantu::embed::pack_folder(argv[1]);
  if (!packed) {
    std::fprintf(stderr, "vantu_embed_assets: %s\n", packed.error().c_str());
    return 1;
  }
  auto table = vantu::embed::emit_table(*packed, argv[4], blob_path);
  if (!write_file(blob_path, table.blob) || !write_file(argv[2], table.source)) {
    std::fprintf(stderr, "vantu_embed_assets: cannot write %s or %s\n", argv[2], argv[3]);
    return 1;
  }
  return 0;
}
