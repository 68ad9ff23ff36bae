/*
 * Runs one exchange of settings and folder arrangement with the sync service. sync_settings pulls
 * the service's JSON, lays it over a serialized copy of the local settings, applies the result to
 * the store and then to the settings, and queues the keys the service lacks. Three values carry
 * the round: remote as pulled, local as it stood before, and merged, which the later steps read.
 * json_equal decides what differs in both directions, so a change to it alters both what is taken
 * and what is sent.
 */
#include "app/sync/settings_round.h"

#include <date/tz.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string_view>
#include <vector>

#include "app/settings/json.h"
#include "app/settings/synced.h"
#include "app/base/config.h"
#include "app/base/handle.h"
#include "app/sync/settings_update.h"
#include "app/sync/settings_push_sender.h"
#include "app/accounts/service_client.h"
#include "core/store/folders.h"
#include "core/sync/sharing.h"
#include "shared/base/unicode.h"

namespace vantu::sync_loop {

namespace {

std::string settings_url(const ServiceClient& client) { return std::string(trim_base(client.base_url)) + "/settings"; }

// Keys the round handles apart from the settings fields: they never count
// as taken, so a round that only passes them through reports nothing.
bool is_settings_field(std::string_view key) {
  return key != "reminder_offset" && key != "folder_order" && key != "shared_folders";
}

// True for signed and unsigned integers alike; json_equal separates the two afterwards.
bool is_integer(const json::Value& v) { return v.is_number_integer(); }

// The order of the tests matters: an absent member is a null pointer, and get_ref may only be
// asked for a string once the type is known.
bool non_blank_string(const json::Value* v) {
  return v && v->is_string() && !unicode::trim(v->get_ref<const std::string&>()).empty();
}

// Answers null for a value that is no object, so callers may pass a remote of any kind. The
// pointer leads into `object` and holds only until that member is replaced or removed.
const json::Value* member(const json::Value& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// The string elements of an array member, in order; none when the member
// is absent or not an array.
std::optional<std::vector<std::string>> string_elements(const json::Value& object, std::string_view key) {
  const json::Value* list = member(object, key);
  if (!list || !list->is_array()) return std::nullopt;
  std::vector<std::string> names;
  for (const auto& element : *list) {
    // Other elements are skipped, not refused: ["x", 5, "y"] gives x and y. An empty array gives
    // an empty list, which callers tell apart from no list.
    if (element.is_string()) names.push_back(element.get<std::string>());
  }
  return names;
}

json::Value string_array(const std::vector<std::string>& names) {
  // Starting from an array makes an empty list go out as [] instead of null, which the merge would
  // read as absent.
  json::Value out = json::Value::array();
  for (const auto& name : names) out.push_back(name);
  return out;
}

// Holds the store's lock for the length of the read. A failed read becomes an empty optional, so
// the round goes on without that list instead of ending.
template <class Read>
auto read_store(const lib::AppHandle& app, Read&& read) -> std::optional<std::vector<std::string>> {
  auto store = app.state().store.lock();
  auto names = read(*store);
  if (!names) return std::nullopt;
  return std::move(*names);
}

}  // namespace

std::optional<std::string> machine_zone_name() {
  // The date library throws when it cannot find the zone or its database; that counts as having no
  // zone name.
  try {
    const date::time_zone* zone = date::current_zone();
    if (!zone) return std::nullopt;
    return std::string(zone->name());
  } catch (...) {
    return std::nullopt;
  }
}

bool json_equal(const json::Value& a, const json::Value& b) {
  // Numbers are settled before the type comparison below, because a signed and an unsigned 5 have
  // different types but must compare equal.
  if (a.is_number() && b.is_number()) {
    if (is_integer(a) != is_integer(b)) return false;
    if (!is_integer(a)) return a.get<double>() == b.get<double>();
    // Signed and unsigned integers compare by value.
    if (a.is_number_unsigned() && b.is_number_unsigned()) return a.get<std::uint64_t>() == b.get<std::uint64_t>();
    if (a.is_number_unsigned() || b.is_number_unsigned()) {
      const json::Value& u = a.is_number_unsigned() ? a : b;
      const json::Value& s = a.is_number_unsigned() ? b : a;
      std::int64_t signed_value = s.get<std::int64_t>();
      // The sign is tested before the cast: -1 cast to unsigned would become 18446744073709551615
      // and equal that number.
      return signed_value >= 0 && static_cast<std::uint64_t>(signed_value) == u.get<std::uint64_t>();
    }
    return a.get<std::int64_t>() == b.get<std::int64_t>();
  }
  if (a.type() != b.type()) return false;
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!json_equal(a[i], b[i])) return false;
    }
    return true;
  }
  if (a.is_object()) {
    // With equal sizes, finding each key of `a` in `b` is enough to show that `b` has no further
    // keys.
    if (a.size() != b.size()) return false;
    for (const auto& [key, value] : a.items()) {
      auto other = b.find(key);
      if (other == b.end() || !json_equal(value, *other)) return false;
    }
    return true;
  }
  return a == b;
}

