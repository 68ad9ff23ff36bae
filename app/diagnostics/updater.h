// The self-updater, registered with the running application at start-up
// rather than when the program is built.
#pragma once

#include <expected>
#include <string>

namespace vantu::lib {

class AppHandle;

// Builds the updater with its defaults and registers it with `app`; the
// error says why updates are unavailable. The updater is not built yet:
// registering succeeds and changes nothing.
std::expected<void, std::string> register_updater(const AppHandle& app);

}  // namespace vantu::lib
