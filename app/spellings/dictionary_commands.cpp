/*
 * Lists, adds and deletes dictionary entries through the store and turns the results into JSON or
 * an error text. A successful add or delete is followed by a "store-changed" event, sent after the
 * store call has returned.
 */
#include "app/spellings/dictionary_commands.h"

#include <utility>

#include "app/base/handle.h"
#include "app/base/state.h"
#include "core/store/dictionary.h"

namespace vantu::spellings {

namespace {

// The result of the emit is dropped: the change is already stored, so a failed announcement must
// not make the command fail.
void announce(const lib::AppHandle& app) { (void)app.emit("store-changed", json::Value::object()); }

}  // namespace

std::expected<json::Value, std::string> list_dictionary(const lib::AppHandle& app) {
  auto entries = app.state().store.with([](store::Store& s) { return store::list_dictionary(s); });
  if (!entries) return std::unexpected(std::move(entries.error().message));
  json::Value out = json::Value::array();
  for (const store::DictionaryEntry& entry : *entries) out.push_back(store::to_json(entry));
  return out;
}

std::expected<json::Value, std::string> upsert_dictionary(const lib::AppHandle& app, std::string_view heard,
                                                           const std::optional<std::string>& written) {
  auto id = app.state().store.with([&](store::Store& s) {
    // The view points into the caller's string, which outlives this call; no written form is
    // passed on as nullopt.
    return store::add_dictionary_entry(s, heard, written ? std::optional<std::string_view>(*written) : std::nullopt);
  });
  if (!id) return std::unexpected(std::move(id.error()));
  announce(app);
  return json::Value(std::move(*id));
}

std::expected<json::Value, std::string> delete_dictionary(const lib::AppHandle& app, std::string_view id) {
  auto deleted = app.state().store.with([&](store::Store& s) { return store::delete_dictionary_entry(s, id); });
  if (!deleted) return std::unexpected(std::move(deleted.error().message));
  // Deleting no rows is a success for the store, but an error for the page, and nothing is
  // announced.
  if (*deleted == 0) return std::unexpected(std::string(kEntryGone));
  announce(app);
  return json::Value(nullptr);
}

}  // namespace vantu::spellings
