/*
 * Checks the text steps around a research search, each by exact comparison of input and output.
 * They cover building the request, wrapping findings in a marked block, finding and stripping that
 * block again, and forming the query from a task's title and details. Further tests cover merging
 * restated lines into old details, mapping needs to labels, and the notes for the person. The
 * block's header and end marker tie these together: clean_findings writes them, and the mask,
 * strip, query and merge functions must recognise them.
 */
#include "core/language/research.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "shared/base/unicode.h"

namespace vantu::research {
namespace {

using std::nullopt;
using Texts = std::vector<std::string>;

TEST(ResearchRequest, BodyInOrder) {
  auto body = research_request("Dinner near Soho");
  // ordered_json keeps keys in insertion order, so comparing the two dumps checks the order of the
  // fields as well as their values.
  nlohmann::ordered_json expected = {
      {"model", "perplexity/sonar"},
      {"metadata", {{"vantu_purpose", "research"}}},
      {"messages",
       {{{"role", "system"}, {"content", RESEARCH_SYSTEM_PROMPT}},
        {{"role", "user"}, {"content", "Dinner near Soho"}}}},
      {"temperature", 0.2},
  };
  EXPECT_EQ(body.dump(), expected.dump());
  EXPECT_TRUE(body["temperature"].is_number_float());
  EXPECT_EQ(unicode::char_count(RESEARCH_SYSTEM_PROMPT), 1071u);
  EXPECT_TRUE(RESEARCH_SYSTEM_PROMPT.starts_with("You are researching one item"));
  EXPECT_TRUE(RESEARCH_SYSTEM_PROMPT.ends_with("say when something looked out of date."));
}

TEST(CleanFindings, RemovesCitationsAndWrapsTheBlock) {
  EXPECT_EQ(clean_findings("Try Rosa's [1] and Kiin [12][3]."),
            "**Research**\nTry Rosa's and Kiin.\n<!-- /research -->");
  // White space before a citation goes with it, here a tab. A citation has one to three digits, so
  // [1234] stays as text.
  EXPECT_EQ(clean_findings("  \n- A\t[4]\n- B [1234]\n"), "**Research**\n- A\n- B [1234]\n<!-- /research -->");
  EXPECT_EQ(clean_findings(""), nullopt);
  // Findings made of nothing but citations and white space count as empty and yield no block.
  EXPECT_EQ(clean_findings(" [1] [22]\t[333] \n"), nullopt);
}

TEST(CleanFindings, CutsLongFindings) {
  auto body_of = [](const std::optional<std::string>& block) {
    std::string_view b = *block;
    EXPECT_TRUE(b.starts_with("**Research**\n"));
    EXPECT_TRUE(b.ends_with("\n\n_The rest was too long to keep._\n<!-- /research -->"));
    b.remove_prefix(std::string_view("**Research**\n").size());
    b.remove_suffix(std::string_view("\n\n_The rest was too long to keep._\n<!-- /research -->").size());
    return std::string(b);
  };
  // The last line feed within the first 1200 characters comes after character 700: cut there.
  std::string late = std::string(750, 'a') + "\n" + std::string(749, 'b');
  // Of the 1500 characters only the 750 before the line feed stay; the line feed itself goes too.
  EXPECT_EQ(body_of(clean_findings(late)), std::string(750, 'a'));
  // A line feed at character 300 is too early: all 1200 characters stay.
  std::string early = std::string(300, 'a') + "\n" + std::string(1199, 'b');
  EXPECT_EQ(body_of(clean_findings(early)), early.substr(0, 1200));
  // Characters, not bytes: 1200 two-byte letters fit; one more does not.
  std::string accents;
  for (int i = 0; i < 1200; ++i) accents += "\u00E9";
  EXPECT_EQ(clean_findings(accents), "**Research**\n" + accents + "\n<!-- /research -->");
  EXPECT_EQ(body_of(clean_findings(accents + "\u00E9")), accents);
}

TEST(ResearchBlocks, MaskAndStrip) {
  // The mask has one entry per line, and a final line feed adds none. One blank line before the
  // header belongs to the block, earlier ones do not. Without an end marker a blank line ends the
  // block, unless a "Could not confirm:" line follows it, as in the second case.
  struct Case {
    std::string_view details;
    std::vector<bool> mask;
    std::string_view stripped;
  } cases[] = {
      {"Book table\n\n**Research**\n- A\n- B\n<!-- /research -->\nBring cake",
       {false, true, true, true, true, true, false},
       "Book table\nBring cake"},
      {"**Research**\n- A\n\nCould not confirm: x\nCall Sam", {true, true, true, true, false}, "Call Sam"},
      {"**Research**\n- A\n\nCall Sam", {true, true, true, false}, "Call Sam"},  // the blank line ends the block
      {"Notes\n**Research**", {false, true}, "Notes"},
      {"  **Research**  \r\n_Research redone - the date changed._\r\n_The rest was too long to keep._\r\nX\r\n",
       {true, true, true, false},
       "X"},
      {"A\n\n\n**Research**\nfound\n  <!-- /research -->  \n\nB",
       {false, false, true, true, true, true, false, false},
       "A\n\n\nB"},
      {"", {}, ""},
      {"Plain\n", {false}, "Plain"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(research_line_mask(c.details), c.mask) << c.details;
    EXPECT_EQ(strip_research(c.details), c.stripped) << c.details;
  }
}

TEST(ResearchQuery, TitleAndWhatTheTaskSays) {
  EXPECT_EQ(research_query_text("  Dinner \n", nullopt), "Dinner");
  // With the block removed nothing is left of the details, so the heading for them is left out
  // too.
  EXPECT_EQ(research_query_text(" Dinner ", "**Research**\n- A\n<!-- /research -->"), "Dinner");
  EXPECT_EQ(research_query_text("Dinner", "  Party of four\n**Research**\n- A\n<!-- /research -->\n"),
            "Dinner\n\nWhat the task already says:\nParty of four");
}

TEST(QueryFromTask, LeavesOutEarlierAnswers) {
  EXPECT_EQ(query_from_task(" Book dinner ", "Party of four\n  - You said: Penang\r\nNear the station"),
            "Book dinner\n\nWhat the task already says:\nParty of four\nNear the station");
  EXPECT_EQ(query_from_task("Book dinner ", "- You said: Penang\n- You said: 4"), "Book dinner");
  EXPECT_EQ(query_from_task("Book dinner", nullopt), "Book dinner");
  // Without the space after the colon the line is no recorded answer, so it goes into the query.
  EXPECT_EQ(query_from_task("Book dinner", "- You said:Penang"),
            "Book dinner\n\nWhat the task already says:\n- You said:Penang");
}

TEST(KeepResearchBlock, CarriesRestatedSlotLines) {
  auto kept =
      keep_research_block("Dinner\n- Location: Soho\n- guests: 4\n**Research**\n- Location: Old\n<!-- /research -->",
                          "- location: Camden\n* Guests: 6\n- LOCATION: again\nBring cake\n- Date: Friday");
  ASSERT_TRUE(kept);
  // The restated location and guests lines take the places of the old ones. The line inside the
  // research block stays as it is, the third location line is dropped as a repeat, and what is
  // left of the second text follows after a blank line.
  EXPECT_EQ(kept->details,
            "Dinner\n- location: Camden\n* Guests: 6\n**Research**\n- Location: Old\n<!-- /research -->"
            "\n\nBring cake\n- Date: Friday");
  // Labels match whatever their case and are reported as the second text spells them.
  EXPECT_EQ(kept->carried, (Texts{"location", "Guests"}));

  // A label the first text holds twice is carried once; the repeat goes.
  kept = keep_research_block("- Location: A\n- Location: B\nx", "- Location: C");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->details, "- Location: C\nx");
  EXPECT_EQ(kept->carried, Texts{"Location"});

  EXPECT_EQ(keep_research_block("- Location: Soho", "Bring cake"), nullopt);      // no slot line
  EXPECT_EQ(keep_research_block("- Location: Soho", "- Date: Friday"), nullopt);  // no common label
  EXPECT_EQ(keep_research_block("- Location: Soho",
                                "**Research**\n- Location: X\n<!-- /research -->"),  // research lines are no slots
            nullopt);
}

TEST(KeepResearchBlock, WhatMakesASlotLine) {
  struct Case {
    std::string line;
    bool slot;
  } cases[] = {
      {"- Location: Soho", true},
      {"  * guests: 6", true},
      {"- Caf\u00E9 name 2: Nord", true},
      {"- Location:Soho", false},       // no space after the colon
      {"- Where to go?: Soho", false},  // a "?" in the label
      {"Location: Soho", false},        // no bullet
      {"-Location: Soho", false},
      {"- : Soho", false},  // an empty label
      {"- " + std::string(41, 'a') + ": x", false},
  };
  // A line restated in the second text is carried exactly when it is a slot line.
  for (const auto& c : cases) EXPECT_EQ(keep_research_block(c.line, c.line).has_value(), c.slot) << c.line;
}

TEST(CanonicalNeeds, LabelsInOrderOfFirstMention) {
  Texts needs = {" City ", "when", "number of guests", "FOOD", "Date", "where"};
  // "City" and "FOOD" show that outer spaces and case do not matter. "number of guests" yields no
  // label, and "Date" and "where" add nothing new.
  EXPECT_EQ(canonical_needs(needs), (Texts{"Location", "Date", "Cuisine"}));
  EXPECT_EQ(canonical_needs(Texts{"DUE DATE"}), Texts{"Date"});
  // The whole need has to match: a doubled inner space or a plural is enough to miss.
  EXPECT_EQ(canonical_needs(Texts{"due  date", "neighbourhoods", ""}), Texts{});
  EXPECT_EQ(canonical_needs(Texts{"covers", "\u00A0party\t"}), Texts{"Guests"});
  EXPECT_EQ(canonical_needs(Texts{}), Texts{});
}

TEST(ResearchNotes, RedoneAndFailed) {
  EXPECT_EQ(redone_note(Texts{"Location", "Date"}, nullopt), "_Research redone - the location and date changed._");
  EXPECT_EQ(redone_note(Texts{"Location"}, "Penang"), "_Research redone for Penang - the location changed._");
  // The place goes in as given, outer spaces included, while all three labels are lowered and
  // joined with "and".
  EXPECT_EQ(redone_note(Texts{"Location", "Cuisine", "Date"}, " Lisbon "),
            "_Research redone for  Lisbon  - the location and cuisine and date changed._");
  EXPECT_EQ(redo_failed_note(Texts{"Date"}),
            "The date changed, so the old findings no longer applied and were removed - but the new search did not "
            "come back. Press Research this to try again.");
}

TEST(UnfulfilledSearchNote, OnlyForAnAnsweredCaptureThatDidNotSearch) {
  prompt::ResearchRequest held{" Tables for six near Camden? ", {}};
  prompt::LlmResponse answer;
  // The held query is trimmed and quoted back; its own question mark ends the sentence.
  EXPECT_EQ(unfulfilled_search_note(answer, held, true),
            "I did not look this up: Tables for six near Camden? Say \"research it\" and I will.");
  // A query of white space counts as blank, so the general wording is used even though the second
  // field is filled.
  EXPECT_EQ(unfulfilled_search_note(answer, prompt::ResearchRequest{" \n", {"date"}}, true),
            "You asked me to look something up and I have not - say \"research it\" and I will.");
  EXPECT_EQ(unfulfilled_search_note(answer, held, false), nullopt);    // no answers yet
  EXPECT_EQ(unfulfilled_search_note(answer, nullopt, true), nullopt);  // nothing was held
  // A reply that asks something back, or one that starts a search itself, needs no note.
  prompt::LlmResponse asks_again;
  asks_again.clarifications.push_back({"unresolved-place", "Where?", {}});
  EXPECT_EQ(unfulfilled_search_note(asks_again, held, true), nullopt);
  prompt::LlmResponse searches;
  searches.research = prompt::ResearchRequest{"Tables", {}};
  EXPECT_EQ(unfulfilled_search_note(searches, held, true), nullopt);
}

}  // namespace
}  // namespace vantu::research
