// The name of the platform this build runs on, as the system records it
// (capture metadata) and sends it (the client header). A build for another
// platform changes this one constant.
#pragma once

#include <string_view>

namespace vantu {

inline constexpr std::string_view kPlatformName = "linux";

}  // namespace vantu
