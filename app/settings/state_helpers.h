// The rules every part of the program follows around AppState: how a
// settings change is saved, and how a store read becomes a command's answer.
#pragma once

#include <functional>
#include <string_view>

#include "app/base/settings_record.h"
#include "core/store/store.h"

namespace vantu::lib {

class AppHandle;

// The settings-snapshot rule: changes the in-memory settings under their
// lock, copies them, releases the lock, and only then writes settings.json
// from the copy (lib::save_settings), so the file always holds one
// consistent state and no save runs under the lock. Answers the copy.
settings::Settings change_settings(const AppHandle& app, const std::function<void(settings::Settings&)>& change);

// A command's answer from one store read: the value; the command's own
// sentence for a missing row; "couldn't read that from the database: " and
// the store's text for any other failure.
template <class T>
std::expected<T, std::string> db_error_text(store::DbResult<T> result, std::string_view not_found) {
  return store::read_error_message(std::move(result), not_found);
}

}  // namespace vantu::lib
