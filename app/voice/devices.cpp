#include "app/voice/devices.h"

#include <algorithm>
#include <array>
#include <string_view>

#include <fmt/format.h>

namespace vantu::audio {

namespace {

constexpr std::array<std::string_view, 4> kStateOrder = {"active", "disabled", "unplugged", "not_present"};

std::size_t state_rank(std::string_view state) {
  auto it = std::find(kStateOrder.begin(), kStateOrder.end(), state);
  return static_cast<std::size_t>(it - kStateOrder.begin());
}

// "A", "A and B", "A, B and C", "A, B, C and 2 more".
std::string name_list(const std::vector<InputDevice>& sorted) {
  constexpr std::size_t kShown = 3;
  std::size_t shown = std::min(sorted.size(), kShown);
  std::string text;
  for (std::size_t i = 0; i < shown; ++i) {
    if (i > 0) text += (i + 1 == shown && shown == sorted.size()) ? " and " : ", ";
    text += sorted[i].name;
  }
  if (sorted.size() > shown) text += fmt::format(" and {} more", sorted.size() - shown);
  return text;
}

}  // namespace

std::vector<std::string> collect_device_names(platform::AudioInput& input) {
  std::vector<std::string> names;
  auto devices = input.input_devices();
  if (!devices) return names;
  for (auto& name : *devices)
    if (name) names.push_back(std::move(*name));
  return names;
}

std::vector<InputDevice> sorted_endpoints(std::vector<InputDevice> endpoints) {
  std::stable_sort(endpoints.begin(), endpoints.end(), [](const InputDevice& a, const InputDevice& b) {
    auto ra = state_rank(a.state), rb = state_rank(b.state);
    return ra != rb ? ra < rb : a.name < b.name;
  });
  return endpoints;
}

std::optional<std::string> describe_disabled_microphones(const std::vector<InputDevice>& endpoints) {
  if (endpoints.empty()) return std::nullopt;
  if (std::any_of(endpoints.begin(), endpoints.end(), [](const InputDevice& d) { return d.state == "active"; }))
    return std::nullopt;
  auto sorted = sorted_endpoints(endpoints);
  if (sorted.size() == 1)
    return fmt::format(
        "Windows lists 1 microphone but it is not switched on: {}. Enable it under Settings > System > Sound > "
        "Input, then try again.",
        sorted[0].name);
  return fmt::format(
      "Windows lists {} microphones but none is switched on: {}. Enable one under Settings > System > Sound > Input, "
      "then try again.",
      sorted.size(), name_list(sorted));
}

}  // namespace vantu::audio
