// What the outside command-line programs print: `claude --version`,
// `claude plugin list --json` and `gh auth status`. Each reader answers for
// any text; a version it reads reads back the same from its own text.
#include "app/integrations/claude_cli.h"
#include "app/integrations/claude_mod.h"
#include "app/integrations/gh_status.h"
#include "fuzz/fuzz.h"

using namespace vantu;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  if (auto version = mcp_install::parse_claude_version(text)) {
    fuzz::require(mcp_install::parse_claude_version(version->text()) == version);
  }
  (void)mcp_install::installed_mod_version(text);
  auto gh = mcp_install::read_gh_auth_status(0, text);
  fuzz::require(gh.available);
  if (gh.account) fuzz::require(text.find(*gh.account) != std::string_view::npos);
  (void)json::dump(mcp_install::to_json(gh));
  return 0;
}
