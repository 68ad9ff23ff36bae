// Who asked for a change: the coding assistant through the MCP server, a voice
// capture, or the person in the desktop program. Stored as its word.
#pragma once

#include <cstdint>
#include <string_view>

namespace vantu::store {

enum class TaskOrigin : std::uint8_t { Mcp = 0, Voice = 1, Manual = 2 };

// "mcp", "voice" or "manual".
constexpr std::string_view origin_text(TaskOrigin origin) {
  switch (origin) {
    case TaskOrigin::Mcp: return "mcp";
    case TaskOrigin::Voice: return "voice";
    case TaskOrigin::Manual: return "manual";
  }
  return "manual";
}

}  // namespace vantu::store
