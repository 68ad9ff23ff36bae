/*
 * Takes the start-up record by value and moves each member into the field of the same name, the
 * guarded ones included.
 */
#include "app/base/state.h"

namespace vantu::lib {

AppState::AppState(AppStateInit init)
    : data_dir(std::move(init.data_dir)),
      api_key(std::move(init.api_key)),
      warnings(std::move(init.warnings)),
      http(std::move(init.http)),
      settings(std::move(init.settings)),
      store(std::move(init.store)) {}

}  // namespace vantu::lib
