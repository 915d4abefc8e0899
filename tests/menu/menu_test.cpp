// The menu loop driven through the real program over a pipe: whole
// transcripts, byte for byte, and the exit status.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

const std::string M = MENU_TEXT;
const std::string BYE = FAREWELL;

std::string cant_open(const std::string& name) { return "Can't open " + name + "\n"; }

// An operation that fails at its first prompt because the name is missing.
std::string failed_at_name(const std::string& prompt, const std::string& name) {
  return prompt + cant_open(name) + NOT_DONE;
}

// Choice 1 on good.fit with Enter at the directory prompt (echoed as CR).
const std::string HDR_MADE = FITS_PROMPT + HDR_DIR_PROMPT + "\r" + DONE;

std::string good_header() {
  return header_of({"SIMPLE  =                    T", "BITPIX  =                    8",
                    "NAXIS   =                    1", "NAXIS1  =                   10", "END"});
}

struct MenuCase {
  const char* name;
  std::string input;
  std::string expected;
  bool makes_good_hdr = false;  // good.hdr must hold the header of good.fit
};

void PrintTo(const MenuCase& c, std::ostream* os) { *os << c.name; }

std::vector<MenuCase> menu_cases() {
  return {
      {"ZeroAtFirstPrompt", "0\n", M + BYE},
      {"TwelveShowsMenuAgain", "12\n0\n", M + M + BYE},
      {"MinusOneShowsMenuAgain", "-1\n0\n", M + M + BYE},
      // The first value of the choice is 10; the word answers its first prompt.
      {"WordAtFirstPromptRunsTen", "x\n\n0\n", M + failed_at_name(PIECE_HDR_PROMPT, "x") + M + BYE},
      {"MinusWordAtFirstPrompt", "-x\n\n0\n", M + failed_at_name(PIECE_HDR_PROMPT, "x") + M + BYE},
      {"PlusWordAtFirstPrompt", "+x\n\n0\n", M + failed_at_name(PIECE_HDR_PROMPT, "x") + M + BYE},
      {"DigitsThenWord", "3abc\n\n0\n", M + failed_at_name(FITS_PROMPT, "abc") + M + BYE},
      {"ChoiceAndNameOnOneLine", "3 nofile\n\n0\n",
       M + failed_at_name(FITS_PROMPT, "nofile") + M + BYE},
      {"WordAfterOperationRepeatsIt", "3\nnofile\n\nx\n\n0\n",
       M + failed_at_name(FITS_PROMPT, "nofile") + M + failed_at_name(FITS_PROMPT, "x") + M + BYE},
      {"MinusWordAfterOperationRepeatsIt", "3\nnofile\n\n-x\n\n0\n",
       M + failed_at_name(FITS_PROMPT, "nofile") + M + failed_at_name(FITS_PROMPT, "x") + M + BYE},
      {"PlusWordAfterOperationRepeatsIt", "3\nnofile\n\n+x\n\n0\n",
       M + failed_at_name(FITS_PROMPT, "nofile") + M + failed_at_name(FITS_PROMPT, "x") + M + BYE},
      {"OneMoreThan65536RunsOne", "65537\ngood.fit\n\n\n0\n", M + HDR_MADE + M + BYE, true},
      {"Minus65535RunsOne", "-65535\ngood.fit\n\n\n0\n", M + HDR_MADE + M + BYE, true},
      {"From32768IsNegative", "32768\n0\n", M + M + BYE},
      {"FortyThousandIsNegative", "40000\n0\n", M + M + BYE},
      {"To65535IsNegative", "65535\n0\n", M + M + BYE},
      {"SixtyFiveThousandFiveHundredThirtySixIsZero", "65536\n3\n", M + BYE},
      {"TwoFailuresThenSuccess", "1\nmissing\n\n1\nalso\n\n1\ngood.fit\n\n\n0\n",
       M + failed_at_name(FITS_PROMPT, "missing") + M + failed_at_name(FITS_PROMPT, "also") + M +
           HDR_MADE + M + BYE,
       true},
      {"SuccessThenFailure", "1\ngood.fit\n\n\n1\nmissing\n\n0\n",
       M + HDR_MADE + M + failed_at_name(FITS_PROMPT, "missing") + M + BYE, true},
      // The word after a choice that calls nothing is taken off the input.
      {"TwelveThenWordWaitsForNewAnswer", "12\nx\n0\n", M + M + M + BYE},
      {"TwelveThenWordThenOperation", "12\nx\n3\nnofile\n\n0\n",
       M + M + M + failed_at_name(FITS_PROMPT, "nofile") + M + BYE},
      {"TwelveAndWordOnOneLine", "12 x y\n0\n", M + M + M + M + BYE},
      // End of input at the menu ends the run as 0 does.
      {"NoInput", "", M + BYE},
      {"EndAfterTwelve", "12\n", M + M + BYE},
      {"EndAfterTwelveAndWord", "12\nx", M + M + M + BYE},
      {"EndAfterSign", "-", M + BYE},
      {"EndAfterOperation", "3\nnofile\n", M + failed_at_name(FITS_PROMPT, "nofile") + M + BYE},
      {"EndAtFirstName", "3\n", M + failed_at_name(FITS_PROMPT, "") + M + BYE},
      {"EndAfterWordAtFirstPrompt", "x", M + failed_at_name(PIECE_HDR_PROMPT, "x") + M + BYE},
      {"LastLineWithoutLineFeed", "12\n0", M + M + BYE},
  };
}

class MenuTranscript : public testing::TestWithParam<MenuCase> {};

TEST_P(MenuTranscript, IsExact) {
  const MenuCase& c = GetParam();
  TempDir dir;
  const std::string fits = good_header() + pattern_bytes(2880);
  write_file("good.fit", fits);
  RunResult run = run_program({.input = c.input, .time_limit_seconds = 20});
  ASSERT_FALSE(run.timed_out) << "the run did not end";
  EXPECT_EQ(run.output, c.expected);
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.exit_status, 0);
  if (c.makes_good_hdr) {
    EXPECT_EQ(read_file("good.hdr"), good_header());
  } else {
    EXPECT_FALSE(file_exists("good.hdr"));
  }
}

INSTANTIATE_TEST_SUITE_P(Menu, MenuTranscript, testing::ValuesIn(menu_cases()),
                         [](const testing::TestParamInfo<MenuCase>& info) {
                           return std::string(info.param.name);
                         });

// Every choice from 1 to 11 calls an operation and reports it; the first
// prompt of each tells which one ran. End of input gives each one empty
// answers, so each ends on its own and the run ends with the farewell.
TEST(Menu, EachChoiceCallsItsOperationAndReports) {
  const std::vector<std::string> first_prompts = {
      FITS_PROMPT,       // 1
      FITS_PROMPT,       // 2
      FITS_PROMPT,       // 3
      FITS_PROMPT,       // 4
      FITS_PROMPT,       // 5
      JOIN_HDR_PROMPT,   // 6
      SPLIT_PROMPT,      // 7
      PIECE_HDR_PROMPT,  // 8 asks as 10 does
      SPLIT_PROMPT,      // 9
      PIECE_HDR_PROMPT,  // 10
      TXT_PROMPT,        // 11
  };

  for (size_t choice = 1; choice <= first_prompts.size(); ++choice) {
    SCOPED_TRACE(choice);
    TempDir dir;
    RunResult run = run_program(
        {.input = std::to_string(choice) + "\nmissing\n\n0\n", .time_limit_seconds = 20});
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.output, M + failed_at_name(first_prompts[choice - 1], "missing") + M + BYE);
    EXPECT_EQ(run.exit_status, 0);
  }
}

}  // namespace
