// Token and number reading, keystrokes against line input, and the real
// terminal's line and keystroke reads over a pipe.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>

#include "console/dialogue.h"
#include "ops/operation_support.h"
#include "console/terminal.h"
#include "files/output_name.h"
#include "test_support.h"

namespace {

// ---------------------------------------------------------------- tokens

struct TokenCase {
  const char* name;
  std::string input;
  std::vector<std::string> tokens;  // then the empty token, for ever
};

void PrintTo(const TokenCase& c, std::ostream* os) { *os << c.name; }

std::string high_bytes() {
  std::string s;
  for (int b = 0x80; b <= 0xFF; ++b) s.push_back(static_cast<char>(b));
  return s;
}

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
      {"NextLineAndNoBreakSpace", "a\x85" "b\xa0" "c", {"a\x85" "b\xa0" "c"}},
      {"OtherControlBytes", "a\x1c\x1f\x1a\x7f" "b", {"a\x1c\x1f\x1a\x7f" "b"}},
      {"EndInsideToken", "abc", {"abc"}},
      {"EndInsideSecondToken", "abc\nde", {"abc", "de"}},
      {"EndBeforeToken", " \t\n\n  ", {}},
      {"NoInput", "", {}},
      {"LongToken", std::string(5000, 'n') + "\n", {std::string(5000, 'n')}},
      {"WordAtTheLimit", std::string(WORD_LIMIT, 'n') + "\nz", {std::string(WORD_LIMIT, 'n'), "z"}},
      // Beyond the limit a word is cut, and the rest of its line dropped.
      {"WordOverTheLimit", std::string(WORD_LIMIT + 5000, 'n') + " more\nz",
       {std::string(WORD_LIMIT, 'n'), "z"}},
      // The word that runs over the limit of its line comes through whole:
      // cut, it would be another name, one that might open.
      {"WordAcrossTheLineLimit", std::string(WORD_LIMIT - 3, ' ') + "x.fitabc more\nz",
       {"x.fitabc", "z"}},
      {"LongWordAcrossTheLineLimit", "a " + std::string(WORD_LIMIT * 2, 'n') + "\nz",
       {"a", std::string(WORD_LIMIT, 'n'), "z"}},
      {"OverLongLineWithoutEnd", "a" + std::string(WORD_LIMIT, ' ') + "b", {"a"}},
  };
}

class TokenReading : public testing::TestWithParam<TokenCase> {};

TEST_P(TokenReading, SplitsAtTheSixWhitespaceBytes) {
  const TokenCase& c = GetParam();
  ScriptedTerminal terminal(c.input);
  Dialogue dialogue(terminal);
  for (const std::string& expected : c.tokens) EXPECT_EQ(dialogue.read_token(), expected);
  EXPECT_EQ(dialogue.read_token(), "");
  EXPECT_EQ(dialogue.read_token(), "");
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
  int16_t value;      // the target afterwards; it starts at 777
  std::string rest;   // the next token after the number read
};

void PrintTo(const NumberCase& c, std::ostream* os) { *os << c.name; }

constexpr int16_t UNCHANGED = 777;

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
  EXPECT_EQ(dialogue.read_number(target), c.result);
  EXPECT_EQ(target, c.value);
  EXPECT_EQ(dialogue.read_token(), c.rest);
}

