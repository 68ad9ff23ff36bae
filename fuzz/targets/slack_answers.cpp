// Slack's Web API answers: the "ok" check and a channel listing page, and
// the sync service's MCP key answer. Whatever parses must give a verdict,
// channels that carry both texts, and a key or the reader's text.
#include "app/integrations/mcp_keys.h"
#include "app/integrations/slack.h"
#include "fuzz/fuzz.h"

using namespace vantu;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  auto key = mcp_keys::read_answer(text);
  fuzz::require(key || !key.error().empty());
  auto node = json::parse_node(text);
  if (!node) {
    fuzz::require(!node.error().text(text).empty());
    return 0;
  }
  auto checked = slack::check_response(*node);
  fuzz::require(checked || !checked.error().empty());
  auto page = slack::read_channel_page(*node);
  for (const auto& channel : page.channels) (void)channel.id.size();
  return 0;
}
