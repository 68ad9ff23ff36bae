// The widget window's size and place: the four operations that size it for
// the card it shows and keep it on the primary monitor. The payload shape
// that the "widget-state" log line shows is base/widget_event.h.
//
// Every move of the widget made here records AppState::widget_moved_ms
// first, so the window-event handler does not take the program's own move
// for the user's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/base/widget_event.h"
#include "shared/base/json.h"

namespace vantu::lib {
class AppHandle;
}

namespace vantu::pipeline {

// The label of the widget window.
inline constexpr std::string_view kWidgetWindow = "widget";

// Sizes the widget for a card of `rows` rows (0: 360 x 64; else 440 wide,
// 104 + 40 per row high) and keeps it on screen; does not show it. Nothing
// happens without a widget window.
void show_widget_state_window(const lib::AppHandle& app, std::uint32_t rows);

// Sizes the widget (logical pixels), keeps it on screen, then shows it: the
// crop card's preview.
void set_widget_size_for_preview(const lib::AppHandle& app, double width, double height);

// Sizes the widget (logical pixels) and keeps it on screen: the page's own
// fit to its content.
void set_widget_size(const lib::AppHandle& app, double width, double height);

// Moves the window back inside the primary monitor's own rectangle (its
// logical origin and size) when a widget of `width` x `height` sticks out
// by more than half a logical pixel; a widget too large for an axis sits at
// the monitor's edge on that axis. Without a primary monitor it logs a
// warning and leaves the window alone.
void keep_widget_on_screen(const lib::AppHandle& app, std::string_view label, double width, double height);

}  // namespace vantu::pipeline
