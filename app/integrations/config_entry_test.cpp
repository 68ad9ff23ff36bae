/*
 * Compares the merged and removed configuration texts byte for byte, since spacing, member order
 * and comments are part of what the edits promise. Small wrappers fold a result and its error into
 * one string, so a refusal is checked with the same EXPECT_EQ as a success. The JSON cases come
 * first, then the TOML ones; each ends with refusals and a table of presence checks.
 */
#include "app/integrations/config_entry.h"

#include <gtest/gtest.h>

namespace vantu::mcp_install {
namespace {

// The expected texts below spell this path out, so they change together with it.
const std::filesystem::path kProgram = "/opt/vantu/vantu_mcp";

// The "error: " prefix keeps a refusal from passing for an edited text; the three wrappers below
// do the same.
std::string merged_json(std::string_view text) {
  auto out = merge_json_entry(text, kProgram);
  return out ? *out : "error: " + out.error();
}
std::string removed_json(std::string_view text) {
  auto out = remove_json_entry(text);
  return out ? *out : "error: " + out.error();
}
std::string merged_toml(std::string_view text, const std::filesystem::path& program = kProgram) {
  auto out = merge_toml_entry(text, program);
  return out ? *out : "error: " + out.error();
}
std::string removed_toml(std::string_view text) {
  auto out = remove_toml_entry(text);
  return out ? *out : "error: " + out.error();
}

// The pretty form ends at the brace, without a line feed, and shows `args` as "[]" on one line.
constexpr std::string_view kOnlyEntry = R"({
  "mcpServers": {
    "vantu": {
      "command": "/opt/vantu/vantu_mcp",
      "args": []
    }
  }
})";

TEST(JsonEntry, MergeWritesThePrettyFormAndIsStable) {
  EXPECT_EQ(merged_json("{}"), kOnlyEntry);
  EXPECT_EQ(merged_json(kOnlyEntry), kOnlyEntry) << "merging again changes nothing";
  // The no-break space shows that blank means more than ASCII white space.
  EXPECT_EQ(merged_json(" \n\t\u00a0"), kOnlyEntry) << "blank text is an empty object";
  // Existing members keep their order and place; a replaced entry loses its extras.
  EXPECT_EQ(merged_json(R"({"z":[],"mcpServers":{"vantu":{"env":{"A":"1"},"command":"x"},"b":{}},"a":1.5})"),
            R"({
  "z": [],
  "mcpServers": {
    "vantu": {
      "command": "/opt/vantu/vantu_mcp",
      "args": []
    },
    "b": {}
  },
  "a": 1.5
})");
}

TEST(JsonEntry, RemovalMovesTheLastServerIntoThePlace) {
  // `vantu` is second of four, so c, the last, takes its place and b ends up behind it.
  EXPECT_EQ(removed_json(R"({"mcpServers":{"a":1,"vantu":2,"b":3,"c":4}})"),
            "{\n  \"mcpServers\": {\n    \"a\": 1,\n    \"c\": 4,\n    \"b\": 3\n  }\n}");
  // Here `vantu` is the last member, so nothing moves.
  EXPECT_EQ(removed_json(R"({"mcpServers":{"a":1,"vantu":2}})"), "{\n  \"mcpServers\": {\n    \"a\": 1\n  }\n}");
  EXPECT_EQ(removed_json(kOnlyEntry), "{\n  \"mcpServers\": {}\n}");
  EXPECT_EQ(removed_json("{\n    \"x\": [\n        1\n    ]\n}\n"), "{\n  \"x\": [\n    1\n  ]\n}")
      << "always rewritten in the pretty form";
  // Removal lets a `mcpServers` that is no object pass and just prints it again, where a merge
  // refuses it.
  EXPECT_EQ(removed_json(R"({"mcpServers":7})"), "{\n  \"mcpServers\": 7\n}");
  // Blank text is returned before any parsing, so not even its white space changes.
  EXPECT_EQ(removed_json("  \n"), "  \n");
}

