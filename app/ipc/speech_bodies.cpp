/*
 * Each body asks lib::widget_showing first and returns null without calling the speech code when
 * it says no; otherwise the spoken string, or its error sentence, becomes the Outcome.
 */
#include "app/ipc/speech_bodies.h"

#include "app/voice/speech.h"
#include "app/voice/stream.h"

namespace vantu::ipc {

namespace {

Outcome as_outcome(std::expected<std::string, std::string> spoken) {
  if (!spoken) return std::unexpected(std::move(spoken.error()));
  return json::Value(std::move(*spoken));
}

}  // namespace

Outcome speak_summary(const CallContext& ctx, std::string text) {
  if (!lib::widget_showing(*ctx.app)) return json::Value(nullptr);
  return as_outcome(lib::speak_summary(*ctx.app, text));
}

Outcome speak_stream(const CallContext& ctx, std::string text) {
  if (!lib::widget_showing(*ctx.app)) return json::Value(nullptr);
  return as_outcome(lib::speak_stream(*ctx.app, text));
}

}  // namespace vantu::ipc
