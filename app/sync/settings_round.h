// The settings round of a sync pass: the account's synced settings and
// folder arrangement taken from the sync service, and what the service lacks
// sent back, so every computer of the account ends the same.
//
// The service wins every key it holds. Only keys that are settings fields
// count as taken: the folder order and shares keep their own texts, and a
// key that no setting holds (the reminder offset) passes through without
// counting, so a round in which nothing arrived reports nothing and saves
// nothing. What the round sends goes through the program's ordered push
// queue, behind any push a local change made, so an older object never lands
// after a newer one.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "shared/base/json.h"

namespace vantu::lib {
class AppHandle;
}

namespace vantu::sync_loop {

struct ServiceClient;

// The computer's IANA zone name, or none (a bare offset, or no zone found).
using ZoneNameSource = std::function<std::optional<std::string>()>;

// The date library's system zone: "UTC" for UTC, the named zone's name.
std::optional<std::string> machine_zone_name();

// JSON equality as the round compares values: same kind, an integer never
// equals a number with a fraction, arrays in order, objects by key in any order.
bool json_equal(const json::Value& a, const json::Value& b);

// GET /settings: the answer as one JSON value of any kind, the request's
// error, or "settings came back unreadable: <parser message>".
std::expected<json::Value, std::string> pull_settings(const ServiceClient& client);

// POST /settings with `value` as compact JSON; the answer's body is unused.
std::expected<void, std::string> push_settings(const ServiceClient& client, const json::Value& value);

// The zone name to offer the service: none while the remote or the merged
// `timezone` is a non-blank string, else the computer's zone when it has a
// non-blank name.
std::optional<std::string> timezone_to_push(const json::Value& remote, const json::Value& merged,
                                            const std::optional<std::string>& machine_zone);

// One round with the pass's client; the line it returns, if any:
// "settings: took <n> from your other devices" (", and rearranged your
// folders" when it also did), "settings: rearranged your folders to match",
// or "settings: could not apply what arrived: <error>".
std::optional<std::string> sync_settings(const lib::AppHandle& app, const ServiceClient& client,
                                         const ZoneNameSource& zone = machine_zone_name);

// Queues `value` for the service the settings name, on the program's push
// queue; nothing when no address resolves.
void push_settings_in_background(const lib::AppHandle& app, json::Value value);

}  // namespace vantu::sync_loop
