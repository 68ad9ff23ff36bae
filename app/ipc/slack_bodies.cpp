/*
 * Passes each Slack or MCP command on to the integration code with the app from the call context
 * and turns the result into an Outcome. No state is kept here; the key commands also hand over
 * process_auth().
 */
#include "app/ipc/slack_bodies.h"

#include "app/accounts/coordinator.h"
#include "app/accounts/sharing.h"
#include "app/integrations/mcp_keys.h"
#include "app/integrations/slack_connect.h"
#include "app/ipc/outcome.h"
#include "app/base/handle.h"

namespace vantu::ipc {

Outcome slack_connect(const CallContext& ctx, std::string token) {
  return to_outcome(slack::connect_with_token(*ctx.app, token));
}

Outcome slack_connect_oauth(const CallContext& ctx) { return to_outcome(slack::connect_with_consent(*ctx.app)); }

Outcome slack_disconnect(const CallContext& ctx) { return to_outcome(slack::disconnect(*ctx.app)); }

Outcome slack_status(const CallContext& ctx) { return slack::status(ctx.app->state()); }

Outcome mcp_endpoint(const CallContext& ctx) {
  return json::Value(mcp_keys::endpoint_address(sharing::sync_url_setting(*ctx.app)));
}

Outcome mcp_mint_key(const CallContext& ctx) { return to_outcome(mcp_keys::mint_key(*ctx.app, process_auth())); }

Outcome mcp_revoke_keys(const CallContext& ctx) { return to_outcome(mcp_keys::revoke_keys(*ctx.app, process_auth())); }

}  // namespace vantu::ipc
