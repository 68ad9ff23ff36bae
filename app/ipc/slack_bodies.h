// The bodies of the Slack commands (connect by pasted token or by browser
// consent, status, disconnect) and of the sync service's MCP endpoint and
// access keys. A minted key goes back in the answer and nowhere else.
#pragma once

#include <string>

#include "app/ipc/route.h"

namespace vantu::ipc {

// The workspace name once the pasted token is checked and stored.
Outcome slack_connect(const CallContext& ctx, std::string token);
// The workspace name once the consent's bot token is stored.
Outcome slack_connect_oauth(const CallContext& ctx);
// Null, or the credential store's text.
Outcome slack_disconnect(const CallContext& ctx);
// {"connected", "team", "oauth"}; never refuses.
Outcome slack_status(const CallContext& ctx);

// The service's MCP address as a string; never refuses.
Outcome mcp_endpoint(const CallContext& ctx);
// The new key as a string.
Outcome mcp_mint_key(const CallContext& ctx);
// Null once the service revoked every key of the account.
Outcome mcp_revoke_keys(const CallContext& ctx);

}  // namespace vantu::ipc
