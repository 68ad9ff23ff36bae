// The paths our own file dialogs handed to each window's page in this run.
// A page never chooses a path that the back end then reads or writes: the
// commands that take a path from a page check it here first, so a page can
// only name files the user picked in a dialog of ours.
#pragma once

#include <filesystem>
#include <span>
#include <string_view>

namespace vantu::shell {

// Remembers that a dialog of ours answered `paths` to the page of `window`.
void remember_chosen_paths(std::string_view window, std::span<const std::filesystem::path> paths);

// Whether every one of `paths` was answered to `window` by a dialog of ours
// and not taken yet; when so they are used up (a second command with the
// same path needs the dialog again). Paths compare exactly as the dialog
// gave them. An empty list names nothing and is refused; so is any list
// with one path that did not come from there, and then none is used up.
bool take_chosen_paths(std::string_view window, std::span<const std::filesystem::path> paths);

// Forgets every remembered path (tests).
void forget_chosen_paths();

}  // namespace vantu::shell
