// The menu loop driven through the real program over a pipe.
#include <gtest/gtest.h>

#include "test_support.h"

namespace {

std::string menu_times(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += MENU_TEXT;
  return s;
}

TEST(Menu, ZeroAtFirstPromptShowsMenuOnceAndSaysFarewell) {
  TempDir dir;
  RunResult run = run_program({.input = "0\n"});
  EXPECT_EQ(run.output, std::string(MENU_TEXT) + FAREWELL);
  EXPECT_EQ(run.exit_status, 0);
}

TEST(Menu, EndOfInputAtMenuEndsLikeZero) {
  TempDir dir;
  RunResult run = run_program({.input = ""});
  EXPECT_EQ(run.output, std::string(MENU_TEXT) + FAREWELL);
  EXPECT_EQ(run.exit_status, 0);
}

}  // namespace
