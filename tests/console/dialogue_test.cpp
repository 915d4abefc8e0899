// Token and number reading, keystrokes against line input and the end of
// input, with a scripted console (the directory answer is in
// menu/menu_front_test.cpp). The real POSIX
// terminal is in posix_terminal_test.cpp.
#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "console/dialogue.h"
#include "console/terminal.h"
#include "test_support.h"

namespace {

// ---------------------------------------------------------------- tokens

struct TokenCase {
  // Used as the suffix of the test's name in the instantiation below, so it must be unique in the
  // table and made of letters, digits or underscores, as GoogleTest demands.
  const char* name;
  std::string input;
  std::vector<std::string> tokens;  // then the empty token, for ever
};

// GoogleTest finds this overload by argument-dependent lookup. Without it a failing case would be
// reported as a dump of the struct's raw bytes.
void PrintTo(const TokenCase& c, std::ostream* os) { *os << c.name; }

// The counter is an int because an unsigned char wraps from 0xFF to 0 and the loop would never
// end. The result holds 128 bytes.
std::string high_bytes() {
  std::string s;
  for (int b = 0x80; b <= 0xFF; ++b) s.push_back(static_cast<char>(b));
  return s;
}

// A literal is split after a hex escape when the next letter is a hex digit: unsplit, \x85
// followed by b would be read as one longer escape. In the line-limit cases the position decides:
// with WORD_LIMIT - 3 blanks in front, x.fitabc has 3 bytes inside the limit and 5 beyond, and is
// still whole. In the last case b stands at offset WORD_LIMIT + 1, past the limit, so it is
// dropped with the rest of its line.
std::vector<TokenCase> token_cases() {
  return {
      {"Blank", "ab cd", {"ab", "cd"}},
      {"Tab", "ab\tcd", {"ab", "cd"}},
      {"LineFeed", "ab\ncd", {"ab", "cd"}},
      {"VerticalTab", "ab\vcd", {"ab", "cd"}},
      {"FormFeed", "ab\fcd", {"ab", "cd"}},
      {"CarriageReturn", "ab\rcd", {"ab", "cd"}},
      {"AllSixAroundAndBetween", " \t\n\v\f\rab \t\n\v\f\rcd \t\n\v\f\r", {"ab", "cd"}},
      {"DosLineEnds", "ab\r\ncd\r\n", {"ab", "cd"}},
      {"ManyOnOneLine", "3 a:x.fit b\\y.hdr\n", {"3", "a:x.fit", "b\\y.hdr"}},
      // 0x85 and 0xA0 are blanks in some character sets; here they are not.
      {"HighBytesBelongToTokens", high_bytes() + " x", {high_bytes(), "x"}},
      {"NextLineAndNoBreakSpace",
       "a\x85"
       "b\xa0"
       "c",
       {"a\x85"
        "b\xa0"
        "c"}},
      {"OtherControlBytes",
       "a\x1c\x1f\x1a\x7f"
       "b",
       {"a\x1c\x1f\x1a\x7f"
        "b"}},
      {"EndInsideToken", "abc", {"abc"}},
      {"EndInsideSecondToken", "abc\nde", {"abc", "de"}},
      {"EndBeforeToken", " \t\n\n  ", {}},
      {"NoInput", "", {}},
      {"LongToken", std::string(5000, 'n') + "\n", {std::string(5000, 'n')}},
      {"WordAtTheLimit", std::string(WORD_LIMIT, 'n') + "\nz", {std::string(WORD_LIMIT, 'n'), "z"}},
      // Beyond the limit a word is cut, and the rest of its line dropped.
      {"WordOverTheLimit",
       std::string(WORD_LIMIT + 5000, 'n') + " more\nz",
       {std::string(WORD_LIMIT, 'n'), "z"}},
      // The word that runs over the limit of its line comes through whole:
      // cut, it would be another name, one that might open.
      {"WordAcrossTheLineLimit",
       std::string(WORD_LIMIT - 3, ' ') + "x.fitabc more\nz",
       {"x.fitabc", "z"}},
      {"LongWordAcrossTheLineLimit",
       "a " + std::string(WORD_LIMIT * 2, 'n') + "\nz",
       {"a", std::string(WORD_LIMIT, 'n'), "z"}},
      {"OverLongLineWithoutEnd", "a" + std::string(WORD_LIMIT, ' ') + "b", {"a"}},
  };
}

class TokenReading : public testing::TestWithParam<TokenCase> {};

TEST_P(TokenReading, SplitsAtTheSixWhitespaceBytes) {
  const TokenCase& c = GetParam();
  ScriptedTerminal terminal(c.input);
  Dialogue dialogue(terminal);
  // Tokens are read in input order from one dialogue, so a token that is split wrongly also shifts
  // the ones after it.
  for (const std::string& expected : c.tokens) EXPECT_EQ(dialogue.read_token(), expected);
  // The first empty token shows that nothing follows the expected ones, such as the dropped word
  // "more". The second shows that the end is a lasting state and not a single answer.
  EXPECT_EQ(dialogue.read_token(), "");
  EXPECT_EQ(dialogue.read_token(), "");
  // Reading tokens must not echo: whatever the dialogue writes is collected here.
  EXPECT_EQ(terminal.output(), "");
}

INSTANTIATE_TEST_SUITE_P(Dialogue, TokenReading, testing::ValuesIn(token_cases()),
                         [](const testing::TestParamInfo<TokenCase>& info) {
                           return std::string(info.param.name);
                         });

// ---------------------------------------------------------------- numbers

struct NumberCase {
  const char* name;
  std::string input;
  NumberRead result;
  int16_t value;     // the target afterwards; it starts at 777
  std::string rest;  // the next token after the number read
};

void PrintTo(const NumberCase& c, std::ostream* os) { *os << c.name; }

// No converting case in the table expects 777, so a target that still holds it was not written to.
constexpr int16_t UNCHANGED = 777;

// Values are reduced modulo 65536 into the range -32768 to 32767: 65535 - 65536 gives -1, -32769 +
// 65536 gives 32767, and -99999 + 2 * 65536 gives 31073. A sign is consumed even when no digit
// follows it, so "--5" fails and leaves "-5", while a sign followed by the end of input counts as
// end_of_input, not as a bad number.
std::vector<NumberCase> number_cases() {
  using R = NumberRead;
  return {
      {"Zero", "0", R::converted, 0, ""},
      {"Small", "3", R::converted, 3, ""},
      {"LeadingZeros", "007", R::converted, 7, ""},
      {"DigitsThenLetters", "3abc", R::converted, 3, "abc"},
      {"DigitsThenSign", "12-3", R::converted, 12, "-3"},
      {"HexIsNotRead", "0x10", R::converted, 0, "x10"},
      {"WhitespaceFirst", " \t\n\v\f\r42 next", R::converted, 42, "next"},
      {"Plus", "+12", R::converted, 12, ""},
      {"Minus", "-1", R::converted, -1, ""},
      {"Largest", "32767", R::converted, 32767, ""},
      {"From32768Negative", "32768", R::converted, -32768, ""},
      {"To65535Negative", "65535", R::converted, -1, ""},
      {"Wraps65536ToZero", "65536", R::converted, 0, ""},
      {"OneMoreThan65536", "65537", R::converted, 1, ""},
      {"ThreeMoreThan65536", "65539", R::converted, 3, ""},
      {"Minus32768", "-32768", R::converted, -32768, ""},
      {"Minus32769", "-32769", R::converted, 32767, ""},
      {"Minus65535", "-65535", R::converted, 1, ""},
      {"Minus99999", "-99999", R::converted, 31073, ""},
      {"ManyDigits", "123456789012345678901234567890 x", R::converted, 2770, "x"},
      {"Word", "x", R::not_a_number, UNCHANGED, "x"},
      {"MinusWord", "-x", R::not_a_number, UNCHANGED, "x"},
      {"PlusWord", "+x", R::not_a_number, UNCHANGED, "x"},
      {"TwoSigns", "--5", R::not_a_number, UNCHANGED, "-5"},
      {"SignThenBlank", "- 5", R::not_a_number, UNCHANGED, "5"},
      {"SignAtLineEnd", "-\n5", R::not_a_number, UNCHANGED, "5"},
      {"HighByte", "\xb3", R::not_a_number, UNCHANGED, "\xb3"},
      {"NoInput", "", R::end_of_input, UNCHANGED, ""},
      {"OnlyWhitespace", " \n\t ", R::end_of_input, UNCHANGED, ""},
      {"MinusThenEnd", "-", R::end_of_input, UNCHANGED, ""},
      {"PlusThenEnd", " +", R::end_of_input, UNCHANGED, ""},
  };
}

class NumberReading : public testing::TestWithParam<NumberCase> {};

TEST_P(NumberReading, StoresModulo65536AndLeavesTheRest) {
  const NumberCase& c = GetParam();
  ScriptedTerminal terminal(c.input);
  Dialogue dialogue(terminal);
  int16_t target = UNCHANGED;
  // The number has to be read before the token: the token read from the same dialogue then shows
  // at which byte the number read stopped.
  EXPECT_EQ(dialogue.read_number(target), c.result);
  EXPECT_EQ(target, c.value);
  EXPECT_EQ(dialogue.read_token(), c.rest);
}

INSTANTIATE_TEST_SUITE_P(Dialogue, NumberReading, testing::ValuesIn(number_cases()),
                         [](const testing::TestParamInfo<NumberCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(Dialogue, SkipWordDropsOnlyTheWordAtTheReadPosition) {
  ScriptedTerminal terminal(
      "12 x\xff"
      "y z\n");
  Dialogue dialogue(terminal);
  int16_t target = 0;
  // An assertion, since the later steps make sense only with the read position just behind the 12.
  ASSERT_EQ(dialogue.read_number(target), NumberRead::converted);
  dialogue.skip_word();  // at the blank: nothing to drop
  // The read passes the blank, stops at x and leaves it in place, so the next skip has a word to
  // drop.
  EXPECT_EQ(dialogue.read_number(target), NumberRead::not_a_number);
  dialogue.skip_word();
  // The dropped word was x, 0xFF and y together, the high byte being part of it. Had the first
  // skip dropped it already, the second would have taken z and this token would be empty.
  EXPECT_EQ(dialogue.read_token(), "z");
  // The failed second read must leave the 12 of the first one alone.
  EXPECT_EQ(target, 12);
}

// ------------------------------------------------- keystrokes and lines

// One step of a dialogue and what it must give.
struct Step {
  enum Kind { token, number, key, wait } kind;
  std::string expected;  // the token, the number in decimal, or the key
};

Step T(std::string s) { return {Step::token, std::move(s)}; }
// Kept as decimal text so that all kinds of step share one string field.
Step N(int n) { return {Step::number, std::to_string(n)}; }
Step K(char c) { return {Step::key, std::string(1, c)}; }
// A wait gives no value to compare, so its text stays empty and is not looked at.
Step W() { return {Step::wait, ""}; }

struct KeystrokeCase {
  const char* name;
  std::string input;
  std::vector<Step> steps;
  std::string echo;  // all that the steps wrote
};

void PrintTo(const KeystrokeCase& c, std::ostream* os) { *os << c.name; }

// A line read takes its whole line, and words not yet asked for are kept while a key is read from
// the bytes behind it. In KeyNeverSeesRestOfWords the token abc takes in "abc def" with its line
// feed, the key is k, and def still comes next from the kept line. The line feed after k is then
// an empty line, which the read for ghi passes over.
std::vector<KeystrokeCase> keystroke_cases() {
  return {
      // The LF after x stays with its line; the key is the next byte.
      {"KeyNeverSeesRestOfLine", "x\ny", {T("x"), K('y'), T("")}, "y"},
      {"KeyNeverSeesRestOfWords",
       "abc def\nk\nghi\n",
       {T("abc"), K('k'), T("def"), T("ghi"), T("")},
       "k"},
      {"LineNeverSeesKey", "kabc\n", {K('k'), T("abc"), T("")}, "k"},
      {"KeyBetweenNumberAndToken", "3\nqname\n", {N(3), K('q'), T("name")}, "q"},
      {"SeveralAnswersOnOneLine", "3 a:x.fit\n", {N(3), T("a:x.fit"), T("")}, ""},
      {"LineFeedIsEnter", "\n", {K('\r'), T("")}, "\r"},
      {"CarriageReturnIsEnter", "\r", {K('\r'), T("")}, "\r"},
      {"DosLineEndIsTwoEnters", "\r\n", {K('\r'), K('\r'), T("")}, "\r\r"},
      {"EndOfInputIsEnter", "", {K('\r'), K('\r')}, "\r\r"},
      // Whatever the first key is, it is taken as it is and shown.
      {"AnyByteIsAKey",
       "\x08 \x7f\xff",
       {K('\x08'), K(' '), K('\x7f'), K('\xff')},
       "\x08 \x7f\xff"},
      {"WaitTakesOneKeyAndShowsNothing", "ab", {W(), K('b'), K('\r')}, "b\r"},
      {"WaitTakesEnter", "\nz", {W(), K('z')}, "z"},
      {"WaitAfterTokenTakesNextByte", "name\nq\n0\n", {T("name"), W(), N(0), T("")}, ""},
      {"WaitAtEndOfInputReturns", "", {W(), W(), T("")}, ""},
      // The byte after an over-long line is the next key, though the line
      // was not kept.
      {"KeyAfterOverLongLine",
       "3 " + std::string(WORD_LIMIT * 3, 'n') + "\nk\n",
       {N(3), T(std::string(WORD_LIMIT, 'n')), K('k'), T("")},
       "k"},
  };
}

class KeystrokesAndLines : public testing::TestWithParam<KeystrokeCase> {};

// One dialogue runs all steps of a case, because what is tested is the state that one read leaves
// for the next.
TEST_P(KeystrokesAndLines, NeverShareAByte) {
  const KeystrokeCase& c = GetParam();
  ScriptedTerminal terminal(c.input);
  Dialogue dialogue(terminal);
  for (size_t i = 0; i < c.steps.size(); ++i) {
    // Adds the step's index to any failure message, since the expectations below are shared by all
    // steps.
    SCOPED_TRACE("step " + std::to_string(i));
    const Step& step = c.steps[i];
    switch (step.kind) {
      case Step::token:
        EXPECT_EQ(dialogue.read_token(), step.expected);
        break;
      // The braces give n a scope of its own; without them the later case labels would jump past
      // its initialisation, which does not compile.
      case Step::number: {
        // No number step expects -999, so a target left unwritten shows up.
        int16_t n = -999;
        EXPECT_EQ(dialogue.read_number(n), NumberRead::converted);
        EXPECT_EQ(std::to_string(n), step.expected);
        break;
      }
      case Step::key:
        // Key steps come from K, which stores exactly one character, so index 0 exists.
        EXPECT_EQ(dialogue.read_key_echo(), step.expected[0]);
        break;
      case Step::wait:
        // The effect shows indirectly: the next step must find the following byte, and the output
        // at the end must hold nothing for the wait.
        dialogue.wait_for_key();
        break;
    }
  }
  // Compared once after the last step, which also proves that tokens, numbers and waits wrote
  // nothing among the echoed keys.
  EXPECT_EQ(terminal.output(), c.echo);
}

INSTANTIATE_TEST_SUITE_P(Dialogue, KeystrokesAndLines, testing::ValuesIn(keystroke_cases()),
                         [](const testing::TestParamInfo<KeystrokeCase>& info) {
                           return std::string(info.param.name);
                         });

// A console whose keys are given one by one, FUNCTION_KEY among them.
class KeyConsole final : public Terminal {
 public:
  // Ints, not chars, so that FUNCTION_KEY can be queued beside ordinary characters.
  std::deque<int> keys;
  std::string output;
  void write_out(std::string_view text) override { output.append(text); }
  // No line ever comes from this console; the test using it reads keys alone.
  bool read_line(std::string&, size_t) override { return false; }
  int read_keystroke() override {
    // With the queue used up, -1 reports the end of input, as the real terminal does.
    if (keys.empty()) return -1;
    int k = keys.front();
    keys.pop_front();
    return k;
  }
  bool output_is_terminal() override { return true; }
};

TEST(Dialogue, FunctionKeyIsNoCharacterOfAnAnswer) {
  KeyConsole console;
  console.keys = {FUNCTION_KEY, FUNCTION_KEY, 'o', FUNCTION_KEY, 'p'};
  Dialogue dialogue(console);
  // Both leading function keys are passed over without an echo before o is taken.
  EXPECT_EQ(dialogue.read_key_echo(), 'o');
  EXPECT_EQ(console.output, "o");
  dialogue.wait_for_key();  // takes a function key as any key
  // Of the two keys left, the wait took the function key and p remains. A wait that passed over
  // function keys would have taken p too and left none.
  EXPECT_EQ(console.keys.size(), 1u);
  EXPECT_EQ(dialogue.read_key_echo(), 'p');
  EXPECT_EQ(console.output, "op");
}

// ------------------------------------------------------- end of input

// A console like a terminal: an end-of-file key ends one line read, yet
// more lines and keys may follow it.
class TerminalLikeConsole final : public Terminal {
 public:
  std::deque<std::optional<std::string>> lines;  // nullopt: end-of-file key
  std::deque<int> keys;
  // Counts calls, including those answered with -1, so a test can tell that the dialogue did not
  // ask at all.
  int key_reads = 0;
  std::string output;

  void write_out(std::string_view text) override { output.append(text); }
  // Text is appended to what the caller passes in, and the limit is ignored because the lines
  // queued here are short.
  bool read_line(std::string& line, size_t) override {
    if (lines.empty()) return false;
    std::optional<std::string> next = lines.front();
    lines.pop_front();
    // The end-of-file entry has already been removed, so another call would deliver the line
    // queued after it. A dialogue that asks again after the end is thereby caught.
    if (!next) return false;
    line.append(*next);
    return true;
  }
  int read_keystroke() override {
    ++key_reads;
    if (keys.empty()) return -1;
    int k = keys.front();
    keys.pop_front();
    return k;
  }
  bool output_is_terminal() override { return true; }
};

TEST(DialogueEndOfInput, OnceALineReadMeetsItNoKeystrokeIsWaitedFor) {
  TerminalLikeConsole console;
  // The number takes "3", the token read then meets the end-of-file entry, and "more" stays queued
  // as bait for a read that should not happen.
  console.lines = {std::string("3\n"), std::nullopt, std::string("more\n")};
  console.keys = {'k', 'k'};
  Dialogue dialogue(console);
  int16_t choice = 0;
  ASSERT_EQ(dialogue.read_number(choice), NumberRead::converted);
  EXPECT_EQ(dialogue.read_token(), "");
  // The answer is Enter, though two k keys are waiting in the console.
  EXPECT_EQ(dialogue.read_key_echo(), '\r');
  dialogue.wait_for_key();
  // Neither the key read nor the wait may have reached the console.
  EXPECT_EQ(console.key_reads, 0);
  EXPECT_EQ(console.output, "\r");
  // Still the end, although the console would hand out "more" if it were asked.
  EXPECT_EQ(dialogue.read_number(choice), NumberRead::end_of_input);
  EXPECT_EQ(dialogue.read_token(), "");
}

TEST(DialogueEndOfInput, OnceAKeystrokeMeetsItNoLineIsRead) {
  TerminalLikeConsole console;
  console.lines = {std::string("more\n")};
  Dialogue dialogue(console);
  // No keys are queued, so this read gets -1 and the dialogue takes that as Enter and as the end
  // of its input.
  EXPECT_EQ(dialogue.read_key_echo(), '\r');
  EXPECT_EQ(dialogue.read_token(), "");
  dialogue.wait_for_key();
  // The one call is that of the key read; the wait after it returned without asking.
  EXPECT_EQ(console.key_reads, 1);
  // The queued line is untouched, so the empty token came from the remembered end and not from a
  // line read.
  ASSERT_EQ(console.lines.size(), 1u);
}

}  // namespace
