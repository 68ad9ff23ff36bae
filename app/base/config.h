// Deployment configuration: the one reader of configuration variables and the
// resolver of the sync service's address.
//
// Deployment values are read through `lib::read_config_var`, so tests point
// an outside service at a fake on 127.0.0.1 by setting a variable. Keys,
// client secrets and built-in addresses are never written in the source tree:
// they are build configuration (CMake cache variables of the same names,
// empty by default). The built-in sync address and the web site are build
// configuration only, never read from the environment; tests stand values
// in for them with replace_builtin_config_value.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantu::lib {

// The value of the variable `name` when it is set, valid UTF-8 and not blank
// after trimming White_Space, returned untrimmed; else, for a name beginning
// "VANTU_", the "QSTRAND_" variable of the same rest under the same rule;
// else the build's configured value for that name, trimmed (none when
// empty). Reads the environment on every call; never fails.
std::optional<std::string> read_config_var(std::string_view name);

// A client value of an outside service: read_config_var trimmed, and none
// when it still holds an unfilled template's "{{".
std::optional<std::string> read_filled_config_var(std::string_view name);

// The value the build was configured with for `name` (the full VANTU_ name),
// untouched; empty when the build gives none. Only the few deployment values
// have an entry: the identity web API key, the sign-in and calendar OAuth
// clients, the Slack redirect page, the built-in sync address, the
// crash-report address and the web site.
std::string builtin_config_value(std::string_view name);

// For tests: `value` stands in for the build's value of `name` (an empty one
// as a build without it), none puts the build's back. Answers what stood in
// before, so a test can restore it.
std::optional<std::string> replace_builtin_config_value(std::string_view name, std::optional<std::string> value);

// The sync service's built-in address: the build's VANTU_BUILTIN_SYNC_URL,
// trimmed; none in a build that has none. The environment has no say.
std::optional<std::string> builtin_sync_url();

// The web site's address: the build's VANTU_WEB_URL, trimmed; none in a
// build that has none. The environment has no say.
std::optional<std::string> web_site_url();

// The base address of the sync service: the `sync_url` setting when given
// and accepted; else VANTU_SYNC_URL when given, accepted or not; the
// built-in address only when neither is given. A refused candidate never
// falls back to a later one except a refused setting to a given variable.
std::optional<std::string> sync_service_url(const std::optional<std::string>& setting);

// The transport rule of every outside service: the candidate trimmed of
// White_Space when it begins "https://" (any letter case), or is plain http
// to exactly localhost, 127.0.0.1 or [::1] with at most a port and no
// user-info; none for anything else, blank, or holding "{{". Logs nothing.
std::optional<std::string> secure_transport_url(std::string_view candidate);

// The base address of an outside service: the configuration variable `name`
// (read_config_var), else `builtin_default`, through secure_transport_url;
// none when refused, so the service counts as not configured.
std::optional<std::string> configured_base_url(std::string_view name, std::string_view builtin_default);

}  // namespace vantu::lib

namespace vantu::sync_loop {

inline constexpr std::string_view kRefusedServiceUrl =
    "sync: refusing a non-HTTPS service URL - task content and the auth token would travel in clear "
    "text. Use https://, or http://localhost for local dev.";

// The address check of every sync-service candidate: trimmed of White_Space;
// empty or holding "{{" is refused silently; accepted are https addresses
// (scheme in any letter case) and plain http only to exactly localhost,
// 127.0.0.1 or [::1] with any port and path and no user-info. The accepted
// text comes back trimmed, its case kept; any other refusal logs
// kRefusedServiceUrl at error level under "vantu_lib::sync_loop".
std::optional<std::string> check_service_url(std::string_view candidate);

}  // namespace vantu::sync_loop
