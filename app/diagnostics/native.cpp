/*
 * Facts flow from small system files and kernel calls into SystemFacts, and system_contexts turns
 * those into JSON, leaving out what is empty. Stack frames come from backtrace and dladdr, modules
 * from dl_iterate_phdr, and both write their addresses through hex_address, so they share one
 * form. A source that can't be read leaves its field empty instead of stopping the report. Nothing
 * is cached: each call looks again.
 */
#include "app/diagnostics/native.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <execinfo.h>
#include <link.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include <fmt/format.h>

#include "core/base/paths.h"
#include "shared/base/unicode.h"

namespace vantu::monitoring {

namespace {

// backtrace starts at the innermost frame, so a deeper stack loses its outermost ones.
constexpr int kMaxStackFrames = 128;
// Outside files are read only this far.
constexpr std::size_t kMaxFactFileBytes = 64 * 1024;

std::string read_small_file(const std::filesystem::path& path) {
  return unicode::lossy_utf8(read_system_file(path, kMaxFactFileBytes));
}

// A shell-style value of os-release: quotes taken off, backslash escapes undone.
std::string unquote(std::string_view value) {
  // The size check keeps a lone quote character from counting as both the opening and the closing
  // one. Quotes that don't match stay in the value.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    // The character after a backslash is taken as it is; a backslash at the very end has nothing
    // to escape and is kept.
    if (value[i] == '\\' && i + 1 < value.size()) ++i;
    out += value[i];
  }
  return out;
}

class LinuxSystemInfo final : public SystemInfo {
 public:
  SystemFacts facts() const override {
    SystemFacts facts;
    std::string release = read_small_file("/etc/os-release");
    // The second path is tried only when the first gives no text.
    if (release.empty()) release = read_small_file("/usr/lib/os-release");
    OsRelease os = parse_os_release(release);
    // parse_os_release has already tried ID, so "Linux" stands in only when the file gives neither
    // name.
    facts.os_name = os.name.empty() ? "Linux" : os.name;
    facts.os_version = os.version;
    facts.os_build = os.build;
    utsname uts{};
    if (uname(&uts) == 0) {
      facts.kernel_version = uts.release;
      facts.arch = uts.machine;
    }
    facts.model = std::string(unicode::trim(read_small_file("/sys/class/dmi/id/product_name")));
    struct sysinfo info {};
    // totalram counts units of mem_unit bytes: 4194304 units of 4096 make 17179869184 bytes. The
    // cast comes first so that the product is 64 bits wide. If the call fails, memory_size stays
    // none rather than 0.
    if (sysinfo(&info) == 0) facts.memory_size = static_cast<std::uint64_t>(info.totalram) * info.mem_unit;
    return facts;
  }
};

std::string demangle(const char* name) {
  int status = 0;
  // Given no buffer, __cxa_demangle allocates one with malloc, so the text is copied out and the
  // buffer freed here. A name that is not mangled, such as main, sets a non-zero status and is
  // returned unchanged.
  char* out = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  if (status != 0 || out == nullptr) return name;
  std::string text(out);
  std::free(out);
  return text;
}

bool in_app(std::string_view module, const std::vector<std::string>& prefixes) {
  // Only the file name counts, not the directory: the prefix "vantu" matches /opt/x/vantu-app but
  // not /opt/vantu/libx.so.
  const std::string file = std::filesystem::path(module).filename().string();
  return std::any_of(prefixes.begin(), prefixes.end(), [&](const std::string& p) { return file.starts_with(p); });
}

std::string self_path() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : path.string();
}

