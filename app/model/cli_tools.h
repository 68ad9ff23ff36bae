// Finding and running the command-line tools that code context relies on
// (`git`, `gh`). A tool is looked up once per process, in the folders of
// PATH and then in the usual install folders, and the answer (a hit or a
// miss) is kept until the process ends. A tool runs with an argument list
// (never a shell), an empty standard input, the given working folder and its
// standard error discarded; it is stopped after a time limit, so a tool
// stalled on the network never holds its caller for good.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantu::tools {

inline constexpr std::string_view kToolsTarget = "vantu_lib::tools";
// How long a tool may run before it is killed and gives no result.
inline constexpr std::chrono::milliseconds kToolTimeLimit{15'000};

// The file names to try for `name` in each folder. Only Windows adds
// extensions; here the name is tried as given.
std::vector<std::string> executable_candidates(std::string_view name);

// The folders searched, in order: PATH split at ":" (empty and relative
// entries skipped, so no tool is ever taken from the working folder), then
// the usual install folders, those under HOME and those the Windows
// variables name when they are set. Only absolute folders are kept.
std::vector<std::filesystem::path> executable_search_folders();

// The first executable regular file named `name` in those folders, or none;
// a miss is logged once ("tools: {} not found on PATH or in the usual
// install directories"). Answers are cached per name for the process.
std::optional<std::filesystem::path> find_executable(std::string_view name);

// Forgets every cached answer, so that tests which change PATH look again.
void clear_executable_cache();

// Runs `program` (found with find_executable) in `folder` with `args` and
// waits for it, at most `limit`: its standard output decoded as UTF-8 (bad
// sequences replaced) and trimmed, or none when it is not found, cannot
// start, exits other than 0, is killed at the limit (logged) or prints
// nothing.
std::optional<std::string> run_tool(const std::filesystem::path& folder, std::string_view program,
                                    std::span<const std::string> args,
                                    std::chrono::milliseconds limit = kToolTimeLimit);

}  // namespace vantu::tools
