#include "app/accounts/id_token.h"

namespace vantu::firebase_auth {

std::optional<std::string> id_token_blocking(const lib::AppHandle&) { return std::nullopt; }

}  // namespace vantu::firebase_auth
