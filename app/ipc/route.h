// Routes and route tables.
//
// A route is a command name, a mode, the ordered list of its arguments and
// the glue that reads them and calls the body. The glue is generated from the
// argument types, so the list the table shows and the values the body gets
// cannot disagree. A table is a constant array grouped by name length; a name
// is matched by a length gate and exact comparisons within its length's
// bucket, with no allocation and no hashing.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "app/ipc/arguments.h"
#include "app/ipc/invocation.h"
#include "shared/base/json.h"

namespace vantu::ipc {

// Sync and inline routes run on the calling thread before the dispatcher
// returns; async routes run as a task and answer when it ends.
enum class Mode { Sync, Inline, Async };

// What a body learns about its call.
struct CallContext {
  std::string_view command;
  std::string_view window;
  const lib::AppHandle* app = nullptr;  // never null for a route that needs it
};

// A body's outcome: the answer's JSON value, or the failure sentence.
using Outcome = std::expected<json::Value, std::string>;
// The outcome of a body whose failure is a record the page reads rather than
// a sentence; the page's call fails with that JSON value.
using ValueOutcome = std::expected<json::Value, json::Value>;

// Reads a call's arguments and runs the body on them; a failure sentence
// becomes a JSON string.
using RunRoute = ValueOutcome (*)(const CallContext&, const Payload&);

struct Route {
  std::string_view name;
  Mode mode = Mode::Sync;
  bool needs_app = false;  // the body takes the application handle
  std::span<const ArgSpec> args;
  RunRoute run = nullptr;
  // An async body that only reads the store and never waits on a browser,
  // the network or the model: it runs on the fixed workers, which are then
  // never all taken by waits. Every other async body runs on the blocking
  // pool, so any number of them can wait at once.
  bool quick = false;
};

namespace glue {

inline ValueOutcome as_value_outcome(Outcome outcome) {
  if (outcome) return std::move(*outcome);
  return std::unexpected(json::Value(std::move(outcome.error())));
}
inline ValueOutcome as_value_outcome(ValueOutcome outcome) { return outcome; }

template <class... A>
inline constexpr std::array<ArgSpec, sizeof...(A)> kSpecs{ArgSpec{A::key, A::kind, A::optional}...};

// Reads the arguments in order, stopping at the first failure, then hands
// them to the body by value.
template <auto Body, class... A>
ValueOutcome run(const CallContext& ctx, const Payload& payload) {
  if constexpr (sizeof...(A) == 0) {
    return as_value_outcome(Body(ctx));
  } else {
    Arguments args(payload);
    std::tuple<typename A::type...> values;
    std::string error;
    bool ok = [&]<std::size_t... I>(std::index_sequence<I...>) {
      return (read_arg<A>(ctx.command, args, std::get<I>(values), error) && ...);
    }(std::index_sequence_for<A...>{});
    if (!ok) return std::unexpected(json::Value(std::move(error)));
    return as_value_outcome(std::apply([&](auto&... value) { return Body(ctx, std::move(value)...); }, values));
  }
}

}  // namespace glue

// The route `name` whose body `Body(ctx, A::type...)` gets the arguments A.
template <auto Body, class... A>
constexpr Route route(std::string_view name, Mode mode, bool needs_app = false) {
  return Route{name, mode, needs_app, glue::kSpecs<A...>, &glue::run<Body, A...>};
}

// `r` marked as a quick store read (see Route::quick).
constexpr Route quick(Route r) {
  r.quick = true;
  return r;
}

// "Not available yet: {command}".
std::string not_available_text(std::string_view command);

// The body of a command whose subsystem is not built yet: its arguments
// have been read; nothing happens.
template <class... T>
Outcome not_available(const CallContext& ctx, T...) {
  return std::unexpected(not_available_text(ctx.command));
}

// A route that reads its arguments A and answers "Not available yet".
template <class... A>
constexpr Route stub(std::string_view name, Mode mode) {
  return route<not_available<typename A::type...>, A...>(name, mode);
}

// Routes in table order: by name length, then by name.
template <std::size_t N>
constexpr std::array<Route, N> sorted_routes(std::array<Route, N> routes) {
  std::sort(routes.begin(), routes.end(), [](const Route& a, const Route& b) {
    return a.name.size() != b.name.size() ? a.name.size() < b.name.size() : a.name < b.name;
  });
  return routes;
}

class RouteTable {
 public:
  static constexpr std::size_t kShortest = 7;
  static constexpr std::size_t kLongest = 31;

  // `routes` must be in table order (`sorted_routes`) and outlive the table;
  // names outside kShortest..kLongest are never matched.
  constexpr explicit RouteTable(std::span<const Route> routes) : routes_(routes) {
    std::size_t i = 0;
    for (std::size_t n = 0; n < start_.size(); ++n) {
      while (i < routes.size() && routes[i].name.size() < n) ++i;
      start_[n] = static_cast<std::uint16_t>(i);
    }
  }

  // The route that bears exactly this name, or nullptr.
  constexpr const Route* find(std::string_view name) const noexcept {
    std::size_t n = name.size();
    if (n < kShortest || n > kLongest) return nullptr;
    for (std::size_t i = start_[n]; i < start_[n + 1]; ++i) {
      if (routes_[i].name == name) return &routes_[i];
    }
    return nullptr;
  }

  constexpr std::span<const Route> routes() const { return routes_; }

 private:
  std::span<const Route> routes_;
  std::array<std::uint16_t, kLongest + 2> start_{};
};

}  // namespace vantu::ipc
