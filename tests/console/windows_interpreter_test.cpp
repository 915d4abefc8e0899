// The Windows interpreter's reading of the batch file's copy line: quoted
// names, '%%' as one '%'.
#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "console/windows_console.h"
#include "test_support.h"

namespace {

struct BatchLineCase {
  const char* line;
  bool valid;
  std::vector<std::string> sources;
  std::string destination;
};

TEST(WindowsBatchCopyLine, QuotedNamesAndDoubledPercent) {
  const std::vector<BatchLineCase> cases = {
      {"copy a.hdr+a.img/b a.fit", true, {"a.hdr", "a.img"}, "a.fit"},
      {"copy a:x.hdr+b:\\d\\x.hdx+x.tab/b C:\\out\\x.fit",
       true,
       {"a:x.hdr", "b:\\d\\x.hdx", "x.tab"},
       "C:\\out\\x.fit"},
      {"copy \"a+b.hdr\"+\"a&b.img\"/b \"o&x.fit\"", true, {"a+b.hdr", "a&b.img"}, "o&x.fit"},
      {"copy \"my file.hdr\"+\"x/b y.img\"/b \"my file.fit\"",
       true,
       {"my file.hdr", "x/b y.img"},
       "my file.fit"},
      {"copy \"%%PATH%%.hdr\"+\"100%%.img\"/b \"%%PATH%%.fit\"",
       true,
       {"%PATH%.hdr", "100%.img"},
       "%PATH%.fit"},
      {"copy a.hdr+a.img/b", false, {}, ""},
      {"copy a.hdr+/b x.fit", false, {}, ""},
      {"copy \"a.hdr+a.img/b x.fit", false, {}, ""},
      {"copy %PATH%.hdr+a.img/b x.fit", false, {}, ""},
      {"copy a.hdr+a.img/b x.fit\r\n", false, {}, ""},
      {"del a.hdr", false, {}, ""},
  };
  for (const BatchLineCase& c : cases) {
    SCOPED_TRACE(c.line);
    std::optional<CopyLine> line = parse_batch_copy_line(c.line);
    ASSERT_EQ(line.has_value(), c.valid);
    if (!line) continue;
    EXPECT_EQ(line->sources, c.sources);
    EXPECT_EQ(line->destination, c.destination);
  }
}

}  // namespace

namespace {

struct CommandCase {
  std::vector<std::string> sources;
  std::string destination;
  const char* command;  // up to the destination; nullptr: refused
  const char* refused;
  const char* hidden_in;  // the directory of the hidden file the copy makes
};

// The line names the sources as they are, and for the destination a new
// hidden file in the destination's directory, which the program moves onto
// the destination once the copy is checked.
TEST(WindowsCopyCommand, NothingInANameIsReadAsSyntax) {
  const std::vector<CommandCase> cases = {
      {{"a:spect008.hdr", "a:spect008.img"},
       "C:spect008.fit",
       "copy a:spect008.hdr+a:spect008.img/b ",
       "",
       "C:"},
      {{"a+b.hdr", "a&b.img"}, "o&x.fit", "copy \"a+b.hdr\"+\"a&b.img\"/b ", "", ""},
      {{"x^y.hdr", "c,d.hdx", "e;f=g.tab"},
       "out\\(h).fit",
       "copy \"x^y.hdr\"+\"c,d.hdx\"+\"e;f=g.tab\"/b ",
       "",
       "out\\"},
      {{"my file.hdr", "d.img"}, "my file.fit", "copy \"my file.hdr\"+d.img/b ", "", ""},
      {{"%PATH%.hdr", "100%.img"}, "%PATH%.fit", "copy %%PATH%%.hdr+100%%.img/b ", "", ""},
      {{"out/x.hdr", "d/e/x.img"}, "o/x.fit", "copy out\\x.hdr+d\\e\\x.img/b ", "", "o\\"},
      {{"a.hdr", "b.img"}, "C:\\x.fit", "copy a.hdr+b.img/b ", "", "C:\\"},
      {{"a.hdr", "a|b.img"}, "a.fit", nullptr, "a|b.img", ""},
      {{"a<b.hdr", "a.img"}, "a.fit", nullptr, "a<b.hdr", ""},
      {{"a.hdr", "a.img"}, "o>x.fit", nullptr, "o>x.fit", ""},
      {{"a\"b.hdr", "a.img"}, "a.fit", nullptr, "a\"b.hdr", ""},
      {{"a*.hdr", "a.img"}, "a.fit", nullptr, "a*.hdr", ""},
      {{"a.hdr", "a?.img"}, "a.fit", nullptr, "a?.img", ""},
  };
  ScriptedSession console;
  WindowsInterpreter interpreter(console.front);
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(c.destination);
    std::string refused;
    std::optional<std::string> command =
        interpreter.copy_command(c.sources, c.destination, refused);
    if (!c.command) {
      EXPECT_FALSE(command) << *command;
      EXPECT_EQ(refused, c.refused);
      EXPECT_FALSE(interpreter.why_refused(c.refused).empty());
      continue;
    }
    ASSERT_TRUE(command) << refused;
    ASSERT_TRUE(command->starts_with(c.command)) << *command;
    const std::string hidden = command->substr(std::string_view(c.command).size());
    const std::string prefix = std::string(c.hidden_in) + ".fitsparts-";
    EXPECT_TRUE(hidden.starts_with(prefix)) << hidden;
    EXPECT_EQ(hidden.size(), prefix.size() + 12) << hidden;
    EXPECT_EQ(hidden.find_first_of(" \"+&%"), std::string::npos) << hidden;
    // What the interpreter writes, it reads back as the same names (with
    // '\' for '/').
    std::optional<CopyLine> line = parse_batch_copy_line(*command);
    ASSERT_TRUE(line) << *command;
    std::vector<std::string> sources = c.sources;
    for (std::string& name : sources) std::replace(name.begin(), name.end(), '/', '\\');
    EXPECT_EQ(line->sources, sources);
    EXPECT_EQ(line->destination, hidden);
  }
  // Two lines for one destination name two hidden files.
  std::string refused;
  EXPECT_NE(interpreter.copy_command({"a.hdr", "b.img"}, "x.fit", refused),
            interpreter.copy_command({"a.hdr", "b.img"}, "x.fit", refused));
}

}  // namespace