TEST(JsonEntry, RefusalsAndPresence) {
  EXPECT_EQ(merged_json("[1]"), "error: existing config is not a JSON object");
  EXPECT_EQ(removed_json("\"x\""), "error: existing config is not a JSON object");
  // A null member counts as existing, so it is refused and not filled in.
  EXPECT_EQ(merged_json(R"({"mcpServers":null})"), "error: \"mcpServers\" exists but is not an object");
  EXPECT_TRUE(merged_json("{\"a\":").starts_with("error: existing config is not valid JSON: ")) << merged_json("{\"a\":");
  // The text is five characters long, and the error points at the fifth.
  EXPECT_TRUE(merged_json("{\"a\":").ends_with(" at line 1 column 5")) << merged_json("{\"a\":");

  struct Case {
    const char* text;
    bool present;
  };
  // Presence goes by the member's name, so null or another program's path counts, while `vantux`
  // does not. Text that cannot be parsed gives false, not an error.
  for (const Case& c : {Case{R"({"mcpServers":{"vantu":null}})", true},
                        Case{R"({"mcpServers":{"vantu":{"command":"/other/program"}}})", true},
                        Case{R"({"mcpServers":{"vantux":{}}})", false}, Case{R"({"mcpServers":[]})", false},
                        Case{R"([{"mcpServers":{"vantu":{}}}])", false}, Case{"{", false}, Case{"", false}}) {
    EXPECT_EQ(json_entry_present(c.text), c.present) << c.text;
  }
}

// The trailing comments are here to show that lines outside the entry survive a merge as they are.
constexpr std::string_view kCodex = R"(# Codex settings
model = "o3"  # the default

[profiles.work]
model = "gpt" # kept
)";

constexpr std::string_view kEntryBlock = R"([mcp_servers.vantu]
command = "/opt/vantu/vantu_mcp"
args = []
)";

TEST(TomlEntry, MergeOnlyAddsTheTable) {
  const std::string merged = merged_toml(kCodex);
  EXPECT_EQ(merged, std::string(kCodex) + "\n" + std::string(kEntryBlock));
  EXPECT_EQ(merged_toml(merged), merged) << "merging again changes nothing";
  // An empty document gets no blank line in front of the new table.
  EXPECT_EQ(merged_toml(""), kEntryBlock);
  // The text has no final line feed, so one is added to end its line, and a second makes the blank
  // line before the table.
  EXPECT_EQ(merged_toml("a = 1"), "a = 1\n\n" + std::string(kEntryBlock));
  // A quote and a backslash in the path must be escaped, or the written string would not read back
  // as the same path.
  EXPECT_EQ(merged_toml("x = 1\n", "/p/with \"quote\"\\"), "x = 1\n\n[mcp_servers.vantu]\ncommand = \"/p/with \\\"quote\\\"\\\\\"\nargs = []\n");
}

TEST(TomlEntry, MergeBesideOtherServersAndInPlace) {
  // After the last table of mcp_servers, before what follows it.
  EXPECT_EQ(merged_toml("[mcp_servers.a]\ncommand = \"a\"\n\n# about b\n[b]\nx = 1\n"),
            "[mcp_servers.a]\ncommand = \"a\"\n\n" + std::string(kEntryBlock) + "\n# about b\n[b]\nx = 1\n");
  // An old entry is replaced where it stands, its sub-tables and extra keys gone.
  EXPECT_EQ(merged_toml("# mine\n[mcp_servers.vantu] # here\ncommand = \"old\"\nenv = { A = \"1\" }\n\n"
                        "[mcp_servers.vantu.env2]\nB = 2\n\n[other]\ny = 2\n"),
            "# mine\n[mcp_servers.vantu] # here\ncommand = \"/opt/vantu/vantu_mcp\"\nargs = []\n\n[other]\ny = 2\n");
  // Inside an inline table the entry is an inline table.
  EXPECT_EQ(merged_toml("mcp_servers = { a = { command = \"a\" } }  # inline\n"),
            "mcp_servers = { a = { command = \"a\" }, vantu = { command = \"/opt/vantu/vantu_mcp\", args = [] } }  # inline\n");
  // A single plain `vantu` member is swapped where it stands, so it stays ahead of `a`, and its
  // old `env` goes.
  EXPECT_EQ(merged_toml("mcp_servers = { vantu = { command = \"old\", env = {} }, a = {} }\n"),
            "mcp_servers = { vantu = { command = \"/opt/vantu/vantu_mcp\", args = [] }, a = {} }\n");
  // With no member to follow, the whole inline table is written anew.
  EXPECT_EQ(merged_toml("mcp_servers = {}\n"),
            "mcp_servers = { vantu = { command = \"/opt/vantu/vantu_mcp\", args = [] } }\n");
  // Dotted keys of the old entry go, the table comes after mcp_servers' own.
  EXPECT_EQ(merged_toml("[mcp_servers]\nvantu.command = \"old\"\nkeep = true\n"),
            "[mcp_servers]\nkeep = true\n\n" + std::string(kEntryBlock));
}

