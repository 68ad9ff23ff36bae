// The dispatcher's log target.
#pragma once

#include <memory>
#include <string_view>

#include "app/base/logging.h"

namespace vantu::ipc {

inline constexpr std::string_view kLogTarget = "vantu_lib::ipc";

// The logger every line of the dispatcher goes to.
inline std::shared_ptr<spdlog::logger> logger() { return logging::logger(kLogTarget); }

}  // namespace vantu::ipc
