#include "app/diagnostics/scrub_patterns.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "shared/base/regex.h"

namespace vantu::monitoring {

namespace {

// The scheme the windows load the program's own pages from.
constexpr std::string_view kAppScheme = "vantu";

// A fixed pattern that does not compile is a defect of the program.
const regex::Regex& checked(const std::expected<regex::Regex, std::string>& compiled, std::string_view name) {
  if (!compiled) {
    std::fprintf(stderr, "monitoring regex %.*s\n", static_cast<int>(name.size()), name.data());
    std::abort();
  }
  return *compiled;
}

}  // namespace

#define VANTU_FIXED_PATTERN(name, pattern)                    \
  const regex::Regex& name() {                                \
    static const auto re = regex::Regex::compile(pattern);    \
    return checked(re, #name);                                \
  }

VANTU_FIXED_PATTERN(word_re, R"([\p{L}\p{N}]+)")
VANTU_FIXED_PATTERN(url_re, std::string(R"((?i)\b(?:https?|wss?|ipc|)") + std::string(kAppScheme) +
                                R"(|asset|file|blob)://[^\s"'`<>)\]]+)")
VANTU_FIXED_PATTERN(data_url_re, R"((?i)\bdata:[a-z]+/[a-z0-9.+-]+(?:;[a-z0-9=.-]+)*,[^\s"'`)]*)")
VANTU_FIXED_PATTERN(email_re, R"([\p{L}\p{N}._%+-]+@[\p{L}\p{N}.-]+\.\p{L}{2,})")
VANTU_FIXED_PATTERN(pair_re,
                    R"((?i)\b(authorization|proxy-authorization|cookie|set-cookie|x-api-key|api[_-]?key|apikey|)"
                    R"(access[_-]?token|refresh[_-]?token|id[_-]?token|auth[_-]?token|token|secret|client[_-]?secret|)"
                    R"(password|passwd)(["']?\s*[:=]\s*["']?)[^\s"',;&]+)")
VANTU_FIXED_PATTERN(entropy_re, R"([A-Za-z0-9_-]{32,})")
VANTU_FIXED_PATTERN(base64_re, R"([A-Za-z0-9+/]{40,}={0,2})")
VANTU_FIXED_PATTERN(dq_re, R"("[^"\n]+")")
VANTU_FIXED_PATTERN(ldq_re, "\u201c[^\u201d\\n]+\u201d")
VANTU_FIXED_PATTERN(lsq_re, "\u2018[^\u2019\\n]+\u2019")
VANTU_FIXED_PATTERN(bt_re, R"(`([^`\n]+)`)")
VANTU_FIXED_PATTERN(code_re, R"(^[A-Za-z_][A-Za-z0-9_:.<>()\[\]&*-]*$)")
VANTU_FIXED_PATTERN(sq_re, R"((?<![\p{L}\p{N}])'[^'\n]+'(?![\p{L}\p{N}]))")
VANTU_FIXED_PATTERN(url_parts_re, R"((?i)^([a-z][a-z0-9+.-]*:)?(//([^/?#]*))?([^?#]*))")
VANTU_FIXED_PATTERN(keep_segment_re,
                    R"(^(?:[A-Za-z_-]{1,40}|v\d{1,3}|[A-Za-z0-9_.-]{1,120}\.(?:js|mjs|cjs|css|wasm|map|html|svelte|ts))$)")
VANTU_FIXED_PATTERN(is_url_re, R"((?i)^[a-z][a-z0-9+.-]*://)")
VANTU_FIXED_PATTERN(mac_home_re, R"(/Users/[^/]+)")
VANTU_FIXED_PATTERN(linux_home_re, R"(/home/[^/]+)")
VANTU_FIXED_PATTERN(win_home_re, R"(([A-Za-z]:\\Users\\)[^\\]+)")
VANTU_FIXED_PATTERN(text_home_re, R"((/Users/|/home/)[^/\s"'`]+)")
VANTU_FIXED_PATTERN(text_win_home_re, R"(([A-Za-z]:\\Users\\)[^\\\s"'`]+)")

#undef VANTU_FIXED_PATTERN

}  // namespace vantu::monitoring
