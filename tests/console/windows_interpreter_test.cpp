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
      // Every source binary, the destination after the sources' blank.
      {"copy /b a.hdr+a.img a.fit", true, {"a.hdr", "a.img"}, "a.fit"},
      {"copy /b \"my file.hdr\"+\"x/b y\"+%%1.dat \"o x.fit\"",
       true,
       {"my file.hdr", "x/b y", "%1.dat"},
       "o x.fit"},
      {"copy /b a b c", false, {}, ""},
      {"copy /b a+b", false, {}, ""},
      {"copy /b a+ b", false, {}, ""},
      // Lines after the first append to its destination.
      {"copy /b a+b h\r\ncopy /b h+c+d h\r\ncopy /b h+e h", true, {"a", "b", "c", "d", "e"}, "h"},
      {"copy a+b/b \"o h\"\r\ncopy /b \"o h\"+c \"o h\"", true, {"a", "b", "c"}, "o h"},
      {"copy /b a+b h\r\ncopy /b h+c g", false, {}, ""},
      {"copy /b a+b h\r\ncopy /b c+d h", false, {}, ""},
      {"copy /b a+b h\r\ncopy h+c/b h", false, {}, ""},
      {"copy /b a+b h\r\ncopy /b h h", false, {}, ""},
      {"copy /b a+b h\r\n", false, {}, ""},
      {"copy /b a+b h\ncopy /b h+c h", false, {}, ""},
      {"copy /b a+b h\r\n\r\ncopy /b h+c h", false, {}, ""},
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
    std::optional<std::string> command = interpreter.copy_command(
        c.sources, c.destination, SourceReading::text_before_switch, refused);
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
  EXPECT_NE(interpreter.copy_command({"a.hdr", "b.img"}, "x.fit", SourceReading::text_before_switch,
                                     refused),
            interpreter.copy_command({"a.hdr", "b.img"}, "x.fit", SourceReading::text_before_switch,
                                     refused));
}

}  // namespace

namespace {

std::vector<std::string> lines_of(const std::string& batch) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    const size_t end = batch.find("\r\n", start);
    lines.push_back(batch.substr(start, end == std::string::npos ? end : end - start));
    if (end == std::string::npos) return lines;
    start = end + 2;
  }
}

std::vector<std::string> numbered(const std::string& stem, size_t count, const std::string& end) {
  std::vector<std::string> names;
  for (size_t i = 0; i < count; ++i) names.push_back(stem + std::to_string(i) + end);
  return names;
}

// A join of more names than the interpreter's line holds: lines no longer
// than it reads, each as full as it can be, each after the first appending
// to the hidden file; read back, the whole names every source in order.
TEST(WindowsCopyCommand, ManyNamesGoIntoLinesTheInterpreterReadsWhole) {
  struct Case {
    const char* what;
    std::vector<std::string> sources;
    std::string destination;
  };
  const std::vector<Case> cases = {
      {"a manifest of 3,000 pieces", numbered("p/x.", 3000, ".dat"), "x.fit"},
      {"long names, quoted and with '%'", numbered(std::string(180, 'n') + " 100% ", 200, ".hdr"),
       "out dir\\x.fit"},
      {"short names, many to a line", numbered("", 2000, ""), "y.fit"},
  };
  ScriptedSession console;
  WindowsInterpreter interpreter(console.front);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string refused;
    std::optional<std::string> batch =
        interpreter.copy_command(c.sources, c.destination, SourceReading::binary, refused);
    ASSERT_TRUE(batch) << refused;
    const std::vector<std::string> lines = lines_of(*batch);
    ASSERT_GT(lines.size(), 1u);
    std::optional<CopyLine> whole = parse_batch_copy_line(*batch);
    ASSERT_TRUE(whole);
    std::vector<std::string> sources = c.sources;
    for (std::string& name : sources) std::replace(name.begin(), name.end(), '/', '\\');
    EXPECT_EQ(whole->sources, sources);
    EXPECT_TRUE(whole->destination.find(".fitsparts-") != std::string::npos);
    size_t next = 0;  // the first source of the next line
    for (size_t i = 0; i < lines.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_LE(lines[i].size(), MAX_BATCH_LINE);
      std::optional<CopyLine> one = parse_batch_copy_line(lines[i]);
      ASSERT_TRUE(one) << lines[i];
      ASSERT_TRUE(lines[i].starts_with("copy /b "));
      EXPECT_EQ(one->destination, whole->destination);
      const size_t appended = i == 0 ? 0 : 1;
      if (i > 0) {
        EXPECT_EQ(one->sources.front(), whole->destination);
      }
      next += one->sources.size() - appended;
      // The next source did not fit: written as it is, plus its '+'.
      if (i + 1 < lines.size() && c.sources[next].find_first_of(" %") == std::string::npos) {
        EXPECT_GT(lines[i].size() + 1 + c.sources[next].size(), MAX_BATCH_LINE);
      }
    }
    EXPECT_EQ(next, c.sources.size());
  }
}

// Where no line can hold the names, nothing is written, and the name is
// refused with a reason: the menu's form is one line, and a name too long
// for any line is too long.
TEST(WindowsCopyCommand, WhatNoLineHoldsIsRefused) {
  struct Case {
    const char* what;
    std::vector<std::string> sources;
    std::string destination;
    SourceReading reading;
    std::string refused;
  };
  const std::string huge(MAX_BATCH_LINE, 'h');
  const std::string half_x(MAX_BATCH_LINE / 2, 'x');
  const std::string half_y(MAX_BATCH_LINE / 2, 'y');
  const std::vector<Case> cases = {
      {"the menu's form, names one line can't hold",
       {"a.hdr", half_x, half_y},
       "x.fit",
       SourceReading::text_before_switch,
       half_y},
      {"one name too long for a line",
       {"a.hdr", huge, "b.dat"},
       "x.fit",
       SourceReading::binary,
       huge},
      {"the first name too long", {huge, "a.hdr"}, "x.fit", SourceReading::binary, huge},
      {"an output directory too long for a line",
       {"a.hdr"},
       std::string(MAX_BATCH_LINE / 2, 'd') + "\\x.fit",
       SourceReading::binary,
       std::string(MAX_BATCH_LINE / 2, 'd') + "\\x.fit"},
  };
  ScriptedSession console;
  WindowsInterpreter interpreter(console.front);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string refused;
    EXPECT_FALSE(interpreter.copy_command(c.sources, c.destination, c.reading, refused));
    EXPECT_EQ(refused, c.refused);
    EXPECT_NE(interpreter.why_refused(refused).find("at most"), std::string_view::npos)
        << interpreter.why_refused(refused);
  }
}

}  // namespace
