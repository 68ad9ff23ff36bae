// The log target every step of a capture writes to, from the recording's end
// to the done card, so one capture's lines read as one story in the log.
#pragma once

#include <string_view>

namespace vantu::pipeline {

inline constexpr std::string_view kPipelineTarget = "vantu_lib::pipeline";

}  // namespace vantu::pipeline
