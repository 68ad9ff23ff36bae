// The settings page's user dictionary: list, add or update, delete. Entries
// belong to no account. A change is announced with "store-changed" {} once
// the store lock is released.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "shared/base/json.h"

namespace vantu::lib {
class AppHandle;
}

namespace vantu::spellings {

inline constexpr std::string_view kEntryGone = "Entry no longer exists";

// Every entry, heard form in case-blind order.
std::expected<json::Value, std::string> list_dictionary(const lib::AppHandle& app);
// The entry's id: the existing one when a heard form that differs only in
// letter case was updated.
std::expected<json::Value, std::string> upsert_dictionary(const lib::AppHandle& app, std::string_view heard,
                                                           const std::optional<std::string>& written);
std::expected<json::Value, std::string> delete_dictionary(const lib::AppHandle& app, std::string_view id);

}  // namespace vantu::spellings
