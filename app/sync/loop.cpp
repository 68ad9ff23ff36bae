#include "app/sync/loop.h"

#include "app/shell/handle.h"

namespace vantu::sync_loop {

void run_loop(const lib::AppHandle&, const IdTokenSource&, std::stop_token, lib::Clock&) {}

void spawn_sync_loop(const lib::AppHandle& app, IdTokenSource id_token) {
  app.state().background.start("sync loop", [app, id_token = std::move(id_token)](std::stop_token stop,
                                                                                    lib::Clock& clock) {
    run_loop(app, id_token, std::move(stop), clock);
  });
}

}  // namespace vantu::sync_loop
