#include "app/model/redact.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "shared/base/regex.h"

namespace vantu::redact {

namespace {

struct Row {
  std::string_view pattern;
  std::string_view replacement;
};

// Order matters: vendor-specific keys before the generic "sk-" form, and the
// assignment rows last, so a whole secret line ends in its marker whatever an
// earlier row put there.
constexpr std::array<Row, 23> kRows{{
    {R"((?s)-----BEGIN [A-Z0-9 _-]{0,100}PRIVATE KEY(?: BLOCK)?-----.*?-----END [A-Z0-9 _-]{0,100}PRIVATE KEY(?: BLOCK)?-----)",
     "[REDACTED:private-key]"},
    {R"((?s)-----BEGIN [A-Z0-9 _-]{0,100}PRIVATE KEY(?: BLOCK)?-----.*)", "[REDACTED:private-key-truncated]"},
    {R"(\bsk-ant-(?:api|admin)[A-Za-z0-9_-]{20,}\b)", "[REDACTED:anthropic-key]"},
    {R"(\b(?:sk-(?:proj|svcacct|admin)-[A-Za-z0-9_-]{20,}|sk-[A-Za-z0-9]{20}T3BlbkFJ[A-Za-z0-9]{20})\b)",
     "[REDACTED:openai-key]"},
    {R"(\bsk-or-v1-[A-Za-z0-9]{20,}\b)", "[REDACTED:openrouter-key]"},
    {R"(\bsk-(?:or-|live-|test-)?[A-Za-z0-9_-]{16,}\b)", "[REDACTED:api-key]"},
    {R"(\b(?:sk|rk)_(?:test|live|prod)_[A-Za-z0-9]{10,99}\b)", "[REDACTED:stripe-key]"},
    {R"(\bgh[pousr]_[A-Za-z0-9]{20,}\b)", "[REDACTED:github-token]"},
    {R"(\bgithub_pat_[A-Za-z0-9_]{22,}\b)", "[REDACTED:github-token]"},
    {R"(\b(?:AKIA|ASIA|ABIA|ACCA|A3T[A-Z0-9])[A-Z0-9]{16}\b)", "[REDACTED:aws-access-key]"},
    {R"((?i)\bnpm_[A-Za-z0-9]{36}\b)", "[REDACTED:npm-token]"},
    {R"(\bAIza[\w-]{35}\b)", "[REDACTED:gcp-key]"},
    {R"(\bxox[abposr]-[A-Za-z0-9-]{10,}\b)", "[REDACTED:slack-token]"},
    {R"((?i)\bxapp-[0-9]-[A-Za-z0-9]+-[0-9]+-[A-Za-z0-9]+\b)", "[REDACTED:slack-token]"},
    {R"((?i)hooks\.slack\.com/(?:services|workflows|triggers)/[A-Za-z0-9+/]{20,60})", "[REDACTED:slack-webhook]"},
    {R"(\b(?:eyJ[A-Za-z0-9_-]{8,}\.eyJ[A-Za-z0-9_-]{8,}\.[A-Za-z0-9_-]{6,}|eyJ[A-Za-z0-9_-]{8,}\.[A-Za-z0-9_-]{8,}\.[A-Za-z0-9_-]{6,})\b)",
     "[REDACTED:jwt]"},
    {R"((?i)\b(postgres|postgresql|mysql|mongodb|mongodb\+srv|redis|rediss|amqp|amqps|[a-z][a-z0-9+]{1,20})://([^:/@\s]+):[^@/\s]+@)",
     "$1://$2:[REDACTED:password]@"},
    {R"((?i)\bbearer\s+[A-Za-z0-9._~+/-]{16,}=*)", "Bearer [REDACTED:token]"},
    {R"((?i)\bbasic\s+[A-Za-z0-9+/]{12,}=*)", "Basic [REDACTED:token]"},
    {R"(\bya29\.[A-Za-z0-9_-]{15,})", "[REDACTED:google-oauth-token]"},
    {R"(\b1//[A-Za-z0-9_-]{20,})", "[REDACTED:google-refresh-token]"},
    {R"((?i)(aws[^\r\n]{0,20}?secret[^\r\n]{0,20}?[:=]\s*['"]?)[A-Za-z0-9/+=]{40}(['"]?))",
     "$1[REDACTED:aws-secret-key]$2"},
    {R"((?im)^(\s*(?:export\s+)?['"]?[A-Za-z0-9_.-]*(?:SECRET|TOKEN|PASSWORD|PASSWD|CREDENTIALS|(?:API|PRIVATE|ACCESS)[_-]?KEY)[A-Za-z0-9_.-]*['"]?\s*[=:]\s*)\S.*)",
     "$1[REDACTED:secret]"},
}};

using Table = std::vector<std::pair<std::unique_ptr<regex::Regex>, std::string_view>>;

const Table& redactions() {
  static const Table table = [] {
    Table built;
    built.reserve(kRows.size());
    for (const Row& row : kRows) {
      if (auto checked = regex::Regex::compile(row.pattern); !checked) {
        std::fprintf(stderr, "redaction pattern must compile: %s\n", checked.error().c_str());
        std::abort();
      }
      built.emplace_back(std::make_unique<regex::Regex>(row.pattern), row.replacement);
    }
    return built;
  }();
  return table;
}

}  // namespace

std::string redact_secrets(std::string_view text) {
  std::string out(text);
  for (const auto& [pattern, replacement] : redactions()) out = pattern->replace_all(out, replacement);
  return out;
}

}  // namespace vantu::redact
