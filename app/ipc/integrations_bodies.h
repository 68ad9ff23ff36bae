// The bodies of the coding-assistant commands: the MCP installer, the
// Claude Code plugin and the GitHub CLI status. Everything that starts a
// child process runs on the blocking pool.
#pragma once

#include <string>

#include "app/integrations/gh_status.h"
#include "app/ipc/route.h"

namespace vantu::ipc {

// {"binary", "targets"} of every harness; never refuses.
Outcome mcp_status(const CallContext& ctx);
// The installer's message (and the plugin's, for Claude Code), or its error.
Outcome mcp_install_into(const CallContext& ctx, std::string harness);
Outcome mcp_remove_from(const CallContext& ctx, std::string harness);

// The plugin's status object, and the messages of its install and update.
Outcome claude_mod_status(const CallContext& ctx);
Outcome claude_mod_install(const CallContext& ctx);
Outcome claude_mod_update(const CallContext& ctx);

// {"available", "logged_in", "account"} of the GitHub CLI; never refuses.
Outcome gh_status(const CallContext& ctx);

}  // namespace vantu::ipc
