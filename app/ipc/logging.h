// The dispatcher's logger: "vantu_lib::ipc" once the program has set up its
// log files, the default logger before that (and in tests).
#pragma once

#include <memory>

#include <spdlog/spdlog.h>

namespace vantu::ipc {

// The logger to write to; looked up per use, so a logger registered after
// start-up is picked up.
inline std::shared_ptr<spdlog::logger> logger() {
  auto named = spdlog::get("vantu_lib::ipc");
  return named ? named : spdlog::default_logger();
}

}  // namespace vantu::ipc
