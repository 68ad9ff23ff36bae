#include "app/tasks/reminder_loop.h"

#include "app/shell/handle.h"

namespace vantu::reminder_loop {

void run_loop(const lib::AppHandle&, std::stop_token, lib::Clock&) {}

void spawn_reminder_loop(const lib::AppHandle& app) {
  app.state().background.start("reminder loop", [app](std::stop_token stop, lib::Clock& clock) {
    run_loop(app, std::move(stop), clock);
  });
}

}  // namespace vantu::reminder_loop
