/*
 * Hands the argument to the settings module's reader and turns its refusal into a JSON error.
 */
#include "app/ipc/settings_arg.h"

#include "app/settings/json.h"

namespace vantu::ipc {

json::Result<settings::Settings> read_settings_arg(const json::Node& node) {
  auto read = settings::parse_settings_arg(json::to_value(node));
  // The reader sees a converted value, not the source text, so there is no offset to report.
  if (!read) return std::unexpected(json::Error{std::move(read.error()), json::kNoOffset});
  return std::move(*read);
}

}  // namespace vantu::ipc
