// The settings page's learned-spelling commands and the title correction the
// task views report. Each names the account it was prepared for, so a
// request made for one account never reads or writes another's spellings.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "app/accounts/coordinator.h"
#include "core/spellings/spellings.h"
#include "shared/base/json.h"

namespace vantu::lib {
class AppHandle;
}

namespace vantu::spellings {

inline constexpr std::string_view kOwnerMismatch = "The account changed before this spelling request completed.";

// The account unchanged since the stamp, and `owner` naming it byte for byte
// (null while signed out).
std::expected<void, std::string> check_request_owner(const AccountStamp& stamp,
                                                     const std::optional<std::string>& owner);

// The stamp's account's list as the settings page shows it; a list read while
// the account changed is dropped.
std::expected<LearnedSpellingList, std::string> status(const lib::AppHandle& app, const AccountStamp& stamp);

// The four commands; each answers the JSON the page reads.
std::expected<json::Value, std::string> list_learned_spellings(const lib::AppHandle& app,
                                                                const std::optional<std::string>& owner);
std::expected<json::Value, std::string> forget_learned_spelling(const lib::AppHandle& app, std::string_view id,
                                                                 const std::optional<std::string>& owner);
// The number of spellings learned from the correction.
std::expected<json::Value, std::string> record_task_title_correction(const lib::AppHandle& app,
                                                                      std::string_view task_id,
                                                                      std::string_view before_title,
                                                                      std::string_view after_title,
                                                                      const std::optional<std::string>& owner);
// A pass now, then the list; a failed pass shows only as the list's "error".
std::expected<json::Value, std::string> retry_learned_spelling_sync(const lib::AppHandle& app,
                                                                     const std::optional<std::string>& owner);

}  // namespace vantu::spellings
