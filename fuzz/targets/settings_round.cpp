// The settings the sync service holds for the account, as the settings
// round takes them over this computer's own: the service's members win
// under the synced keys, and the merged object is read as settings. Whatever
// arrives, the comparison the round uses is reflexive and symmetric, the
// object sent back holds only synced keys, a merge that reads carries the
// service's value of each plain settings key it took, and no zone is offered
// over a zone the service has.
#include <algorithm>

#include "app/settings/json.h"
#include "app/settings/synced.h"
#include "app/sync/settings_round.h"
#include "fuzz/fuzz.h"
#include "shared/base/unicode.h"

using namespace vantu;

namespace {

const json::Value& local_settings() {
  static const json::Value local = settings::serialize_settings(settings::Settings{});
  return local;
}

bool has_timezone(const json::Value& value) {
  if (!value.is_object()) return false;
  auto found = value.find("timezone");
  return found != value.end() && found->is_string() && !unicode::trim(found->get_ref<const std::string&>()).empty();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto remote = json::parse(fuzz::as_text(data, size));
  if (!remote) return 0;
  const json::Value& local = local_settings();
  fuzz::require(sync_loop::json_equal(*remote, *remote));
  fuzz::require(sync_loop::json_equal(*remote, local) == sync_loop::json_equal(local, *remote));

  json::Value merged = local;
  if (remote->is_object()) {
    for (std::string_view key : settings::SYNCED_SETTING_KEYS) {
      auto theirs = remote->find(key);
      if (theirs == remote->end() || theirs->is_null()) continue;
      merged[std::string(key)] = *theirs;
    }
  }
  const json::Value outgoing = settings::synced_settings_object(merged);
  for (const auto& [key, value] : outgoing.items()) {
    fuzz::require(std::ranges::find(settings::SYNCED_SETTING_KEYS, key) != settings::SYNCED_SETTING_KEYS.end());
    fuzz::require(!value.is_null());
  }
  if (auto read = settings::settings_from_value(merged)) {
    const json::Value written = settings::serialize_settings(*read);
    // Objects are left out: their readers skip members this version does
    // not know, which the written form then lacks.
    for (const auto& [key, value] : outgoing.items()) {
      if (written.contains(key) && !value.is_object()) fuzz::require(sync_loop::json_equal(written[key], value));
    }
  } else {
    fuzz::require(!read.error().empty());
  }
  auto zone = sync_loop::timezone_to_push(*remote, merged, "Europe/Paris");
  if (has_timezone(*remote)) fuzz::require(!zone.has_value());
  return 0;
}
