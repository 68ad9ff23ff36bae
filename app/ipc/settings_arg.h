// The `Settings` argument of update_settings, read through one place.
#pragma once

#include "app/ipc/arguments.h"
#include "shared/base/json.h"

namespace vantu::ipc {

// The complete settings record as the page sends it.
using SettingsValue = json::Value;

// Reads the settings record; its refusal is the argument's reason.
json::Result<SettingsValue> read_settings_arg(const json::Node& node);

template <Key K>
using SettingsArg = Arg<K, ArgKind::Settings, false, SettingsValue, read_settings_arg>;

}  // namespace vantu::ipc
