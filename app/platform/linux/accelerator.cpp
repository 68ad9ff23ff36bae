#include "app/platform/linux/accelerator.h"

#include <algorithm>
#include <array>
#include <optional>
#include <cctype>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace vantu::platform::linux_desktop {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kModifiers = {{
    {"ctrl", "<Control>"},
    {"control", "<Control>"},
    {"commandorcontrol", "<Control>"},
    {"cmdorctrl", "<Control>"},
    {"alt", "<Alt>"},
    {"option", "<Alt>"},
    {"shift", "<Shift>"},
    {"super", "<Super>"},
    {"meta", "<Super>"},
    {"cmd", "<Super>"},
}};

// Named keys in GDK's key names; letters, digits and F1..F24 are handled
// apart.
constexpr std::array<std::pair<std::string_view, std::string_view>, 30> kKeys = {{
    {"space", "space"},       {"enter", "Return"},     {"return", "Return"},      {"tab", "Tab"},
    {"escape", "Escape"},     {"esc", "Escape"},       {"backspace", "BackSpace"}, {"delete", "Delete"},
    {"insert", "Insert"},     {"home", "Home"},        {"end", "End"},            {"pageup", "Page_Up"},
    {"pagedown", "Page_Down"}, {"up", "Up"},           {"down", "Down"},          {"left", "Left"},
    {"right", "Right"},       {"arrowup", "Up"},       {"arrowdown", "Down"},     {"arrowleft", "Left"},
    {"arrowright", "Right"},  {",", "comma"},          {".", "period"},           {"/", "slash"},
    {";", "semicolon"},       {"'", "apostrophe"},     {"-", "minus"},            {"=", "equal"},
    {"`", "grave"},           {"\\", "backslash"},
}};

std::optional<std::string> key_name(std::string_view part) {
  std::string key = lower(part);
  if (key.size() == 1 && std::isalnum(static_cast<unsigned char>(key[0]))) return key;
  for (auto [name, gdk] : kKeys) {
    if (key == name) return std::string(gdk);
  }
  if (key.size() >= 2 && key.size() <= 3 && key[0] == 'f') {
    int number = 0;
    for (char c : key.substr(1)) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
      number = number * 10 + (c - '0');
    }
    if (number >= 1 && number <= 24) return fmt::format("F{}", number);
  }
  return std::nullopt;
}

}  // namespace

std::expected<std::string, std::string> gtk_accelerator(std::string_view accelerator) {
  // The reason is shown inside the start-up warning's parentheses, so it says
  // what could not be read, not what the system refused.
  auto unreadable = [](std::string why) {
    return std::unexpected(fmt::format("the shortcut could not be read: {}", why));
  };
  if (accelerator.empty()) return unreadable("it is empty");
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    auto plus = accelerator.find('+', start);
    parts.push_back(accelerator.substr(start, plus == std::string_view::npos ? plus : plus - start));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  std::string out;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    if (parts[i].empty()) return unreadable("it has an empty part");
    std::string name = lower(parts[i]);
    auto it = std::find_if(kModifiers.begin(), kModifiers.end(), [&](const auto& m) { return m.first == name; });
    if (it == kModifiers.end()) return unreadable(fmt::format("\"{}\" is not a modifier key", parts[i]));
    if (out.find(it->second) == std::string::npos) out += it->second;
  }
  if (parts.back().empty()) return unreadable("it names no key");
  auto key = key_name(parts.back());
  if (!key) return unreadable(fmt::format("\"{}\" is not a key", parts.back()));
  return out + *key;
}

}  // namespace vantu::platform::linux_desktop
