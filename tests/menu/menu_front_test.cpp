// The menu's directory dialogue, every case of the directory answer: a
// keystroke and the rest of its line made into the output's path, after an
// earlier answer's line, and the path the host is given for it.
#include "menu/menu_front.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "console/dialogue.h"
#include "files/output_name.h"
#include "files/stream.h"
#include "test_support.h"

namespace {

// ---- the answer alone -----------------------------------------------------

struct DirectoryCase {
  const char* what;
  std::string input;       // the keystroke, then the rest of the answer
  std::string path;        // the result for spect008.hdr
  std::string echoed;      // what follows the prompt on screen
  std::string next_token;  // what the next prompt reads
};

TEST(AskOutputDir, KeyAndTokenMakeTheDirectory) {
  const std::string s(1, joining_separator());
  const std::vector<DirectoryCase> cases = {
      {"a lone colon: nothing added", "d:\n", "d:spect008.hdr", "d", ""},
      {"ends in '\\': nothing added", "c:\\fits\\\n", "c:\\fits\\spect008.hdr", "c", ""},
      {"ends in a name: the host's separator added", "c:\\fits\n", "c:\\fits" + s + "spect008.hdr",
       "c", ""},
      {"relative to the current directory", "tmp\n", "tmp" + s + "spect008.hdr", "t", ""},
      {"ends in '/': nothing added", "/tmp/out/\n", "/tmp/out/spect008.hdr", "/", ""},
      // On Windows too, a directory written with '/' is joined with '/'.
      {"absolute, '/' added", "/tmp/out\n", "/tmp/out/spect008.hdr", "/", ""},
      {"Enter (LF): the current directory", "\n", "spect008.hdr", "\r", ""},
      {"Enter (CR): the current directory", "\r", "spect008.hdr", "\r", ""},
      {"end of input counts as Enter", "", "spect008.hdr", "\r", ""},
      {"Enter right after the key: the key alone", "d\nsub\n", "d" + s + "spect008.hdr", "d",
       "sub"},
      {"the rest of the line stays for the next prompt", "tmp next\nmore\n",
       "tmp" + s + "spect008.hdr", "t", "next"},
      {"a later line is left alone", "tmp\nnext\n", "tmp" + s + "spect008.hdr", "t", "next"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedTerminal terminal(c.input);
    Dialogue dialogue(terminal);
    EXPECT_EQ(ask_output_dir(dialogue, "Enter PATH: ", "spect008.hdr"), c.path);
    EXPECT_EQ(terminal.output(), "Enter PATH: " + c.echoed);
    EXPECT_EQ(dialogue.read_token(), c.next_token) << "the answer takes no more input than its own";
  }
}

TEST(AskOutputDir, LongDirectoriesAndNamesAreKeptWhole) {
  for (size_t length : {1, 2, 79, 80, 255, 4096}) {
    SCOPED_TRACE("length " + std::to_string(length));
    std::string directory;
    for (size_t i = 0; i < length; ++i) directory += static_cast<char>('a' + i % 26);
    std::string name = std::string(length, 'n') + ".hdr";
    {
      // A one-character directory is the key and Enter.
      ScriptedTerminal terminal(directory + "\n");
      Dialogue dialogue(terminal);
      EXPECT_EQ(ask_output_dir(dialogue, "", name), directory + joining_separator() + name);
    }
    {
      ScriptedTerminal terminal("\n");
      Dialogue dialogue(terminal);
      EXPECT_EQ(ask_output_dir(dialogue, "", name), name);
    }
  }
}

// ---- after an earlier answer ----------------------------------------------
// As in a run: the name line was read before, its line end still unread.

struct AfterNameCase {
  const char* name;
  std::string input;
  std::string path;  // for the name x.img
  std::string echo;  // after the prompt
};

void PrintTo(const AfterNameCase& c, std::ostream* os) { *os << c.name; }

std::vector<AfterNameCase> after_name_cases() {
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

class DirectoryAnswer : public testing::TestWithParam<AfterNameCase> {};

TEST_P(DirectoryAnswer, FirstCharacterIsAKeystroke) {
  const AfterNameCase& c = GetParam();
  ScriptedTerminal terminal("x.fit\n" + c.input);
  Dialogue dialogue(terminal);
  ASSERT_EQ(dialogue.read_token(), "x.fit");
  // The path as written on POSIX; '/' here is the host's separator.
  std::string path = c.path;
  for (char& ch : path) {
    if (ch == '/') ch = joining_separator();
  }
  EXPECT_EQ(ask_output_dir(dialogue, "dir? ", "x.img"), path);
  EXPECT_EQ(terminal.output(), "dir? " + c.echo);
}

INSTANTIATE_TEST_SUITE_P(Dialogue, DirectoryAnswer, testing::ValuesIn(after_name_cases()),
                         [](const testing::TestParamInfo<AfterNameCase>& info) {
                           return std::string(info.param.name);
                         });

// Words left on the line of an earlier answer are still the rest of the
// answer, as they always were: the key is the byte after that line.
TEST(Dialogue, DirectoryRestTakesAWordLeftOnTheNameLine) {
  ScriptedTerminal terminal("x.fit ut\no\n");
  Dialogue dialogue(terminal);
  ASSERT_EQ(dialogue.read_token(), "x.fit");
  EXPECT_EQ(ask_output_dir(dialogue, "dir? ", "x.img"),
            "out" + std::string(1, joining_separator()) + "x.img");
  EXPECT_EQ(terminal.unread(), "\n");
}

// ---- where the answer leads ----------------------------------------------

TEST(HostPath, ADirectoryAnsweredWithBackslashesReachesThatDirectory) {
  TempDir dir;
  std::filesystem::create_directories("sub/deeper");
  struct Case {
    std::string input;
    std::string shown;
    std::string lands_in;
  };
  const std::vector<Case> cases = {
      {"sub\\deeper\\\n", "sub\\deeper\\out.hdr", "sub/deeper/out.hdr"},
      {"sub\\deeper\n", "sub\\deeper" + std::string(1, joining_separator()) + "out.hdr",
       "sub/deeper/out.hdr"},
      {"\n", "out.hdr", "out.hdr"},
  };
  for (const auto& c : cases) {
    ScriptedTerminal terminal(c.input);
    Dialogue dialogue(terminal);
    const std::string path = ask_output_dir(dialogue, "", "out.hdr");
    EXPECT_EQ(path, c.shown);
    Stream out;
    ASSERT_TRUE(out.open(host_path(path), StreamMode::write_binary)) << path;
    ASSERT_TRUE(out.write("h", 1));
    ASSERT_TRUE(out.close());
    EXPECT_EQ(read_file(c.lands_in), "h") << path;
    std::filesystem::remove(c.lands_in);
  }
}

}  // namespace
