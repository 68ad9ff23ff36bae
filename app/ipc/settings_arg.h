// The `Settings` argument of update_settings: the complete record, read by
// the settings module's own reader.
#pragma once

#include "app/ipc/arguments.h"
#include "app/base/settings_record.h"
#include "shared/base/json.h"

namespace vantu::ipc {

// Reads the settings record; the reader's refusal is the argument's reason.
json::Result<settings::Settings> read_settings_arg(const json::Node& node);

template <Key K>
using SettingsArg = Arg<K, ArgKind::Settings, false, settings::Settings, read_settings_arg>;

}  // namespace vantu::ipc
