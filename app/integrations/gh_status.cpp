/*
 * Runs "gh auth status" with the program a lookup names and reads sign-in and account from the
 * printed text; when no such text can be had, the result is the default status, not an error.
 */
#include "app/integrations/gh_status.h"

#include "app/base/platform/child_process.h"
#include "shared/base/unicode.h"

namespace vantu::mcp_install {

json::Value to_json(const GhStatus& s) {
  json::Value out = json::Value::object();
  out["available"] = s.available;
  out["logged_in"] = s.logged_in;
  out["account"] = s.account ? json::Value(*s.account) : json::Value(nullptr);
  return out;
}

GhStatus read_gh_auth_status(int exit_code, std::string_view text) {
  GhStatus status{true, exit_code == 0 && text.find("Logged in to") != std::string_view::npos, std::nullopt};
  constexpr std::string_view kAccount = "account ";
  while (!text.empty()) {
    std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    // A carriage return is dropped only when a line feed follows it.
    if (line.ends_with('\r') && lf != std::string_view::npos) line.remove_suffix(1);
    if (std::size_t at = line.find(kAccount); at != std::string_view::npos) {
      std::string_view rest = line.substr(at + kAccount.size());
      // The name ends at a second "account ": for "account  account two" one blank is left, so
      // there is no word and the account is empty, not null.
      rest = rest.substr(0, rest.find(kAccount));
      auto words = unicode::split_white_space(rest);
      status.account = words.empty() ? std::string() : std::string(words.front());
      break;
    }
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  return status;
}

GhStatus gh_status(const ToolLookup& find, std::chrono::seconds limit) {
  auto gh = find ? find("gh") : std::nullopt;
  if (!gh) return {};
  platform::ChildRequest request;
  request.program = *gh;
  request.args = {"auth", "status"};
  request.limit = limit;
  auto run = platform::run_child(request);
  if (!run) return {};
  // Both streams are read, since the text may be on either.
  return read_gh_auth_status(run->exit_code, unicode::lossy_utf8(run->out) + unicode::lossy_utf8(run->err));
}

}  // namespace vantu::mcp_install
