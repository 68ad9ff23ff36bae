/*
 * Runs the installer, plugin and GitHub CLI work on the app's blocking pool, waits for it and
 * answers the result. Commands whose work yields plain JSON go through on_blocking_pool, those
 * that yield a message or an error through message_or_error. mcp_status is the exception and runs
 * on the calling thread.
 */
#include "app/ipc/integrations_bodies.h"

#include "app/integrations/claude_mod.h"
#include "app/integrations/mcp_installer.h"
#include "app/model/cli_tools.h"
#include "app/base/handle.h"

namespace vantu::ipc {
namespace {

// Runs `f` on the blocking pool and answers its JSON, or the pool's text.
template <class F>
Outcome on_blocking_pool(const CallContext& ctx, F f) {
  // The declared return type makes each callable's result a json::Value, so `run` has one result
  // type here.
  auto done = ctx.app->runtime().blocking.run([f = std::move(f)]() -> json::Value { return f(); });
  if (!done) return std::unexpected(std::move(done.error()));
  return std::move(*done);
}

Outcome message_or_error(std::expected<std::string, std::string> message) {
  if (!message) return std::unexpected(std::move(message.error()));
  return json::Value(std::move(*message));
}

}  // namespace

Outcome mcp_status(const CallContext&) { return mcp_install::to_json(mcp_install::harness_statuses()); }

Outcome mcp_install_into(const CallContext& ctx, std::string harness) {
  // `harness` can be captured by reference because `run` returns only once it has the result. A
  // pool failure and the installer's own error arrive in the same `expected`, so both reach the
  // page as text.
  auto done = ctx.app->runtime().blocking.run([&harness] { return mcp_install::install_into(harness); });
  return message_or_error(std::move(done));
}

Outcome mcp_remove_from(const CallContext& ctx, std::string harness) {
  auto done = ctx.app->runtime().blocking.run([&harness] { return mcp_install::remove_from(harness); });
  return message_or_error(std::move(done));
}

Outcome claude_mod_status(const CallContext& ctx) {
  return on_blocking_pool(ctx, [] { return mcp_install::to_json(mcp_install::mod_status()); });
}

Outcome claude_mod_install(const CallContext& ctx) {
  return on_blocking_pool(ctx, [] { return json::Value(mcp_install::install_claude_mod()); });
}

Outcome claude_mod_update(const CallContext& ctx) {
  return on_blocking_pool(ctx, [] { return json::Value(mcp_install::update_claude_mod()); });
}

Outcome gh_status(const CallContext& ctx) {
  auto status = ctx.app->runtime().blocking.run([] { return mcp_install::gh_status(tools::find_executable); });
  // A failure of the pool becomes a default GhStatus, which keeps this command from ever answering
  // an error.
  return mcp_install::to_json(status.value_or(mcp_install::GhStatus{}));
}

}  // namespace vantu::ipc
