// The menu's directory dialogue: the directory answer, a keystroke and the
// rest of its line, made into the output's path.
#include "menu/menu_front.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/dialogue.h"
#include "test_support.h"

namespace {

struct DirectoryCase {
  const char* what;
  std::string input;       // the keystroke, then the rest of the answer
  std::string path;        // the result for spect008.hdr
  std::string echoed;      // what follows the prompt on screen
  std::string next_token;  // what the next prompt reads
};

TEST(AskOutputDir, KeyAndTokenMakeTheDirectory) {
  const std::vector<DirectoryCase> cases = {
      {"a lone colon: nothing added", "d:\n", "d:spect008.hdr", "d", ""},
      {"ends in '\\': nothing added", "c:\\fits\\\n", "c:\\fits\\spect008.hdr", "c", ""},
      {"ends in a name: '/' added", "c:\\fits\n", "c:\\fits/spect008.hdr", "c", ""},
      {"relative to the current directory", "tmp\n", "tmp/spect008.hdr", "t", ""},
      {"ends in '/': nothing added", "/tmp/out/\n", "/tmp/out/spect008.hdr", "/", ""},
      {"absolute, '/' added", "/tmp/out\n", "/tmp/out/spect008.hdr", "/", ""},
      {"Enter (LF): the current directory", "\n", "spect008.hdr", "\r", ""},
      {"Enter (CR): the current directory", "\r", "spect008.hdr", "\r", ""},
      {"end of input counts as Enter", "", "spect008.hdr", "\r", ""},
      {"Enter right after the key: the key alone", "d\nsub\n", "d/spect008.hdr", "d", "sub"},
      {"the rest of the line stays for the next prompt", "tmp next\nmore\n", "tmp/spect008.hdr",
       "t", "next"},
      {"a later line is left alone", "tmp\nnext\n", "tmp/spect008.hdr", "t", "next"},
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
      EXPECT_EQ(ask_output_dir(dialogue, "", name), directory + "/" + name);
    }
    {
      ScriptedTerminal terminal("\n");
      Dialogue dialogue(terminal);
      EXPECT_EQ(ask_output_dir(dialogue, "", name), name);
    }
  }
}

}  // namespace
