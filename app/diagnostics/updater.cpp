#include "app/diagnostics/updater.h"

namespace vantu::lib {

std::expected<void, std::string> register_updater(const AppHandle&) { return {}; }

}  // namespace vantu::lib
