/*
 * Pins down how task details split into lines and which of them count as recorded answers.
 */
#include "core/language/research_said_lines.h"

#include <gtest/gtest.h>

namespace vantu::research {
namespace {

using Lines = std::vector<std::string_view>;

TEST(DropSaidLines, LeavesOutTheAnswersAGuardWrote) {
  EXPECT_EQ(drop_said_lines("Book a table\r\n- You said: book a table for four\n  - You said: tomorrow\nWindow seat"),
            (Lines{"Book a table", "Window seat"}));
  // The prefix must match up to its last space: here one line lacks that space, one has an extra
  // space, one has no dash.
  EXPECT_EQ(drop_said_lines("- You said:\n-  You said: x\nYou said: y"),
            (Lines{"- You said:", "-  You said: x", "You said: y"}));
  EXPECT_EQ(drop_said_lines("a\n\nb\n"), (Lines{"a", "", "b"}));
  EXPECT_EQ(drop_said_lines("a\r"), (Lines{"a\r"}));  // a carriage return alone ends nothing
  EXPECT_EQ(drop_said_lines(""), Lines{});
}

}  // namespace
}  // namespace vantu::research
