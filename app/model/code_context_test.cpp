#include "app/model/code_context.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "app/model/cli_tools_test_support.h"
#include "app/base/logging.h"
#include "shared/base/unicode.h"

namespace vantu::tools {
namespace code_context_test {

namespace fs = std::filesystem;
using test::ToolBin;
using test::write_file;

// `count` numbered lines, `hit_line` (from 1) mentioning `word`.
std::string source_lines(int count, int hit_line, const std::string& word) {
  std::string text;
  for (int i = 1; i <= count; ++i) {
    text += i == hit_line ? "call " + word + " here\n" : "line " + std::to_string(i) + "\n";
  }
  return text;
}

TEST(ProjectFolder, TheTranscriptNamesItsProject) {
  struct Case {
    std::vector<std::string> folders;
    std::string transcript;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {{"Shop", "shop-api"}, "fix the shop checkout", "Shop"},
      {{"shop-api", "Shop"}, "fix the shop checkout", "Shop"},
      {{"shop-api", "garden"}, "fix the shop checkout", "shop-api"},
      {{"payments"}, "the paymentsservice broke", "payments"},
      {{"api"}, "the api is down", "api"},
      {{"api"}, "the apis are down", std::nullopt},
      {{"UI"}, "the ui is slow", std::nullopt},
      {{".shop"}, "fix the shop", std::nullopt},
      {{"My-App_2"}, "open myapp2 now", "My-App_2"},
  };
  for (const Case& c : cases) {
    vantu::testing::TempDir root;
    for (const auto& name : c.folders) fs::create_directory(root.path() / name);
    write_file(root.path() / "shopping", "a file is no project");
    auto found = find_project_folder(root.path(), c.transcript);
    std::optional<std::string> name;
    if (found) name = found->filename().string();
    EXPECT_EQ(name, c.expected) << c.transcript;
  }
  EXPECT_EQ(find_project_folder("/nonexistent/root", "shop"), std::nullopt);
}

TEST(ProjectFolder, NamesAndStopWords) {
  EXPECT_EQ(normalize_name("My-App_2 é"), "myapp2");
  EXPECT_FALSE(is_search_word("happening"));
  EXPECT_TRUE(is_search_word("login"));
  EXPECT_EQ(excerpt_search_words("login login page login"), (std::vector<std::string>{"login", "page", "login"}));
  EXPECT_EQ(excerpt_search_words("Please fix the a1 error, ok"), std::vector<std::string>{});
  EXPECT_EQ(excerpt_search_words("one two three four five six seven eight nine ten").size(), kSearchWords);
  EXPECT_EQ(relative_display("/p/shop", "/p/shop/src/a.rs"), "src/a.rs");
  EXPECT_EQ(relative_display("/p/shop", "/p/shopping/a.rs"), "/p/shopping/a.rs");
}

struct Project : ::testing::Test {
  vantu::testing::TempDir root;
  fs::path project = root.path() / "shop";
  void SetUp() override { fs::create_directory(project); }
  void file(const std::string& relative, const std::string& content) { write_file(project / relative, content); }
  std::string excerpts(const std::string& transcript) { return relevant_excerpts(project, transcript); }
};

TEST_F(Project, ExcerptsStartBeforeTheFirstHitAndSkipWhatMustNotGo) {
  file("src/main.rs", source_lines(80, 31, "checkout"));
  file("src/early.ts", source_lines(10, 3, "checkout"));
  file("Main.RS", "checkout");
  file("big.md", std::string(524'289 - 9, 'x') + " checkout");
  file("secret/.env", "checkout=1");
  file("build/out.js", "checkout");
  file("node_modules/lib/index.js", "checkout");
  file(".git/HEAD", "checkout");
  file("checkout/view.py", "print(1)\nprint(2)\n");
  auto text = excerpts("fix the checkout flow");
  EXPECT_TRUE(text.starts_with("PROJECT CODE CONTEXT (shop at " + project.string() + "):\nFILES (partial):\n")) << text;
  EXPECT_NE(text.find("- src/main.rs\n"), std::string::npos);
  EXPECT_NE(text.find("- Main.RS\n"), std::string::npos);
  for (const char* never : {".env", "build/", "node_modules", ".git", "--- Main.RS ---", "--- big.md ---"}) {
    EXPECT_EQ(text.find(never), std::string::npos) << never;
  }
  auto main_at = text.find("--- src/main.rs ---\n26: line 26\n");
  ASSERT_NE(main_at, std::string::npos) << text;
  EXPECT_NE(text.find("31: call checkout here\n", main_at), std::string::npos);
  EXPECT_NE(text.find("65: line 65\n", main_at), std::string::npos);
  EXPECT_EQ(text.find("66: line 66\n", main_at), std::string::npos);  // 40 lines at most
  EXPECT_NE(text.find("--- src/early.ts ---\n1: line 1\n"), std::string::npos);
  EXPECT_NE(text.find("\nRELEVANT EXCERPTS:\n"), std::string::npos);
  // Chosen by its path alone: it starts at the first line; the final line
  // feed gives a last, empty line.
  EXPECT_NE(text.find("--- checkout/view.py ---\n1: print(1)\n2: print(2)\n3: \n"), std::string::npos) << text;
}

TEST_F(Project, TheLargestFileIsTaken) {
  file("notes.md", std::string(524'288 - 9, 'x') + " checkout");
  auto text = excerpts("checkout");
  EXPECT_NE(text.find("--- notes.md ---\n1: xxx"), std::string::npos);
  EXPECT_EQ(text.size(), kExcerptsTextBytes);
}

TEST_F(Project, SectionsWithoutWordsOrWithoutHits) {
  file("a.rs", "fn main() {}\n");
  auto only_stop_words = excerpts("please fix the error");
  EXPECT_EQ(only_stop_words.find("RELEVANT EXCERPTS:"), std::string::npos);
  EXPECT_TRUE(only_stop_words.ends_with("- a.rs\n")) << only_stop_words;
  EXPECT_TRUE(excerpts("nothing matches").ends_with("- a.rs\n\nRELEVANT EXCERPTS:\n"));
}

TEST_F(Project, LinksOutOfTheProjectAreLeftOut) {
  vantu::testing::TempDir outside;
  write_file(outside.path() / "leak.rs", "checkout");
  file("inside.rs", "checkout");
  fs::create_symlink(outside.path() / "leak.rs", project / "leak.rs");
  fs::create_symlink(project / "inside.rs", project / "alias.rs");
  auto text = excerpts("checkout");
  EXPECT_EQ(text.find("leak.rs"), std::string::npos) << text;
  EXPECT_NE(text.find("- alias.rs\n"), std::string::npos) << text;
  EXPECT_NE(text.find("- inside.rs\n"), std::string::npos) << text;
}

// A serial adapter resets its board when its device is opened: what is no
// regular file, reached by its name or through a link, is skipped unopened
// and unsaid. A FIFO, whose every open the kernel reports, stands in for it.
TEST_F(Project, NothingButARegularFileIsOpened) {
  ASSERT_EQ(::mkfifo((project / "board.md").c_str(), 0600), 0);
  fs::create_symlink(project / "board.md", project / "port.rs");
  file("checkout.rs", "checkout");
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, (project / "board.md").c_str(), IN_OPEN), 0);
  logging::LogCapture log;
  auto text = excerpts("checkout board port");
  char events[4096];
  EXPECT_EQ(::read(watch, events, sizeof events), -1) << "the FIFO was opened";
  ::close(watch);
  EXPECT_NE(text.find("--- checkout.rs ---\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("--- board.md ---"), std::string::npos) << text;
  EXPECT_EQ(text.find("--- port.rs ---"), std::string::npos) << text;
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(Project, TheTextIsCutOnACharacterBoundary) {
  std::string euros;
  for (int i = 0; i < 3000; ++i) euros += "\u20ac";
  file("a.md", "checkout " + euros + "\n");
  auto text = excerpts("checkout");
  std::size_t run = text.find("\u20ac");
  ASSERT_NE(run, std::string::npos);
  ASSERT_LT(run, kExcerptsTextBytes);
  EXPECT_EQ(text.size(), run + (kExcerptsTextBytes - run) / 3 * 3);
  EXPECT_TRUE(unicode::is_valid_utf8(text));
}

TEST_F(Project, EnoughExcerptsStopTheSearch) {
  for (int i = 0; i < 5; ++i) file(fmt::format("f{}.go", i), "checkout\n");
  auto text = excerpts("checkout");
  std::size_t headings = 0;
  for (std::size_t at = text.find("--- "); at != std::string::npos; at = text.find("--- ", at + 1)) ++headings;
  EXPECT_EQ(headings, kExcerpts);
}

struct History : Project {
  ToolBin tools;
  static constexpr const char* kMergedLine = "#12 Fix (merged 2025-01-01T00:00:00Z)";
};

TEST_F(History, EachToolGivesItsSection) {
  tools.script("git", "exit 128");
  tools.script("gh", std::string(R"(test "$1 $2 $3 $4" = "pr list --state merged" || exit 9; echo ")") + kMergedLine +
                         "\"");
  EXPECT_EQ(github_history(project), std::string("GITHUB HISTORY (shop):\nMERGED PRS:\n") + kMergedLine + "\n");
}

TEST_F(History, BothFailingGiveNoneAndAMissingGhIsLoggedOnce) {
  logging::LogCapture log;
  EXPECT_EQ(github_history(project), std::nullopt);
  EXPECT_EQ(github_history(project), std::nullopt);
  EXPECT_EQ(log.count("tools: gh not found on PATH or in the usual install directories"), 1u);
  tools.script("git", "exit 1");
  tools.script("gh", "exit 1");
  clear_executable_cache();
  EXPECT_EQ(github_history(project), std::nullopt);
}

TEST_F(History, CommitsOfARealRepositoryAndTheCut) {
  tools.add_system_path();
  tools.script("gh", std::string("for i in $(/usr/bin/seq 1 100); do echo \"") + kMergedLine + "\"; done");
  auto git = [this](const std::string& args) {
    std::string command = "cd '" + project.string() + "' && git -c user.name=t -c user.email=t@example.com " + args +
                          " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << args;
  };
  git("init -q");
  file("a.txt", "1");
  git("add a.txt");
  git("commit -q -m 'First change'");
  file("a.txt", "2");
  git("commit -q -am 'Second change'");
  auto text = github_history(project);
  ASSERT_TRUE(text);
  EXPECT_TRUE(text->starts_with("GITHUB HISTORY (shop):\nRECENT COMMITS:\n")) << *text;
  auto second = text->find(" Second change\n");
  auto first = text->find(" First change\nMERGED PRS:\n");
  ASSERT_NE(second, std::string::npos) << *text;
  ASSERT_NE(first, std::string::npos) << *text;
  EXPECT_LT(second, first);
  EXPECT_EQ(text->size(), kHistoryTextBytes);
}

}  // namespace code_context_test
}  // namespace vantu::tools
