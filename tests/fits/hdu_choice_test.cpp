// Choosing an HDU: the forms a choice is written in, FILE[...] names, and
// which HDU answers, none or several.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "fits/hdu_choice.h"
#include "fits/keyword_value.h"
#include "test_support.h"

namespace {

// The defaults suit a refused text, where only valid is looked at. A row for a name has to give
// by_number and number too, since the fields are filled in order.
struct ParseCase {
  const char* text;
  bool valid;
  bool by_number = false;
  size_t number = 0;
  std::string name = "";
  int64_t version = 1;
};

// Quotes around the text make the empty and the blank rows visible in a failure message.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class ChoiceText : public testing::TestWithParam<ParseCase> {};

TEST_P(ChoiceText, IsReadAsNumberOrNameAndVersion) {
  const ParseCase& c = GetParam();
  const std::optional<HduChoice> choice = parse_hdu_choice(c.text);
  ASSERT_EQ(choice.has_value(), c.valid);
  // A refused text has no choice to look into, so the remaining checks would dereference an empty
  // optional.
  if (!choice) return;
  EXPECT_EQ(choice->by_number, c.by_number);
  // The two forms exclude each other: a number is checked without name or version, and a name
  // without a number.
  if (c.by_number) {
    EXPECT_EQ(choice->number, c.number);
  } else {
    EXPECT_EQ(choice->name, c.name);
    EXPECT_EQ(choice->version, c.version);
  }
  // The text is kept just as it was typed: for " 3 " the number is 3, but the text still has both
  // blanks.
  EXPECT_EQ(choice->text, c.text);
}

// Digits alone make a number; whatever else is well formed makes a name. So "3,1" is the name 3
// with version 1, "-1" is a name because of its sign, and twenty nines, too large for 64 bits,
// fall back to a name rather than wrap round. After a comma there must be exactly one whole
// number. Case is kept here; it is the chooser that ignores it.
INSTANTIATE_TEST_SUITE_P(
    Forms, ChoiceText,
    testing::Values(ParseCase{"0", true, true, 0}, ParseCase{"12", true, true, 12},
                    ParseCase{" 3 ", true, true, 3}, ParseCase{"SCI", true, false, 0, "SCI", 1},
                    ParseCase{"sci,2", true, false, 0, "sci", 2},
                    ParseCase{"SCI, 2", true, false, 0, "SCI", 2},
                    ParseCase{"3,1", true, false, 0, "3", 1}, ParseCase{"", false},
                    ParseCase{" ", false}, ParseCase{",2", false}, ParseCase{"SCI,", false},
                    ParseCase{"SCI,x", false}, ParseCase{"SCI,1,2", false},
                    ParseCase{"-1", true, false, 0, "-1", 1},
                    ParseCase{"99999999999999999999", true, false, 0, "99999999999999999999", 1}));

TEST(NamedChoice, SplitsAtTheLastOpeningBracket) {
  EXPECT_EQ(split_named_choice("x.fits[SCI,2]")->file, "x.fits");
  EXPECT_EQ(split_named_choice("x.fits[SCI,2]")->hdu, "SCI,2");
  // Only the last bracket pair is the choice, so a file name may have brackets of its own.
  EXPECT_EQ(split_named_choice("a[1].fits[3]")->file, "a[1].fits");
  EXPECT_EQ(split_named_choice("a[1].fits[3]")->hdu, "3");
  EXPECT_FALSE(split_named_choice("x.fits"));
  EXPECT_FALSE(split_named_choice("x.fits]"));
  // With nothing before the bracket there is no file to choose from, so this isn't split.
  EXPECT_FALSE(split_named_choice("[3]"));
}

// The number is given by the caller and not counted, so a list can have gaps, such as HDUs 1, 2
// and 7.
Hdu named(size_t number, std::optional<std::string> extname, std::optional<int64_t> extver) {
  Hdu hdu;
  hdu.number = number;
  hdu.extname = std::move(extname);
  hdu.extver = extver;
  return hdu;
}

// Gives the chosen HDU's number, or else the reason there is none, so that one string comparison
// covers both outcomes. The text must be one that parse_hdu_choice accepts, since its result is
// dereferenced unchecked.
std::string choose(const std::string& text, const std::vector<Hdu>& hdus) {
  HduChooser chooser(*parse_hdu_choice(text));
  // Every HDU is offered, even after one has matched: a second match is what turns a choice into
  // an ambiguous one.
  for (const Hdu& hdu : hdus) chooser.consider(hdu);
  return chooser.chosen() ? std::to_string(chooser.chosen()->number) : chooser.why_not(hdus.size());
}

TEST(HduChooser, FindsOneHduOrSaysWhyNot) {
  // HDU 1 has no EXTVER and so counts as version 1, which keeps it apart from HDU 3, also SCI but
  // version 2. HDUs 4 and 5 clash on purpose: DQ and dq are the same name, and both are version 1.
  const std::vector<Hdu> file = {named(0, std::nullopt, std::nullopt),
                                 named(1, "SCI", std::nullopt),
                                 named(2, "ERR", 1),
                                 named(3, "SCI", 2),
                                 named(4, "DQ", std::nullopt),
                                 named(5, "dq", 1)};
  EXPECT_EQ(choose("3", file), "3");
  EXPECT_EQ(choose("0", file), "0");
  EXPECT_EQ(choose("SCI", file), "1");  // EXTVER 1 where the header has none
  EXPECT_EQ(choose("sci,1", file), "1");
  EXPECT_EQ(choose("SCI,2", file), "3");
  EXPECT_EQ(choose("err", file), "2");
  // One past the last: six HDUs are numbered 0 to 5.
  EXPECT_EQ(choose("6", file), "there is no HDU 6: the file has 6 HDUs (0 to 5)");
  EXPECT_EQ(choose("SCI,3", file), "no HDU is named SCI,3");
  EXPECT_EQ(choose("DQ", file), "HDUs 4 and 5 are both named DQ: choose one by its number");
  // Three matches change the wording from "both" to "all" and the list to commas with a final
  // "and".
  EXPECT_EQ(choose("X", {named(1, "X", 1), named(2, "x", 1), named(7, "X", std::nullopt)}),
            "HDUs 1, 2 and 7 are all named X: choose one by its number");
  // With a single HDU the message gives a lone 0 instead of a range, and the singular.
  EXPECT_EQ(choose("1", {named(0, std::nullopt, std::nullopt)}),
            "there is no HDU 1: the file has 1 HDU (0)");
}

// The integer matters only for Kind::integer, and the text for every kind but none; other rows
// leave them at their defaults.
struct ValueCase {
  const char* name;
  std::string card;
  KeywordValue::Kind kind;
  int64_t integer = 0;
  std::string text = "";
};

void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.name; }

