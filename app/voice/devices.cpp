/*
 * Decides whether a recording can begin and puts the reason into words when it cannot. Two sources
 * feed it: the devices a library session offers, and the endpoint list the system keeps. The
 * session's answer alone decides success; the endpoints merely pick the sentence when the session
 * offered nothing. No state is kept here between calls.
 */
#include "app/voice/devices.h"

#include <algorithm>
#include <array>
#include <string_view>

#include <fmt/format.h>

namespace vantu::audio {

namespace {

constexpr std::array<std::string_view, 4> kStateOrder = {"active", "disabled", "unplugged", "not_present"};

// A state outside the list gets rank 4, one past the last known one, so unknown states sort to the
// end.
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
    // " and " joins the last name only when no count follows: five names give "A, B, C" here and "
    // and 2 more" below, while two names give "A and B".
    if (i > 0) text += (i + 1 == shown && shown == sorted.size()) ? " and " : ", ";
    text += sorted[i].name;
  }
  if (sorted.size() > shown) text += fmt::format(" and {} more", sorted.size() - shown);
  return text;
}

}  // namespace

namespace {

struct DeviceFacts {
  bool has_default = false;
  std::vector<std::string> names;
};

DeviceFacts read_devices(platform::AudioInput& input) {
  DeviceFacts facts;
  auto session = input.open_session();
  // A session that fails to open reads as no default and no names, so callers cannot tell it from
  // a machine without microphones.
  if (!session) return facts;
  facts.has_default = (*session)->default_input_device().has_value();
  // A failed listing keeps the default found above, so ensure_microphone can still succeed when no
  // name was chosen.
  if (auto devices = (*session)->devices())
    for (auto& device : *devices)
      if (device.input && device.name) facts.names.push_back(std::move(*device.name));
  return facts;
}

// Reached when the library offers neither a default nor a named device. One active endpoint is
// enough to skip both switched-off sentences, since advice to enable a microphone would not fit
// then.
MicrophoneProblem endpoint_problem(const std::vector<InputDevice>& endpoints) {
  bool any_active =
      std::any_of(endpoints.begin(), endpoints.end(), [](const InputDevice& d) { return d.state == "active"; });
  if (endpoints.size() == 1 && !any_active)
    return {"Windows lists 1 microphone but it is not switched on. Enable it under Settings > System > Sound > Input, "
            "then try again.",
            true};
  if (endpoints.size() > 1 && !any_active)
    return {fmt::format("Windows lists {} microphones but none is switched on. Enable one under Settings > System > "
                        "Sound > Input, then try again.",
                        endpoints.size()),
            true};
  return {"No microphone found. Connect one, or pick an input source, then try again.", false};
}

}  // namespace

std::vector<std::string> collect_device_names(platform::AudioInput& input) { return read_devices(input).names; }

std::vector<InputDevice> list_microphone_endpoints(platform::AudioInput& input) {
  return input.microphone_endpoints();
}

std::expected<void, MicrophoneProblem> ensure_microphone(platform::AudioInput& input,
                                                         const std::optional<std::string>& name) {
  DeviceFacts facts = read_devices(input);
  auto endpoints = list_microphone_endpoints(input);
  bool any_offered = facts.has_default || !facts.names.empty();
  // A chosen name must match exactly and does not fall back to the default: "Desk Mic" with just
  // "Built-in" offered fails even if "Built-in" is the default.
  if (name) {
    if (std::find(facts.names.begin(), facts.names.end(), *name) != facts.names.end()) return {};
    if (any_offered)
      return std::unexpected(MicrophoneProblem{
          fmt::format("The microphone you chose, \"{}\", is not connected. Connect it, or pick another input source, "
                      "then try again.",
                      *name),
          false});
    return std::unexpected(endpoint_problem(endpoints));
  }
  if (facts.has_default) return {};
  if (!facts.names.empty())
    return std::unexpected(
        MicrophoneProblem{"No default microphone is set. Pick an input source, then try again.", false});
  return std::unexpected(endpoint_problem(endpoints));
}

std::vector<InputDevice> sorted_endpoints(std::vector<InputDevice> endpoints) {
  // State outranks name: "Z" disabled comes before "A" unplugged. Full ties keep their incoming
  // order.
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
