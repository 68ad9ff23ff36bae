// Formats as the libraries do (our code into a string, spdlog into a memory
// buffer), under the shared precompiled header. Linked into the clang-built
// target, so a declaration in that header that a clang build cannot link
// (fmt's formatting engine, declared as instantiated in libfmt) fails here.
#include <iterator>
#include <string>

#include <fmt/format.h>

namespace vantu::fuzz {

std::string format_as_the_libraries_do(int count, double share) {
  std::string out;
  fmt::format_to(std::back_inserter(out), "{} at {}", count, share);
  fmt::memory_buffer buffer;
  fmt::format_to(std::back_inserter(buffer), "[{:>12}]", out);
  return fmt::to_string(buffer);
}

}  // namespace vantu::fuzz