class CardValue : public testing::TestWithParam<ValueCase> {};

TEST_P(CardValue, IsReadAsItsKind) {
  const ValueCase& c = GetParam();
  // card_keyword_value gets a pointer and no length, so the row's text is first made into a full
  // card. The copy has to be a named variable, to outlive the call that reads it.
  const std::string padded = card(c.card);
  const KeywordValue value = card_keyword_value(padded.data());
  EXPECT_EQ(value.kind, c.kind);
  if (c.kind == KeywordValue::Kind::integer) {
    EXPECT_EQ(value.integer, c.integer);
  }
  if (c.kind != KeywordValue::Kind::none) {
    EXPECT_EQ(value.text, c.text);
  }
}

using VK = KeywordValue::Kind;
// INT64_MAX and INT64_MIN are still integers; one more than the largest becomes Kind::other with
// its digits kept as text, not a wrapped value. In strings, trailing blanks go, leading ones stay,
// and a doubled quote stands for one. The indicator decides, not the keyword: HISTORY with an
// equals sign in column 9 has the value 5, and without it has none.
INSTANTIATE_TEST_SUITE_P(
    Cards, CardValue,
    testing::Values(
        ValueCase{"FixedInteger", "NAXIS1  =                 2048 / width", VK::integer, 2048,
                  "2048"},
        ValueCase{"FreeNegative", "BITPIX  = -32", VK::integer, -32, "-32"},
        ValueCase{"Plus", "NAXIS1  = +7/c", VK::integer, 7, "+7"},
        ValueCase{"Largest", "NAXIS1  = 9223372036854775807", VK::integer, INT64_MAX,
                  "9223372036854775807"},
        ValueCase{"Smallest", "PCOUNT  = -9223372036854775808", VK::integer, INT64_MIN,
                  "-9223372036854775808"},
        ValueCase{"TooLarge", "NAXIS1  = 9223372036854775808", VK::other, 0, "9223372036854775808"},
        ValueCase{"Real", "NAXIS1  = 3.5", VK::other, 0, "3.5"},
        ValueCase{"Exponent", "NAXIS1  = 1E3", VK::other, 0, "1E3"},
        ValueCase{"DigitsThenText", "NAXIS1  = 12ab", VK::other, 0, "12ab"},
        ValueCase{"Logical", "GROUPS  =                    T", VK::logical, 0, "T"},
        ValueCase{"String", "EXTNAME = 'SCI     '           / name", VK::string, 0, "SCI"},
        ValueCase{"StringWithQuote", "EXTNAME = 'O''HARA'", VK::string, 0, "O'HARA"},
        ValueCase{"StringWithSlash", "EXTNAME = 'a/b'", VK::string, 0, "a/b"},
        ValueCase{"LeadingBlanksKept", "EXTNAME = '  x '", VK::string, 0, "  x"},
        ValueCase{"UnclosedString", "EXTNAME = 'abc", VK::other, 0, "'abc"},
        ValueCase{"NoIndicator", "HISTORY = 5", VK::integer, 5, "5"},
        ValueCase{"Commentary", "HISTORY   5", VK::none},
        ValueCase{"OnlyAComment", "NAXIS1  =      / none", VK::none},
        ValueCase{"Blank", "NAXIS1  =", VK::none}));

}  // namespace
