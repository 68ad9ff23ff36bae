#include "app/diagnostics/scrub.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/diagnostics/scrub_patterns.h"
#include "shared/base/regex.h"

namespace vantu::monitoring {
namespace {

using Vocabulary = std::vector<std::string>;

struct Case {
  const char* in;
  const char* out;
};

TEST(ScrubText, FixedPatternsTakeOutSecretsAddressesAndQuotedSpans) {
  for (auto [in, out] : {
           Case{"", ""},
           Case{"see data:image/png;base64,iVBORw0KGgo= here", "see data:[redacted] here"},
           Case{"GET https://localhost:8443/v1/tasks/01J9ZX3K8Q?fields=all failed",
                "GET https://localhost:8443/v1/tasks/:id failed"},
           Case{"post https://me:hunter2@sync.example:8443/v1/x failed", "post https://sync.example:8443/v1/x failed"},
           Case{"from anna.b@example.org today", "from [email] today"},
           Case{"open C:\\Users\\someone\\Documents\\plan.txt now", "open C:\\Users\\~\\Documents\\plan.txt now"},
           Case{"C:\\Users\\some one\\file.txt", "C:\\Users\\~ one\\file.txt"},
           Case{"read /home/someone/.config/app", "read /home/~/.config/app"},
           Case{"password=hunter2x", "password=[secret]"},
           Case{"key abcdefghijklmnopqrstuvwxyz123456 used", "key [secret] used"},
           Case{"word abcdefghijklmnopqrstuvwxyzabcdef stays", "word abcdefghijklmnopqrstuvwxyzabcdef stays"},
           Case{"ab+cdEFghij1/klmnopqrstuvwx/yzABCDEFGHIJKLMN//", "ab+cdEFghij1/klmnopqrstuvwx/yzABCDEFGHIJKLMN//"},
           Case{"said \"buy milk\" then", "said \"[redacted]\" then"},
           Case{"said \"buy\nmilk\" then", "said \"buy\nmilk\" then"},
           Case{"said \u201cbuy milk\u201d and \u2018eggs\u2019", "said \u201c[redacted]\u201d and \u2018[redacted]\u2019"},
           Case{"expected `TaskRow` but got `a note about groceries`", "expected `TaskRow` but got `[redacted]`"},
           Case{"don't and it's", "don't and it's"},
           Case{"call 'Anna' and 'Ben'", "call '[redacted]' and '[redacted]'"},
           Case{"'x' 'y'", "'[redacted]' '[redacted]'"},
           Case{"Authorization: Bearer abcdefghijklmnop1234", "Authorization: [secret] [REDACTED:token]"},
       }) {
    EXPECT_EQ(scrub_text(in, {}), out) << in;
  }
}

TEST(ScrubText, CutsBeforeAndAfter) {
  std::string text = scrub_text(std::string(25'000, 'a'), {});
  EXPECT_EQ(text, std::string(1'000, 'a') + "\u2026");
  // Characters, not bytes: a two-byte letter is never split.
  EXPECT_EQ(scrub_text(std::string(1'000, 'a') + "\u00e9", {}), std::string(1'000, 'a') + "\u2026");
  EXPECT_EQ(scrub_text(std::string(999, 'a') + "\u00e9", {}), std::string(999, 'a') + "\u00e9");
}

TEST(ScrubUrlAndPath, KeepOnlyWordsVersionsAndAssetNames) {
  for (auto [in, out] : {
           Case{"asset://localhost/assets/main.js", "asset://localhost/assets/main.js"},
           Case{"asset://localhost/img/photo.png", "asset://localhost/img/:id"},
           Case{"https://a.example/v1/users/42/", "https://a.example/v1/users/:id/"},
           Case{"relative/12345", "relative/:id"},
       }) {
    EXPECT_EQ(scrub_url(in), out) << in;
  }
  for (auto [in, out] : {
           Case{"asset://localhost/assets/main.js?v=2", "asset://localhost/assets/main.js"},
           Case{"C:\\Users\\some one\\file.txt", "C:\\Users\\~\\file.txt"},
           Case{"C:\\Users\\someone\\project\\src\\main.rs", "C:\\Users\\~\\project\\src\\main.rs"},
           Case{"/Users/someone/src/a.c", "/Users/~/src/a.c"},
           Case{"/home/some one/src/a.c", "/home/~/src/a.c"},
           // A user name of plain letters passes the URL rule; the home rule takes it.
           Case{"file:///home/someone/src/main.cpp", "file:///home/~/src/:id"},
       }) {
    EXPECT_EQ(scrub_path(in), out) << in;
  }
}

TEST(MaskVocabulary, MasksWholeTermsInAnyCaseLongestFirst) {
  struct VCase {
    Vocabulary vocabulary;
    const char* in;
    const char* out;
  };
  for (const auto& [vocabulary, in, out] : {
           VCase{{"Jo"}, "ask Jo today", "ask Jo today"},
           VCase{{"Ann"}, "ask Ann today, Annual", "ask [content] today, Annual"},
           VCase{{"Buy Milk"}, "please BUY MILK now", "please [content] now"},
           VCase{{"milk"}, "buttermilk; milk milk", "buttermilk; [content] [content]"},
           VCase{{"Gym"}, "go to Gym today, not Gymnastics", "go to [content] today, not Gymnastics"},
           VCase{{"(beta) v2.0?"}, "try (BETA) V2.0? or (beta) v2.0x", "try [content] or (beta) v2.0x"},
           VCase{{"milk", "buy milk"}, "buy milk", "[content]"},
           VCase{{"call the dentist about the bill"}, "I should call the dentist today", "I should [content] today"},
           VCase{{"call the dentist about the bill"}, "Call, the dentist!", "[content]!"},
           // Two phrases overlapping over four words become one mask.
           VCase{{"call the dentist about the bill"}, "x call the dentist about y", "x [content] y"},
       }) {
    EXPECT_EQ(mask_vocabulary(in, vocabulary), out) << in;
  }
}

TEST(MaskVocabulary, LongTermsAndManyTerms) {
  // Over 300 bytes: never matched whole, its phrases still are.
  std::string long_term = "alpha beta gamma " + std::string(300, 'x');
  EXPECT_EQ(mask_vocabulary("say alpha beta gamma now", {long_term}), "say [content] now");
  // More than one chunk of 50 terms: a term of the last chunk still masks.
  Vocabulary many;
  for (int i = 0; i < 120; ++i) many.push_back("term" + std::to_string(i) + "x");
  EXPECT_EQ(mask_vocabulary("a term119x b term0x", many), "a [content] b [content]");
}

TEST(ReplaceUntilStable, StopsAfterFiveRounds) {
  const regex::Regex grow("a$");
  EXPECT_EQ(replace_until_stable(grow, "a", "aa"), "aaaaaa");
  EXPECT_EQ(replace_until_stable(grow, "b", "x"), "b");
}

}  // namespace
}  // namespace vantu::monitoring