std::vector<std::uint8_t> build_id_of(const dl_phdr_info& info) {
  for (int i = 0; i < info.dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info.dlpi_phdr[i];
    if (ph.p_type != PT_NOTE) continue;
    // Reads the notes from the loaded image in memory: p_vaddr is relative to the load bias
    // dlpi_addr.
    const auto* p = reinterpret_cast<const std::uint8_t*>(info.dlpi_addr + ph.p_vaddr);
    std::size_t left = ph.p_memsz;
    while (left >= sizeof(ElfW(Nhdr))) {
      const auto* note = reinterpret_cast<const ElfW(Nhdr)*>(p);
      // Name and description are each padded to four bytes: a size of 5 takes 8, a size of 20
      // stays 20.
      const std::size_t name_size = (note->n_namesz + 3) & ~std::size_t{3};
      const std::size_t desc_size = (note->n_descsz + 3) & ~std::size_t{3};
      const std::size_t total = sizeof(ElfW(Nhdr)) + name_size + desc_size;
      // A note larger than what is left ends the walk of this segment; the next PT_NOTE segment is
      // still tried.
      if (total > left) break;
      const auto* name = p + sizeof(ElfW(Nhdr));
      // The name's length of 4 includes its closing zero, which the comparison with "GNU" covers
      // too.
      if (note->n_type == NT_GNU_BUILD_ID && note->n_namesz == 4 && std::equal(name, name + 4, "GNU")) {
        const auto* desc = name + name_size;
        return {desc, desc + note->n_descsz};
      }
      p += total;
      left -= total;
    }
  }
  return {};
}

}  // namespace

std::shared_ptr<const SystemInfo> linux_system_info() { return std::make_shared<LinuxSystemInfo>(); }

OsRelease parse_os_release(std::string_view text) {
  OsRelease os;
  std::string id;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = unicode::trim(text.substr(0, end));
    // The last line may lack a newline: find then gives npos, and emptying text ends the loop.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    const auto eq = line.find('=');
    if (line.empty() || line.front() == '#' || eq == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, eq);
    std::string value = unquote(line.substr(eq + 1));
    if (key == "NAME") os.name = std::move(value);
    else if (key == "ID") id = std::move(value);
    else if (key == "VERSION_ID") os.version = std::move(value);
    else if (key == "BUILD_ID") os.build = std::move(value);
  }
  // Done after the loop, so it doesn't matter whether ID or NAME comes first in the file.
  if (os.name.empty()) os.name = std::move(id);
  return os;
}

json::Value system_contexts(const SystemFacts& facts) {
  json::Value os{{"type", "os"}, {"name", facts.os_name}};
  if (!facts.os_version.empty()) os["version"] = facts.os_version;
  if (!facts.os_build.empty()) os["build"] = facts.os_build;
  if (!facts.kernel_version.empty()) os["kernel_version"] = facts.kernel_version;
  json::Value device{{"type", "device"}};
  if (!facts.arch.empty()) device["arch"] = facts.arch;
  if (!facts.model.empty()) device["model"] = facts.model;
  if (facts.memory_size) device["memory_size"] = *facts.memory_size;
  json::Value runtime{{"type", "runtime"}, {"name", "C++"}, {"version", fmt::format("GCC {}", __VERSION__)}};
  return json::Value{{"os", std::move(os)}, {"device", std::move(device)}, {"runtime", std::move(runtime)}};
}

// Index 0 is this function's own frame, hence skip + 1. With 10 frames and a skip of 3, indexes 9
// down to 4 are kept; a stack no deeper than skip + 1 gives an empty array. A frame dladdr can't
// place keeps only its instruction address.
json::Value current_frames(int skip, const std::vector<std::string>& in_app_prefixes) {
  std::array<void*, kMaxStackFrames> raw{};
  const int count = backtrace(raw.data(), kMaxStackFrames);
  json::Value frames = json::Value::array();
  const std::string exe = self_path();
  // backtrace lists the innermost frame first; the event lists it last.
  for (int i = count - 1; i >= skip + 1; --i) {
    const auto address = reinterpret_cast<std::uintptr_t>(raw[static_cast<std::size_t>(i)]);
    json::Value frame{{"instruction_addr", hex_address(address)}};
    Dl_info info{};
    if (dladdr(raw[static_cast<std::size_t>(i)], &info) != 0) {
      std::string module = info.dli_fname != nullptr ? info.dli_fname : "";
      // The main program may be named as it was started, for example ./app, so an empty or
      // relative name becomes the path behind /proc/self/exe.
      if (module.empty() || module == exe || !module.starts_with('/')) module = exe;
      if (info.dli_sname != nullptr) frame["function"] = demangle(info.dli_sname);
      if (info.dli_saddr != nullptr) frame["symbol_addr"] = hex_address(reinterpret_cast<std::uintptr_t>(info.dli_saddr));
      if (info.dli_fbase != nullptr) frame["image_addr"] = hex_address(reinterpret_cast<std::uintptr_t>(info.dli_fbase));
      frame["package"] = module;
      frame["in_app"] = in_app(module, in_app_prefixes);
    }
    frames.push_back(std::move(frame));
  }
  return frames;
}

