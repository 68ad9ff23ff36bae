// Heavy library headers, compiled once for the whole core library.
#pragma once
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

// libfmt 9 builds the formatting engine into the shared library but its
// header does not say so: without this declaration every unit that formats
// (every spdlog call) compiles the whole engine again, float printing
// included, which was a third of the app library's code. GCC only: clang
// mangles the instantiation with the unresolved `std::conditional` of
// FMT_BUFFER_CONTEXT, a name the library does not export, so a clang build
// (the fuzz targets) must instantiate the engine itself.
#if !defined(__clang__)
FMT_BEGIN_NAMESPACE
namespace detail {
extern template void vformat_to<char>(buffer<char>&, basic_string_view<char>,
                                      basic_format_args<FMT_BUFFER_CONTEXT(char)>, locale_ref);
}
FMT_END_NAMESPACE
#endif