// The shape of the answer is not checked here: null or an array is passed on, and sync_settings
// tests for an object itself.
std::expected<json::Value, std::string> pull_settings(const ServiceClient& client) {
  auto body = get_json(client, settings_url(client));
  if (!body) return std::unexpected(std::move(body.error()));
  auto value = json::parse(*body);
  if (!value) return std::unexpected("settings came back unreadable: " + value.error().text(*body));
  return std::move(*value);
}

std::expected<void, std::string> push_settings(const ServiceClient& client, const json::Value& value) {
  auto answer = post_json(client, settings_url(client), json::dump(value));
  if (!answer) return std::unexpected(std::move(answer.error()));
  return {};
}

std::optional<std::string> timezone_to_push(const json::Value& remote, const json::Value& merged,
                                            const std::optional<std::string>& machine_zone) {
  if (non_blank_string(member(remote, "timezone"))) return std::nullopt;
  if (non_blank_string(member(merged, "timezone"))) return std::nullopt;
  if (machine_zone && !unicode::trim(*machine_zone).empty()) return machine_zone;
  return std::nullopt;
}

std::optional<std::string> sync_settings(const lib::AppHandle& app, const ServiceClient& client,
                                         const ZoneNameSource& zone) {
  auto pulled = pull_settings(client);
  // Without the service's answer nobody can tell what it lacks, so the round ends before it
  // changes or queues anything.
  if (!pulled) return std::nullopt;
  const json::Value remote = std::move(*pulled);

  json::Value local;
  try {
    local = app.state().settings.with([](const settings::Settings& s) { return settings::serialize_settings(s); });
  } catch (const std::exception&) {
    return std::nullopt;
  }
  // `local` stays untouched from here on, as the baseline for the recount below; only `merged` is
  // changed.
  json::Value merged = local;

  auto folder_names = read_store(app, [](store::Store& s) { return store::list_folder_names(s); });
  auto shared_names = read_store(app, [](store::Store& s) { return store::list_shared_folder_names(s); });
  if (merged.is_object()) {
    // The names go in before the merge so that a service without these keys is sent the local
    // lists. After a failed read the key is not filled in from the store.
    if (folder_names) merged["folder_order"] = string_array(*folder_names);
    if (shared_names) merged["shared_folders"] = string_array(*shared_names);
  }

  // Merge: the service wins every key it holds (null counts as absent).
  std::uint64_t taken = 0;
  if (remote.is_object() && merged.is_object()) {
    for (std::string_view key : settings::SYNCED_SETTING_KEYS) {
      const json::Value* theirs = member(remote, key);
      // A null is skipped here and then differs from the local value in the push step, so the
      // local value replaces it at the service.
      if (!theirs || theirs->is_null()) continue;
      const json::Value* ours = member(merged, key);
      if (ours && json_equal(*ours, *theirs)) continue;
      merged[std::string(key)] = *theirs;
      if (is_settings_field(key)) ++taken;
    }
  }

  // Shares: the round marks what arrived, never unshares.
  if (auto arrived = string_elements(merged, "shared_folders")) {
    std::set<std::string> local_shared;
    if (shared_names) local_shared.insert(shared_names->begin(), shared_names->end());
    bool missing = std::ranges::any_of(*arrived, [&](const std::string& n) { return !local_shared.contains(n); });
    if (local_shared.empty() || missing) {
      auto marked =
          app.state().store.with([&](store::Store& s) { return store::mark_folder_shared_by_name(s, *arrived); });
      if (marked && *marked > 0) (void)app.emit("store-changed", json::Value(nullptr));
    }
  }

  // Order: the service's order, unless the local one already is it.
  bool rearranged = false;
  // After a failed read of the local names there is nothing to compare with, so an arrived order
  // is applied anyway.
  if (auto arrived = string_elements(merged, "folder_order"); arrived && (!folder_names || *folder_names != *arrived)) {
    auto moved = app.state().store.with([&](store::Store& s) { return store::apply_folder_order(s, *arrived); });
    // A differing list that moves no folder is not reported and announces nothing.
    if (moved && *moved > 0) {
      rearranged = true;
      (void)app.emit("store-changed", json::Value(nullptr));
    }
  }

  // A merged object that does not read as settings applies nothing; what the
  // service lacks still goes to it.
  if (taken > 0) {
    if (auto next = settings::settings_from_value(merged)) {
      // Count what reading changed rather than what differed as sent: members
      // this version does not know, or another spelling of the same number,
      // would otherwise count as taken again every round.
      const json::Value written = settings::serialize_settings(*next);
      // Example: the service's plan_days has a day name that reading drops. The merge counted 1,
      // but `written` equals `local` again, so the count falls to 0 and nothing is saved.
      taken = std::ranges::count_if(settings::SYNCED_SETTING_KEYS, [&](std::string_view key) {
        const json::Value* now = member(written, key);
        const json::Value* before = member(local, key);
        return is_settings_field(key) && now && (!before || !json_equal(*now, *before));
      });
      if (taken > 0) {
        // On success this queues a push of its own with the synced settings, ahead of the one
        // below. On a refusal the round ends here, with folder changes already made and nothing
        // queued.
        if (auto applied = lib::update_settings(app, std::move(*next)); !applied) {
          return "settings: could not apply what arrived: " + applied.error();
        }
      }
    }
  }

  // What the service lacks or holds otherwise goes back to it.
  json::Value outgoing = json::Value::object();
  if (remote.is_object()) {
    json::Value synced = settings::synced_settings_object(merged);
    for (auto& [key, value] : synced.items()) {
      const json::Value* theirs = member(remote, key);
      // Keys the merge took from the service compare equal and stay out. With {"theme":"dark"} at
      // the service, theme is not sent but a default_priority it lacks is.
      if (!theirs || !json_equal(*theirs, value)) outgoing[key] = value;
    }
  }
  // Set last because a blank zone from the service is also blank in `merged`, so the loop above
  // finds no difference and would leave it blank there. An empty `zone` function offers nothing.
  if (auto tz = timezone_to_push(remote, merged, zone ? zone() : std::nullopt)) outgoing["timezone"] = *tz;
  // The stamp ties the push to the account this client was built for, so it is not sent once
  // another sign-in has taken over.
  if (!outgoing.empty()) queue_settings_push(app, client.base_url, std::move(outgoing), client.stamp());

  if (taken > 0 && rearranged)
    return fmt::format("settings: took {} from your other devices, and rearranged your folders", taken);
  if (taken > 0) return fmt::format("settings: took {} from your other devices", taken);
  if (rearranged) return std::string("settings: rearranged your folders to match");
  return std::nullopt;
}

void push_settings_in_background(const lib::AppHandle& app, json::Value value) {
  // Only the address is copied out under the settings' lock; resolving and queueing happen after
  // it. Unlike the round, this passes no stamp of its own.
  auto setting = app.state().settings.with([](const settings::Settings& s) { return s.sync_url; });
  auto base = lib::sync_service_url(setting);
  if (!base) return;
  queue_settings_push(app, std::move(*base), std::move(value));
}

}  // namespace vantu::sync_loop