json::Value address_frames(const std::vector<std::uint64_t>& addresses) {
  json::Value frames = json::Value::array();
  // Walks backwards to put the outermost frame first, the order current_frames uses. No symbols
  // are looked up.
  for (auto it = addresses.rbegin(); it != addresses.rend(); ++it) frames.push_back({{"instruction_addr", hex_address(*it)}});
  return frames;
}

json::Value loaded_images() {
  struct Collect {
    json::Value images = json::Value::array();
    std::string exe = self_path();
  } collect;
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) -> int {
        auto& c = *static_cast<Collect*>(data);
        // low keeps this start value only when there is no PT_LOAD segment, and such a module is
        // skipped below. Returning 0 from the callback moves on to the next module; any other
        // value would end the whole walk.
        std::uint64_t low = UINT64_MAX, high = 0;
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& ph = info->dlpi_phdr[i];
          if (ph.p_type != PT_LOAD) continue;
          low = std::min<std::uint64_t>(low, ph.p_vaddr);
          high = std::max<std::uint64_t>(high, ph.p_vaddr + ph.p_memsz);
        }
        if (low == UINT64_MAX) return 0;
        std::string file = info->dlpi_name != nullptr ? info->dlpi_name : "";
        // The main program is listed with an empty name.
        if (file.empty()) file = c.exe;
        if (file.empty() || file.starts_with("linux-vdso")) return 0;
        json::Value image{{"type", "elf"}, {"code_file", file}};
        auto id = build_id_of(*info);
        if (!id.empty()) {
          std::string code_id;
          for (auto b : id) code_id += fmt::format("{:02x}", b);
          image["code_id"] = code_id;
          image["debug_id"] = debug_id_of_build_id(id);
        }
        image["image_addr"] = hex_address(info->dlpi_addr + low);
        // The span includes gaps between segments: one at 0 of 0x1000 bytes and one at 0x2000 of
        // 0x500 give 0x2500.
        image["image_size"] = high - low;
        c.images.push_back(std::move(image));
        return 0;
      },
      &collect);
  return collect.images;
}

std::string debug_id_of_build_id(const std::vector<std::uint8_t>& build_id) {
  std::array<std::uint8_t, 16> g{};
  std::copy_n(build_id.begin(), std::min<std::size_t>(build_id.size(), 16), g.begin());
  // The GUID's first three fields are stored little-endian, so their bytes are turned round: 01 02
  // 03 04 05 06 07 08 gives 04030201-0605-0807. A build id under 16 bytes is filled up with zeros.
  std::reverse(g.begin(), g.begin() + 4);
  std::reverse(g.begin() + 4, g.begin() + 6);
  std::reverse(g.begin() + 6, g.begin() + 8);
  std::string out;
  for (std::size_t i = 0; i < g.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += fmt::format("{:02x}", g[i]);
  }
  return out;
}

std::string read_system_file(const std::filesystem::path& path, std::size_t max_bytes) {
  return paths::read_file(path, max_bytes, paths::kNotOurFile).value_or(std::string());
}

std::string hex_address(std::uint64_t value) { return fmt::format("0x{:x}", value); }

}  // namespace vantu::monitoring
