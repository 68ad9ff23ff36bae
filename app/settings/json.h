// The JSON forms of `Settings`: the readers of settings.json, of the
// update_settings argument and of settings arriving from the sync service,
// and the writers of the value, compact and settings.json forms.
//
// Reading follows one set of rules (shape.h walks the fields): keys match
// the field names exactly; unknown keys are skipped; a missing key takes its
// default (hotkey and the model ids through their variables); each present
// value must have its field's kind; nothing is trimmed or repaired. A read
// either yields a whole record or fails with the reader's text.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "app/base/settings_record.h"
#include "shared/base/json.h"

namespace vantu::settings {

// settings.json: strict JSON holding one value and nothing but white space
// after it. A repeated key fails ("duplicate field `theme`"); every error
// ends " at line L column C".
std::expected<Settings, std::string> parse_settings_json(std::string_view text);

// The update_settings argument, already a value: errors carry no position
// (the dispatcher wraps them in its invalid-arguments text).
std::expected<Settings, std::string> parse_settings_arg(const json::Value& value);

// Settings arriving from the sync service, read from the merged object the
// settings exchange built; same rules as parse_settings_arg.
std::expected<Settings, std::string> settings_from_value(json::Value value);

// The 31 keys in declaration order, none as null, the two nested records as
// objects, pairs as [x, y] with a non-finite element as null.
json::Value serialize_settings(const Settings& settings);

// The compact text (get_settings' answer).
std::string settings_to_json(const Settings& settings);

// The settings.json text: two-space indentation, "key": value, no newline
// after the final "}", and `google_client_secret` null, or `unmoved`: the
// secret an older file held, kept there until the credential store holds it.
std::string settings_file_text(const Settings& settings,
                               const std::optional<std::string>& unmoved = std::nullopt);

}  // namespace vantu::settings
