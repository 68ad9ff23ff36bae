// The signed-in account's id token, for threads that may block.
#pragma once

#include <optional>
#include <string>

namespace vantu::lib {
class AppHandle;
}

namespace vantu::firebase_auth {

// The current id token, refreshed when needed; none when nobody is signed
// in. Sign-in is not built yet: always none.
std::optional<std::string> id_token_blocking(const lib::AppHandle& app);

}  // namespace vantu::firebase_auth
