// The replay tool: replays a stored capture, or given words, through the
// current prompt and rules without writing to the database, or creates a
// fresh database with --init-db.
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/replay_fixtures.h"

namespace vantu::replay {

namespace {

using Args = std::vector<std::string>;

constexpr std::string_view kUsage =
    "usage: vantu-replay (--capture <id> | --at <prefix> | --text <words>) [--json]\n"
    "or: vantu-replay --init-db <new path> [--json] (no model call or API key)\n"
    "\n"
    "Asks the current prompt what it would do. Writes nothing.\n"
    "--now <YYYY-MM-DDTHH:MM:SS>  frozen civil date/time, without an offset\n"
    "--rules-owner <local|user:eval>  load a ready Rules fixture from VANTU_DB\n"
    "--clipboard-file <path>  include the file as untrusted clipboard text\n"
    "--clipboard-image <path.png>  a pasted image, base64'd as the app does\n"
    "--screenshot <path.jpg>  what was on screen; the same for JPEG\n"
    "--code-context <path>  the PROJECT CODE CONTEXT block, as the IDE sends\n"
    "it - the only thing that makes \"only name files that\n"
    "literally appear in it\" a rule with a premise\n"
    "--answer <words>  if the first reply asks a clarification, answer it\n"
    "and organise again - the two-turn conversation the app has,\n"
    "paired the way a SPOKEN answer is (one reply, all questions)\n"
    "--previous-said <words>   what was said in the turn before this one\n"
    "--previous-reply <words>  what Vantu answered to it; the pair becomes\n"
    "the PREVIOUS TURN block the phone's follow-up button sends\n"
    "--previous-task <id=title>  a task that turn named, repeatable; empty\n"
    "after an ANSWER, because the client never learns which row\n"
    "the lookup used\n"
    "--capability <name>  a per-request CAPABILITIES entry (`repeats`), as a\n"
    "client that runs it declares; repeatable\n"
    "--repeat <id=rule>  give that task a repeat rule, as a repeat-aware\n"
    "client stores it (`daily;from=2026-09-20`); repeatable. The\n"
    "desktop has no column for it yet, so it is overlaid here\n"
    "--recent  print the task lines offered to the model\n"
    "--answered <json>  round two, arrived at directly: [[question, answer], ...]\n"
    "seeded before the first turn, as `answer_clarifications`\n"
    "hands them to the app after a tapped chip\n"
    "--window  print the ids of the thirty rows the organiser would read,\n"
    "with --answered applied, and exit: no model call, no key\n"
    "--guards  run task identity, date, estimate and reminder guards;\n"
    "this is not the full capture/confirmation/apply pipeline.\n";

// Prints the usage text as it is and leaves with exit code 2.
int usage() {
  std::fwrite(kUsage.data(), 1, kUsage.size(), stderr);
  return 2;
}

// Prints one failure line and leaves with exit code 1.
int fail(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  return 1;
}

bool has_arg(const Args& args, std::string_view value) {
  for (const auto& a : args) {
    if (a == value) return true;
  }
  return false;
}

// The argument after the first one equal to `name`, if there is one.
std::optional<std::string> option_value(const Args& args, std::string_view name) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == name) return i + 1 < args.size() ? std::optional(args[i + 1]) : std::nullopt;
  }
  return std::nullopt;
}

// Validates the whole argument list before any option is used; values are
// passed over unexamined.
std::optional<std::string> check_options(const Args& args) {
  static const std::set<std::string_view> flags{"--json", "--guards", "--recent", "--window"};
  static const std::set<std::string_view> valued{
      "--capture",      "--at",         "--text",           "--now",           "--answer",
      "--answered",     "--init-db",    "--rules-owner",    "--screenshot",    "--code-context",
      "--clipboard-file", "--clipboard-image", "--previous-said", "--previous-reply"};
  static const std::set<std::string_view> repeatable{"--previous-task", "--capability", "--repeat"};
  std::set<std::string> seen;
  bool other_than_init = false;
  for (std::size_t i = 0; i < args.size();) {
    const std::string& arg = args[i];
    if (!seen.insert(arg).second) return "Repeated option: " + arg;
    if (flags.contains(arg)) {
      i += 1;
    } else if (valued.contains(arg) || repeatable.contains(arg)) {
      if (repeatable.contains(arg)) seen.erase(arg);
      if (i + 1 == args.size()) return "Missing value for " + arg;
      i += 2;
    } else {
      return "Unknown option: " + arg;
    }
    if (arg != "--init-db" && arg != "--json") other_than_init = true;
  }
  if (seen.contains("--answer") && seen.contains("--answered")) {
    return "--answer and --answered are two ways into round two; choose one";
  }
  if (seen.contains("--init-db")) {
    if (other_than_init) return "--init-db cannot be combined with replay options";
    return std::nullopt;
  }
  int inputs = static_cast<int>(seen.contains("--capture")) + static_cast<int>(seen.contains("--at")) +
               static_cast<int>(seen.contains("--text"));
  if (inputs != 1) return "Choose exactly one of --capture, --at or --text";
  return std::nullopt;
}

// Creates the database, prints the outcome and gives the exit code.
int run_init_db(const std::string& path, bool json) {
  if (auto made = fixtures::init_db(path); !made) return fail(made.error());
  std::string report = fixtures::init_db_report(path, json);
  std::fwrite(report.data(), 1, report.size(), stdout);
  return 0;
}

}  // namespace

int main(const Args& args) {
  if (args.empty() || has_arg(args, "--help")) return usage();
  if (auto problem = check_options(args)) return fail(*problem);
  bool json = has_arg(args, "--json");
  if (auto path = option_value(args, "--init-db")) return run_init_db(*path, json);
  return fail("replaying captures is not available in this build; only --init-db is");
}

}  // namespace vantu::replay

int main(int argc, char** argv) { return vantu::replay::main(std::vector<std::string>(argv + 1, argv + argc)); }