TEST(TomlEntry, RemovalKeepsTheCommentsAboveTheTable) {
  // In front of the first remaining table of mcp_servers...
  EXPECT_EQ(removed_toml("top = 1\n\n# mine\n[mcp_servers.vantu]\ncommand = \"x\"\nargs = []\n\n"
                         "# about a\n[mcp_servers.a]\ncommand = \"a\"\n"),
            "top = 1\n\n# mine\n\n# about a\n[mcp_servers.a]\ncommand = \"a\"\n");
  // ...or at the end when none remains; blank lines and the table's own lines go.
  EXPECT_EQ(removed_toml("[x]\ny = 1\n\n  # mine\n\n# too\n[mcp_servers.vantu]\n# inside\ncommand = \"x\"\n\n# tail\n"),
            "[x]\ny = 1\n\n# tail\n  # mine\n# too\n");
  // With no comments to save, no line feed is added, and the result is truly empty.
  EXPECT_EQ(removed_toml("[mcp_servers.vantu]\ncommand = \"x\""), "");
  // A first remaining entry that is not a table of its own sends them to the end.
  EXPECT_EQ(removed_toml("[mcp_servers]\na = { command = \"a\" }\n\n# mine\n[mcp_servers.vantu]\ncommand = \"x\"\n"),
            "[mcp_servers]\na = { command = \"a\" }\n# mine\n");
}

TEST(TomlEntry, RemovalOfOtherForms) {
  EXPECT_EQ(removed_toml("mcp_servers = { a = 1, vantu = { command = \"x\" }, b = 2 } # c\n"),
            "mcp_servers = { a = 1, b = 2 } # c\n");
  // A last member takes the comma before it along, as TOML 1.0 allows no trailing comma in an
  // inline table.
  EXPECT_EQ(removed_toml("mcp_servers = { a = 1, vantu = {} }\n"), "mcp_servers = { a = 1 }\n");
  // The cut runs from the first key to the last value, so the two spaces inside the braces stay.
  EXPECT_EQ(removed_toml("mcp_servers = { vantu = {} }\n"), "mcp_servers = {  }\n");
  // A dotted root pair has no header to find; it is cut by its full key path.
  EXPECT_EQ(removed_toml("mcp_servers.vantu.command = \"x\"\nmcp_servers.a.command = \"a\"\n"),
            "mcp_servers.a.command = \"a\"\n");
  // An array of tables is not a table, so it holds no entry and the text comes back as it was.
  EXPECT_EQ(removed_toml("[[mcp_servers]]\nvantu = 1\n"), "[[mcp_servers]]\nvantu = 1\n");
  EXPECT_EQ(removed_toml(kCodex), kCodex);
  // The first `[mcp_servers.vantu]` is text inside a multi-line string and must stay. The real one
  // below goes together with its array, which spans several lines.
  const char* multiline = "[mcp_servers.a]\ns = \"\"\"\n[mcp_servers.vantu]\n\"\"\"\n[mcp_servers.vantu]\n"
                          "args = [\n  \"x\", # c\n]\n";
  EXPECT_EQ(removed_toml(multiline), "[mcp_servers.a]\ns = \"\"\"\n[mcp_servers.vantu]\n\"\"\"\n");
}

TEST(TomlEntry, RefusalsAndPresence) {
  EXPECT_EQ(merged_toml("mcp_servers = 3\n"), "error: \"mcp_servers\" exists but is not a table");
  // `[[mcp_servers]]` makes an array, which is refused just like a number.
  EXPECT_EQ(merged_toml("[[mcp_servers]]\n"), "error: \"mcp_servers\" exists but is not a table");
  EXPECT_TRUE(merged_toml("[a\n").starts_with("error: existing config is not valid TOML: ")) << merged_toml("[a\n");
  EXPECT_TRUE(removed_toml("a = \n").starts_with("error: existing config is not valid TOML: "));

  struct Case {
    const char* text;
    bool present;
  };
  // A quoted `"vantu"` is the same key as a bare one, and an empty table counts as present. The
  // array of tables and the unreadable text give false.
  for (const Case& c : {Case{"[mcp_servers.vantu]\n", true}, Case{"mcp_servers = { vantu = 1 }\n", true},
                        Case{"[mcp_servers.vantu]\ncommand = \"/other\"\n", true},
                        Case{"[mcp_servers]\n\"vantu\" = {}\n", true}, Case{"[mcp_servers.other]\n", false},
                        Case{"[[mcp_servers]]\nvantu = 1\n", false}, Case{"[x\n", false}}) {
    EXPECT_EQ(toml_entry_present(c.text), c.present) << c.text;
  }
}

}  // namespace
}  // namespace vantu::mcp_install
