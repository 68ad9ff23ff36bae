/*
 * Runs the caller's edit on the shared settings and hands back the same copy that was saved.
 */
#include "app/settings/state_helpers.h"

#include "app/settings/file.h"
#include "app/base/handle.h"

namespace vantu::lib {

settings::Settings change_settings(const AppHandle& app, const std::function<void(settings::Settings&)>& change) {
  AppState& state = app.state();
  // Edit and copy share one lock hold, so no other change slips between.
  settings::Settings snapshot = state.settings.with([&](settings::Settings& current) {
    change(current);
    return settings::clone_settings(current);
  });
  save_settings(state.data_dir, snapshot);
  return snapshot;
}

}  // namespace vantu::lib
