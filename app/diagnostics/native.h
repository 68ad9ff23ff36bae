// What a crash report tells about the machine and the process: the
// operating system, device and runtime (behind a small interface, so tests
// run on fixed facts), the calling thread's stack and the loaded modules
// with their build ids, all in the crash-report service's event format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/base/json.h"

namespace vantu::monitoring {

struct SystemFacts {
  std::string os_name;         // "Debian GNU/Linux"
  std::string os_version;      // "12"
  std::string os_build;        // the distribution's build id, often empty
  std::string kernel_version;  // uname's release
  std::string arch;            // uname's machine
  std::string model;           // the hardware's product name, when readable
  std::optional<std::uint64_t> memory_size;  // bytes of RAM
};

// Where the facts come from; the Linux one reads uname, /etc/os-release,
// sysinfo and the firmware's product name.
class SystemInfo {
 public:
  virtual ~SystemInfo() = default;
  virtual SystemFacts facts() const = 0;
};
std::shared_ptr<const SystemInfo> linux_system_info();

// The os fields of an os-release file: NAME (else ID), VERSION_ID and
// BUILD_ID, quotes and escapes undone. Unknown lines are ignored.
struct OsRelease {
  std::string name;
  std::string version;
  std::string build;
};
OsRelease parse_os_release(std::string_view text);

// The "os", "device" and "runtime" contexts of an event.
json::Value system_contexts(const SystemFacts& facts);

// The calling thread's frames, outermost first, leaving out the innermost
// `skip`; a frame counts as in-app when its module's file name begins with
// one of `in_app_prefixes`.
json::Value current_frames(int skip, const std::vector<std::string>& in_app_prefixes);
// Frames for raw return addresses recorded earlier (innermost first).
json::Value address_frames(const std::vector<std::uint64_t>& addresses);

// The loaded modules as "elf" debug images: file, build id (as code_id and
// debug_id), load address and size.
json::Value loaded_images();

// The debug id of a GNU build id: its first 16 bytes as a little-endian GUID.
std::string debug_id_of_build_id(const std::vector<std::uint8_t>& build_id);

// A file of the system (links followed, whoever owns it) through the one
// reader; empty when it is no regular file, past `max_bytes` or unreadable.
std::string read_system_file(const std::filesystem::path& path, std::size_t max_bytes);

// "0x" and the lower-case hexadecimal of `value`.
std::string hex_address(std::uint64_t value);

}  // namespace vantu::monitoring
