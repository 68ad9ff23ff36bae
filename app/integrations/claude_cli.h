// Claude Code's command-line program, `claude`: found on this machine, asked
// for its version, and run with arguments under a time limit. Every outcome
// is either the program's standard output or one line for the user, which
// the plugin operations place inside their messages. Nothing is kept: each
// call searches and runs afresh, on the caller's thread.
#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantu::mcp_install {

struct ClaudeVersion {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t patch = 0;
  auto operator<=>(const ClaudeVersion&) const = default;
  // "major.minor.patch".
  std::string text() const;
};

// The oldest Claude Code whose plugin commands the plugin operations use.
inline constexpr ClaudeVersion kMinClaudeCodeVersion{2, 1, 287};
// How long one run of `claude` may take before it is killed.
inline constexpr std::chrono::seconds kClaudeRunLimit{60};

struct FoundClaude {
  std::filesystem::path program;
  ClaudeVersion version;
};

// The places `claude` is looked for, in order, later duplicates dropped:
// VANTU_CLAUDE_BIN, the usual per-user and system folders under `home`,
// then each folder of PATH.
std::vector<std::filesystem::path> claude_candidates(const std::filesystem::path& home);

// The version in `claude --version`'s output: the first word's first three
// dot-separated numbers; none when they are not all there.
std::optional<ClaudeVersion> parse_claude_version(std::string_view output);

// The first candidate that is a regular file, with the version it reports.
// Reasons: "Claude Code's `claude` command was not found" (also with no
// home folder at all) and "Claude Code did not say its version".
std::expected<FoundClaude, std::string> find_claude_cli(std::chrono::seconds limit = kClaudeRunLimit);

// `find_claude_cli`, refusing a version below kMinClaudeCodeVersion with
// "it needs Claude Code 2.1.287 or later, and this is <found>".
std::expected<std::filesystem::path, std::string> usable_claude_cli(std::chrono::seconds limit = kClaudeRunLimit);

// The PATH a `claude` child sees: its own folder, the two usual install
// folders, then ours, so a script that starts `node` finds it.
std::string claude_child_path(const std::filesystem::path& program);

// Runs `program` with `args`, no input, and answers its standard output
// when it exits with 0. Failures, one line each: "could not run claude:
// <error>", "`claude <args>` did not finish in <limit>s" (it is killed),
// "`claude <args>` failed: <first non-blank line of its standard error>",
// or the system's text when waiting or reading fails.
std::expected<std::string, std::string> run_claude_cli(const std::filesystem::path& program,
                                                       const std::vector<std::string>& args,
                                                       std::chrono::seconds limit = kClaudeRunLimit);

}  // namespace vantu::mcp_install