INSTANTIATE_TEST_SUITE_P(Dialogue, NumberReading, testing::ValuesIn(number_cases()),
                         [](const testing::TestParamInfo<NumberCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(Dialogue, SkipWordDropsOnlyTheWordAtTheReadPosition) {
  ScriptedTerminal terminal("12 x\xff" "y z\n");
  Dialogue dialogue(terminal);
  int16_t target = 0;
  ASSERT_EQ(dialogue.read_number(target), NumberRead::converted);
  dialogue.skip_word();  // at the blank: nothing to drop
  EXPECT_EQ(dialogue.read_number(target), NumberRead::not_a_number);
  dialogue.skip_word();
  EXPECT_EQ(dialogue.read_token(), "z");
  EXPECT_EQ(target, 12);
}

// ------------------------------------------------- keystrokes and lines

// One step of a dialogue and what it must give.
struct Step {
  enum Kind { token, number, key, wait } kind;
  std::string expected;  // the token, the number in decimal, or the key
};

Step T(std::string s) { return {Step::token, std::move(s)}; }
Step N(int n) { return {Step::number, std::to_string(n)}; }
Step K(char c) { return {Step::key, std::string(1, c)}; }
Step W() { return {Step::wait, ""}; }

struct KeystrokeCase {
  const char* name;
  std::string input;
  std::vector<Step> steps;
  std::string echo;  // all that the steps wrote
};

void PrintTo(const KeystrokeCase& c, std::ostream* os) { *os << c.name; }

std::vector<KeystrokeCase> keystroke_cases() {
  return {
      // The LF after x stays with its line; the key is the next byte.
      {"KeyNeverSeesRestOfLine", "x\ny", {T("x"), K('y'), T("")}, "y"},
      {"KeyNeverSeesRestOfWords", "abc def\nk\nghi\n",
       {T("abc"), K('k'), T("def"), T("ghi"), T("")}, "k"},
      {"LineNeverSeesKey", "kabc\n", {K('k'), T("abc"), T("")}, "k"},
      {"KeyBetweenNumberAndToken", "3\nqname\n", {N(3), K('q'), T("name")}, "q"},
      {"SeveralAnswersOnOneLine", "3 a:x.fit\n", {N(3), T("a:x.fit"), T("")}, ""},
      {"LineFeedIsEnter", "\n", {K('\r'), T("")}, "\r"},
      {"CarriageReturnIsEnter", "\r", {K('\r'), T("")}, "\r"},
      {"DosLineEndIsTwoEnters", "\r\n", {K('\r'), K('\r'), T("")}, "\r\r"},
      {"EndOfInputIsEnter", "", {K('\r'), K('\r')}, "\r\r"},
      // Whatever the first key is, it is taken as it is and shown.
      {"AnyByteIsAKey", "\x08 \x7f\xff", {K('\x08'), K(' '), K('\x7f'), K('\xff')},
       "\x08 \x7f\xff"},
      {"WaitTakesOneKeyAndShowsNothing", "ab", {W(), K('b'), K('\r')}, "b\r"},
      {"WaitTakesEnter", "\nz", {W(), K('z')}, "z"},
      {"WaitAfterTokenTakesNextByte", "name\nq\n0\n", {T("name"), W(), N(0), T("")}, ""},
      {"WaitAtEndOfInputReturns", "", {W(), W(), T("")}, ""},
      // The byte after an over-long line is the next key, though the line
      // was not kept.
      {"KeyAfterOverLongLine", "3 " + std::string(WORD_LIMIT * 3, 'n') + "\nk\n",
       {N(3), T(std::string(WORD_LIMIT, 'n')), K('k'), T("")}, "k"},
  };
}

class KeystrokesAndLines : public testing::TestWithParam<KeystrokeCase> {};

TEST_P(KeystrokesAndLines, NeverShareAByte) {
  const KeystrokeCase& c = GetParam();
  ScriptedTerminal terminal(c.input);
  Dialogue dialogue(terminal);
  for (size_t i = 0; i < c.steps.size(); ++i) {
    SCOPED_TRACE("step " + std::to_string(i));
    const Step& step = c.steps[i];
    switch (step.kind) {
      case Step::token:
        EXPECT_EQ(dialogue.read_token(), step.expected);
        break;
      case Step::number: {
        int16_t n = -999;
        EXPECT_EQ(dialogue.read_number(n), NumberRead::converted);
        EXPECT_EQ(std::to_string(n), step.expected);
        break;
      }
      case Step::key:
        EXPECT_EQ(dialogue.read_key_echo(), step.expected[0]);
        break;
      case Step::wait:
        dialogue.wait_for_key();
        break;
    }
  }
  EXPECT_EQ(terminal.output(), c.echo);
}

INSTANTIATE_TEST_SUITE_P(Dialogue, KeystrokesAndLines, testing::ValuesIn(keystroke_cases()),
                         [](const testing::TestParamInfo<KeystrokeCase>& info) {
                           return std::string(info.param.name);
                         });

// ------------------------------------------------------ directory answer

struct DirectoryCase {
  const char* name;
  std::string input;
  std::string path;  // for the name x.img
  std::string echo;  // after the prompt
};

void PrintTo(const DirectoryCase& c, std::ostream* os) { *os << c.name; }

std::vector<DirectoryCase> directory_cases() {
  return {
      {"EnterAsLineFeed", "\n", "x.img", "\r"},
      {"EnterAsCarriageReturn", "\r", "x.img", "\r"},
      {"EndOfInput", "", "x.img", "\r"},
      {"KeyThenRestOfLine", "out\n", "out/x.img", "o"},
      // Enter right after the key: the key alone is the directory.
      {"OneCharacterThenEnter", "d\nsub\n", "d/x.img", "d"},
      {"OneCharacterThenBlanks", "d \t\r\n", "d/x.img", "d"},
      {"OneCharacterAtEndOfInput", "d", "d/x.img", "d"},
      {"BlanksThenRestOfLine", "d  ir\n", "dir/x.img", "d"},
      {"DriveLetter", "a:\n", "a:x.img", "a"},
      {"Backslashes", "c\\data\\\n", "c\\data\\x.img", "c"},
      {"BlankAsFirstKey", " in\n", " in/x.img", " "},
  };
}

class DirectoryAnswer : public testing::TestWithParam<DirectoryCase> {};

TEST_P(DirectoryAnswer, FirstCharacterIsAKeystroke) {
  const DirectoryCase& c = GetParam();
  // As in a run: the name line read before, its line end still unread.
  ScriptedTerminal terminal("x.fit\n" + c.input);
  Dialogue dialogue(terminal);
  ASSERT_EQ(dialogue.read_token(), "x.fit");
  EXPECT_EQ(ask_output_dir(dialogue, "dir? ", "x.img"), c.path);
  EXPECT_EQ(terminal.output(), "dir? " + c.echo);
}

// Words left on the line of an earlier answer are still the rest of the
// answer, as they always were: the key is the byte after that line.
TEST(Dialogue, DirectoryRestTakesAWordLeftOnTheNameLine) {
  ScriptedTerminal terminal("x.fit ut\no\n");
  Dialogue dialogue(terminal);
  ASSERT_EQ(dialogue.read_token(), "x.fit");
  EXPECT_EQ(ask_output_dir(dialogue, "dir? ", "x.img"), "out/x.img");
  EXPECT_EQ(terminal.unread(), "\n");
}

// A console whose keys are given one by one, FUNCTION_KEY among them.
class KeyConsole final : public Terminal {
 public:
  std::deque<int> keys;
  std::string output;
  void write_out(std::string_view text) override { output.append(text); }
  bool read_line(std::string&, size_t) override { return false; }
  int read_keystroke() override {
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
  EXPECT_EQ(dialogue.read_key_echo(), 'o');
  EXPECT_EQ(console.output, "o");
  dialogue.wait_for_key();  // takes a function key as any key
  EXPECT_EQ(console.keys.size(), 1u);
  EXPECT_EQ(dialogue.read_key_echo(), 'p');
  EXPECT_EQ(console.output, "op");
}

INSTANTIATE_TEST_SUITE_P(Dialogue, DirectoryAnswer, testing::ValuesIn(directory_cases()),
                         [](const testing::TestParamInfo<DirectoryCase>& info) {
                           return std::string(info.param.name);
                         });

// ------------------------------------------------------- end of input

// A console like a terminal: an end-of-file key ends one line read, yet
// more lines and keys may follow it.
class TerminalLikeConsole final : public Terminal {
 public:
  std::deque<std::optional<std::string>> lines;  // nullopt: end-of-file key
  std::deque<int> keys;
  int key_reads = 0;
  std::string output;

  void write_out(std::string_view text) override { output.append(text); }
  bool read_line(std::string& line, size_t) override {
    if (lines.empty()) return false;
    std::optional<std::string> next = lines.front();
    lines.pop_front();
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
  console.lines = {std::string("3\n"), std::nullopt, std::string("more\n")};
  console.keys = {'k', 'k'};
  Dialogue dialogue(console);
  int16_t choice = 0;
  ASSERT_EQ(dialogue.read_number(choice), NumberRead::converted);
  EXPECT_EQ(dialogue.read_token(), "");
  EXPECT_EQ(dialogue.read_key_echo(), '\r');
  dialogue.wait_for_key();
  EXPECT_EQ(console.key_reads, 0);
  EXPECT_EQ(console.output, "\r");
  EXPECT_EQ(dialogue.read_number(choice), NumberRead::end_of_input);
  EXPECT_EQ(dialogue.read_token(), "");
}

TEST(DialogueEndOfInput, OnceAKeystrokeMeetsItNoLineIsRead) {
  TerminalLikeConsole console;
  console.lines = {std::string("more\n")};
  Dialogue dialogue(console);
  EXPECT_EQ(dialogue.read_key_echo(), '\r');
  EXPECT_EQ(dialogue.read_token(), "");
  dialogue.wait_for_key();
  EXPECT_EQ(console.key_reads, 1);
  ASSERT_EQ(console.lines.size(), 1u);
}

// ------------------------------------------- the real terminal over a pipe

// Puts the read end of a fresh pipe on fd 0 (or its write end on fd 1) for
// the life of the object; the test process's own descriptor comes back
// after.
class PipeOnDescriptor {
 public:
  explicit PipeOnDescriptor(int target) : target_(target) {
    if (::pipe(fds_) != 0) throw std::runtime_error("pipe");
    saved_ = ::dup(target_);
    ::dup2(target == STDIN_FILENO ? fds_[0] : fds_[1], target_);
  }
  ~PipeOnDescriptor() {
    ::dup2(saved_, target_);
    ::close(saved_);
    close_reader();
    close_writer();
  }
  int reader() const { return fds_[0]; }
  int writer() const { return fds_[1]; }
  void close_writer() {
    if (fds_[1] >= 0) ::close(fds_[1]);
    fds_[1] = -1;
  }
  void close_reader() {
    if (fds_[0] >= 0) ::close(fds_[0]);
    fds_[0] = -1;
  }
  void write_all(std::string_view bytes) {
    ASSERT_EQ(::write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

 private:
  int target_;
  int fds_[2] = {-1, -1};
  int saved_ = -1;
};

void set_non_blocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

TEST(PosixTerminalPipe, ReadLineStopsAtTheLineFeedOrTheLimit) {
  PipeOnDescriptor in(STDIN_FILENO);
  in.write_all("ab\ncd\nefghij\nkl");
  in.close_writer();
  PosixTerminal terminal;
  std::string line;
  ASSERT_TRUE(terminal.read_line(line, 100));
  EXPECT_EQ(line, "ab\n");
  // The byte after the LF is still there for a keystroke, though the
  // terminal read all of the input at once.
  EXPECT_EQ(terminal.read_keystroke(), 'c');
  line.clear();
  ASSERT_TRUE(terminal.read_line(line, 100));
  EXPECT_EQ(line, "d\n");
  line.clear();
  ASSERT_TRUE(terminal.read_line(line, 4));
  EXPECT_EQ(line, "efgh");
  ASSERT_TRUE(terminal.read_line(line, 4));  // appended: the rest of that line
  EXPECT_EQ(line, "efghij\n");
  line.clear();
  ASSERT_TRUE(terminal.read_line(line, 100));  // the last line, ended by the end of input
  EXPECT_EQ(line, "kl");
  line.clear();
  EXPECT_FALSE(terminal.read_line(line, 100));
  EXPECT_EQ(line, "");
  EXPECT_EQ(terminal.read_keystroke(), -1);
  EXPECT_FALSE(terminal.output_is_terminal());
}

// Over a pipe an escape sequence is bytes like any other, and nothing is
// shown for them.
TEST(PosixTerminalPipe, EscapeSequenceIsBytes) {
  PipeOnDescriptor in(STDIN_FILENO);
  in.write_all("\x1b[A\x1bOP\n");
  in.close_writer();
  PosixTerminal terminal;
  for (int expected : std::vector<int>{0x1b, '[', 'A', 0x1b, 'O', 'P', '\n', -1}) {
    EXPECT_EQ(terminal.read_keystroke(), expected);
  }
}

// Input that has not arrived yet on a non-blocking descriptor is not the
// end of input.
TEST(PosixTerminalPipe, NonBlockingInputIsWaitedFor) {
  PipeOnDescriptor in(STDIN_FILENO);
  set_non_blocking(in.reader());
  std::thread late_writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    (void)::write(in.writer(), "late\nk", 6);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    in.close_writer();
  });
  PosixTerminal terminal;
  std::string line;
  EXPECT_TRUE(terminal.read_line(line, 100));
  EXPECT_EQ(line, "late\n");
  EXPECT_EQ(terminal.read_keystroke(), 'k');
  EXPECT_EQ(terminal.read_keystroke(), -1);
  late_writer.join();
}

// A full non-blocking output pipe makes the write wait, not drop the rest.
TEST(PosixTerminalPipe, NonBlockingOutputIsWrittenCompletely) {
  std::string text = pattern_bytes(256 * 1024, 5);
  std::string received;
  std::atomic<bool> written{false};
  {
    PipeOnDescriptor out(STDOUT_FILENO);
    ::fcntl(out.writer(), F_SETPIPE_SZ, 4096);
    set_non_blocking(out.writer());
    std::thread writer([&] {
      PosixTerminal terminal;
      terminal.write_out(text);
      written = true;
    });
    // Start reading only when the pipe has surely filled up.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    char buffer[8192];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (received.size() < text.size() && std::chrono::steady_clock::now() < deadline) {
      pollfd ready{out.reader(), POLLIN, 0};
      if (::poll(&ready, 1, 100) <= 0) {
        if (written) break;  // the writer gave up on the rest
        continue;
      }
      ssize_t n = ::read(out.reader(), buffer, sizeof buffer);
      if (n <= 0) break;
      received.append(buffer, static_cast<size_t>(n));
    }
    writer.join();
  }
  EXPECT_TRUE(written);
  EXPECT_EQ(received.size(), text.size());
  EXPECT_TRUE(received == text);
}

// ------------------------------------- the same through the real program

std::string data_file_fixture() {
  return header_of({"SIMPLE  =                    T", "BITPIX  =                    8",
                    "NAXIS   =                    1", "NAXIS1  =                 2880", "END"}) +
         pattern_bytes(2880, 3);
}

struct ProgramDirectoryCase {
  const char* name;
  std::string input;
  std::string output_path;
  std::string echo;
};

void PrintTo(const ProgramDirectoryCase& c, std::ostream* os) { *os << c.name; }

class ProgramDirectoryAnswer : public testing::TestWithParam<ProgramDirectoryCase> {};

// A read of the program that took more than its line would leave the key
// read nothing, and the file would land elsewhere or not at all.
TEST_P(ProgramDirectoryAnswer, KeyIsTheByteAfterTheNameLine) {
  const ProgramDirectoryCase& c = GetParam();
  TempDir dir;
  std::filesystem::create_directory("out");
  std::filesystem::create_directory("o");
  write_file("x.fit", data_file_fixture());
  RunResult run = run_program({.input = c.input, .time_limit_seconds = 20});
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_NE(run.output.find(IMG_DIR_PROMPT + c.echo), std::string::npos) << run.output;
  EXPECT_NE(run.output.find(DONE), std::string::npos);
  EXPECT_EQ(read_file(c.output_path), pattern_bytes(2880, 3));
  EXPECT_TRUE(run.output.ends_with(std::string(MENU_TEXT) + FAREWELL));
}

INSTANTIATE_TEST_SUITE_P(
    Dialogue, ProgramDirectoryAnswer,
    testing::ValuesIn(std::vector<ProgramDirectoryCase>{
        {"EnterPutsItHere", "3\nx.fit\n\n\n0\n", "x.img", "\r"},
        {"CarriageReturnPutsItHere", "3\nx.fit\n\r\n0\n", "x.img", "\r"},
        {"KeyThenEnterIsOneLetterDirectory", "3\nx.fit\no\n\n0\n", "o/x.img", "o"},
        {"KeyAndLineTogether", "3\nx.fit\nout\n\n0\n", "out/x.img", "o"},
        {"AllOnOneLineThenKey", "3 x.fit\nout\n\n0\n", "out/x.img", "o"},
    }),
    [](const testing::TestParamInfo<ProgramDirectoryCase>& info) {
      return std::string(info.param.name);
    });

// Input of any size is read within bounded memory: a name of 100 MB, and
// input that never ends. The growth of the program's peak resident set
// over a run that reads nothing is what is judged (a sanitizer build
// starts larger).
TEST(ProgramInput, OverLongNameAndEndlessInputInBoundedMemory) {
  TempDir dir;
  constexpr long SLACK_KIB = 16 * 1024;
  constexpr size_t NAME_SIZE = 100u << 20;
  RunResult quiet = run_program({.input = "0\n", .time_limit_seconds = 20});
  ASSERT_EQ(quiet.exit_status, 0);
  ASSERT_GT(quiet.peak_rss_kib, 0);

  RunResult long_name = run_program({.feed =
                                         [](int fd) {
                                           const std::string chunk(1u << 20, 'n');
                                           auto put = [fd](std::string_view bytes) {
                                             while (!bytes.empty()) {
                                               ssize_t n = ::write(fd, bytes.data(), bytes.size());
                                               if (n <= 0) return;
                                               bytes.remove_prefix(static_cast<size_t>(n));
                                             }
                                           };
                                           put("3\n");
                                           for (size_t i = 0; i < NAME_SIZE / chunk.size(); ++i) put(chunk);
                                           put("\n\n0\n");
                                         },
                                     .time_limit_seconds = 60});
  ASSERT_FALSE(long_name.timed_out);
  EXPECT_EQ(long_name.exit_status, 0);
  // The name is cut at the word limit and fails to open; the key after
  // its line and the 0 after that are read as they were typed.
  EXPECT_NE(long_name.output.find("Can't open " + std::string(WORD_LIMIT, 'n') + "\n" + NOT_DONE),
            std::string::npos);
  EXPECT_TRUE(long_name.output.ends_with(std::string(MENU_TEXT) + FAREWELL));
  EXPECT_LE(long_name.peak_rss_kib, quiet.peak_rss_kib + SLACK_KIB)
      << "a run that reads nothing peaks at " << quiet.peak_rss_kib << " KiB";

  // Zero bytes with no line end: the program reads and drops them until
  // it is killed.
  RunResult endless = run_program({.input_path = "/dev/zero", .time_limit_seconds = 3});
  EXPECT_TRUE(endless.timed_out);
  EXPECT_EQ(endless.signal, SIGKILL);
  EXPECT_LE(endless.peak_rss_kib, quiet.peak_rss_kib + SLACK_KIB)
      << "a run that reads nothing peaks at " << quiet.peak_rss_kib << " KiB";
}

// A reader of the program's output that goes away ends neither the program
// nor its operation: the file is made whole and the run ends as usual.
TEST(ProgramOutput, ClosedOutputPipeDoesNotEndTheRun) {
  TempDir dir;
  write_file("x.fit", data_file_fixture());
  const std::string input = "3\nx.fit\n\n\n0\n";
  int in[2], out[2];
  ASSERT_EQ(::pipe(in), 0);
  ASSERT_EQ(::pipe(out), 0);
  ASSERT_EQ(::write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  ::close(in[1]);
  ::close(out[0]);  // nobody will ever read the output
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(out[1], 2);
    ::signal(SIGPIPE, SIG_DFL);
    ::execl(FITSPARTS_BINARY, FITSPARTS_BINARY, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (::waitpid(pid, &status, WNOHANG) != pid) {
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      FAIL() << "the program did not end";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(read_file("x.img"), pattern_bytes(2880, 3));
}

}  // namespace
