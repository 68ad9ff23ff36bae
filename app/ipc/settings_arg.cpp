#include "app/ipc/settings_arg.h"

namespace vantu::ipc {

json::Result<SettingsValue> read_settings_arg(const json::Node& node) {
  if (!node.is_object()) {
    return std::unexpected(type_mismatch(node, "struct Settings"));
  }
  return json::to_value(node);
}

}  // namespace vantu::ipc
