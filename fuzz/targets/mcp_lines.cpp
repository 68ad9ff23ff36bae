// The MCP server's reader of standard input: bytes of any kind, lines of any
// length (here past a bound of 64 bytes), LF and CR LF endings, a last line
// without one. Each line of the input is read as exactly one read, whole when
// it is text within the bound.
#include <cstdio>
#include <string>
#include <string_view>

#include "app/mcp/server.h"
#include "fuzz/fuzz.h"
#include "shared/base/unicode.h"

using namespace vantu;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kBound = 64;
  if (size == 0) return 0;
  std::string input(fuzz::as_text(data, size));
  std::FILE* in = fmemopen(input.data(), input.size(), "r");
  fuzz::require(in != nullptr);
  std::string_view rest = input;
  for (mcp::LineRead read = mcp::next_line(in, kBound); read.kind != mcp::LineRead::Kind::End;
       read = mcp::next_line(in, kBound)) {
    fuzz::require(!rest.empty());
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.size() > kBound) {
      fuzz::require(read.kind == mcp::LineRead::Kind::TooLong && read.text.empty());
    } else if (!unicode::is_valid_utf8(line)) {
      fuzz::require(read.kind == mcp::LineRead::Kind::NotText && read.text.empty());
    } else {
      fuzz::require(read.kind == mcp::LineRead::Kind::Line && read.text == line);
    }
  }
  fuzz::require(rest.empty());
  std::fclose(in);
  return 0;
}
