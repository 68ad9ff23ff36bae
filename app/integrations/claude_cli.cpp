/*
 * Finds a `claude` program, asks it for its version and runs it with given arguments.
 * usable_claude_cli relies on find_claude_cli, which walks the candidates in order of preference
 * and asks the first regular file for --version, then compares the parsed answer with the minimum.
 * Version queries and other commands alike go through run_claude_cli, which sets the child's PATH
 * and time limit and turns each kind of failure into one line of text.
 */
#include "app/integrations/claude_cli.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

#include <fmt/format.h>

#include "app/base/platform/child_process.h"
#include "shared/base/unicode.h"

namespace vantu::mcp_install {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kNotFound = "Claude Code's `claude` command was not found";
constexpr std::string_view kNoVersion = "Claude Code did not say its version";

std::optional<std::string> env_text(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

// A HOME that is set but empty still counts, so USERPROFILE is read only when HOME is absent.
std::optional<std::string> home_folder() {
  if (auto home = env_text("HOME")) return home;
  return env_text("USERPROFILE");
}

// PATH's folders, when it is set and UTF-8 text.
std::vector<std::string> path_folders() {
  std::vector<std::string> folders;
  auto path = env_text("PATH");
  if (!path || !unicode::is_valid_utf8(*path)) return folders;
  std::string_view rest = *path;
  for (;;) {
    std::size_t colon = rest.find(':');
    // Empty pieces are kept, so "/a::/b" gives "/a", "" and "/b", and an empty PATH gives one
    // empty folder.
    folders.emplace_back(rest.substr(0, colon));
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return folders;
}

// The whole piece must be digits that fit 32 bits: "12" gives 12, while "", "+1" and "3-beta" give
// nothing.
std::optional<std::uint32_t> number(std::string_view piece) {
  if (piece.empty()) return std::nullopt;
  std::uint32_t n = 0;
  auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), n);
  if (ec != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
  return n;
}

std::string joined(const std::vector<std::string>& args) {
  std::string out;
  for (const auto& a : args) out += (out.empty() ? "" : " ") + a;
  return out;
}

// The first line of `err` that is not blank, without its line end.
std::string first_error_line(std::string_view err) {
  while (!err.empty()) {
    std::size_t lf = err.find('\n');
    std::string_view line = err.substr(0, lf);
    // A carriage return is dropped only as part of a line end, so a last line without a line feed
    // keeps its own.
    if (line.ends_with('\r') && lf != std::string_view::npos) line.remove_suffix(1);
    // Trimming only decides whether the line is blank; the line returned keeps its indentation.
    if (!unicode::trim(line).empty()) return std::string(line);
    if (lf == std::string_view::npos) break;
    err.remove_prefix(lf + 1);
  }
  return {};
}

}  // namespace

std::string ClaudeVersion::text() const { return fmt::format("{}.{}.{}", major, minor, patch); }

std::vector<fs::path> claude_candidates(const fs::path& home) {
  std::vector<fs::path> all;
  // The override comes first because the first regular file in this list decides the search.
  // Folders under home follow, then the two fixed ones, and PATH comes last.
  if (auto bin = env_text("VANTU_CLAUDE_BIN")) all.emplace_back(*bin);
  all.push_back(home / ".local/bin/claude");
  all.push_back(home / ".claude/local/claude");
  all.push_back(home / ".npm-global/bin/claude");
  all.emplace_back("/opt/homebrew/bin/claude");
  all.emplace_back("/usr/local/bin/claude");
  for (const auto& folder : path_folders()) all.push_back(fs::path(folder) / "claude");
  std::vector<fs::path> unique;
  for (auto& p : all) {
    // The first occurrence stays, so a PATH that also lists /usr/local/bin does not move that
    // candidate or add it twice.
    if (std::find(unique.begin(), unique.end(), p) == unique.end()) unique.push_back(std::move(p));
  }
  return unique;
}

std::optional<ClaudeVersion> parse_claude_version(std::string_view output) {
  auto words = unicode::split_white_space(output);
  if (words.empty()) return std::nullopt;
  std::string_view word = words.front();
  std::uint32_t parts[3];
  for (int i = 0; i < 3; ++i) {
    std::size_t dot = word.find('.');
    auto n = number(word.substr(0, dot));
    if (!n) return std::nullopt;
    parts[i] = *n;
    if (dot == std::string_view::npos) {
      if (i < 2) return std::nullopt;
      break;
    }
    word.remove_prefix(dot + 1);
  }
  return ClaudeVersion{parts[0], parts[1], parts[2]};
}

std::expected<FoundClaude, std::string> find_claude_cli(std::chrono::seconds limit) {
  auto home = home_folder();
  if (!home) return std::unexpected(std::string(kNotFound));
  for (const auto& candidate : claude_candidates(*home)) {
    std::error_code ec;
    // With the error code form, a candidate that cannot be examined is skipped like a missing one
    // and nothing is thrown.
    if (!fs::is_regular_file(candidate, ec)) continue;
    auto output = run_claude_cli(candidate, {"--version"}, limit);
    // The search stops at the first file found, even when it fails to run or gives no readable
    // version; later candidates are not tried.
    if (!output) return std::unexpected(std::string(kNoVersion));
    auto version = parse_claude_version(*output);
    if (!version) return std::unexpected(std::string(kNoVersion));
    return FoundClaude{candidate, *version};
  }
  return std::unexpected(std::string(kNotFound));
}

std::expected<fs::path, std::string> usable_claude_cli(std::chrono::seconds limit) {
  auto found = find_claude_cli(limit);
  if (!found) return std::unexpected(std::move(found.error()));
  if (found->version < kMinClaudeCodeVersion) {
    return std::unexpected(fmt::format("it needs Claude Code {} or later, and this is {}",
                                       kMinClaudeCodeVersion.text(), found->version.text()));
  }
  return found->program;
}

std::string claude_child_path(const fs::path& program) {
  std::vector<std::string> folders;
  // The program's own folder leads, so commands installed beside it are found first. It is also
  // the only entry that can hold a colon, since the others are fixed or were split at colons. For
  // /h/bin/claude and a PATH of /usr/bin the result is
  // "/h/bin:/opt/homebrew/bin:/usr/local/bin:/usr/bin".
  if (program.has_parent_path()) folders.push_back(program.parent_path().string());
  folders.emplace_back("/opt/homebrew/bin");
  folders.emplace_back("/usr/local/bin");
  for (auto& f : path_folders()) folders.push_back(std::move(f));
  std::string path;
  for (const auto& f : folders) {
    // A folder holding the separator cannot be listed: PATH stays ours.
    if (f.find(':') != std::string::npos) return env_text("PATH").value_or("");
    path += (path.empty() ? "" : ":") + f;
  }
  return path;
}

std::expected<std::string, std::string> run_claude_cli(const fs::path& program, const std::vector<std::string>& args,
                                                       std::chrono::seconds limit) {
  platform::ChildRequest request;
  request.program = program;
  request.args = args;
  request.path_variable = claude_child_path(program);
  request.limit = limit;
  auto run = platform::run_child(request);
  if (!run) {
    // A failed start and a timeout are worded here, the latter with the arguments and the limit in
    // seconds. Other kinds keep the text they came with.
    switch (run.error().kind) {
      case platform::ChildFailure::Kind::Start:
        return std::unexpected(fmt::format("could not run claude: {}", run.error().text));
      case platform::ChildFailure::Kind::TimedOut:
        return std::unexpected(fmt::format("`claude {}` did not finish in {}s", joined(args), limit.count()));
      default:
        return std::unexpected(run.error().text);
    }
  }
  // A child that ran but exited with a non-zero code is a failure too. Only the first non-blank
  // line of its error output is quoted, and the message ends after the colon when there is none.
  if (run->exit_code != 0) {
    return std::unexpected(
        fmt::format("`claude {}` failed: {}", joined(args), first_error_line(unicode::lossy_utf8(run->err))));
  }
  // The child may print bytes that are not UTF-8, so its output is converted before callers treat
  // it as text.
  return unicode::lossy_utf8(run->out);
}

}  // namespace vantu::mcp_install
