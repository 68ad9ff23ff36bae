// The whole-record settings update, from the dashboard and from the sync
// service's settings exchange alike.
#pragma once

#include <expected>
#include <string>

#include "app/base/settings_record.h"

namespace vantu::lib {

class AppHandle;

// Checks and normalises `next`, keeps the fields other parts of the program
// maintain, re-registers a changed hotkey, stores the record, saves
// settings.json, switches crash reporting, sends "settings-changed" and
// pushes the synced keys. A refusal (the first of: empty hotkey, empty model
// id, unknown zone name (a blank zone is no name: it means the computer's
// own), projects-root problem, hotkey the desktop refuses)
// changes nothing. Holds the settings lock only for short copies.
std::expected<void, std::string> update_settings(const AppHandle& app, settings::Settings next);

// Hands the synced keys of `copy` to the background push, which sends them
// to the sync service when an account is signed in; returns at once.
void push_synced_settings(const AppHandle& app, const settings::Settings& copy);

}  // namespace vantu::lib
