/*
 * Turns the spelling list into one JSON object, building the array of entries first and then the
 * outer fields in their fixed order.
 */
#include "core/spellings/list_json.h"

namespace vantu::spellings {

json::Value to_json(const LearnedSpellingList& list) {
  json::Value spellings = json::Value::array();
  for (const ListedSpelling& listed : list.spellings) {
    json::Value entry = json::Value::object();
    entry["id"] = listed.id;
    json::Value hint = hint_to_value(listed.hint);
    // Lifts the hint's fields into the entry itself, after the id, so no nested object appears.
    for (const auto& item : hint.items()) entry[item.key()] = item.value();
    spellings.push_back(std::move(entry));
  }
  json::Value out = json::Value::object();
  out["owner"] = list.owner ? json::Value(*list.owner) : json::Value(nullptr);
  out["spellings"] = std::move(spellings);
  out["pending"] = list.pending;
  out["error"] = list.error ? json::Value(*list.error) : json::Value(nullptr);
  return out;
}

}  // namespace vantu::spellings
