// Names in any language on Windows: kept as UTF-8, given to the system as
// UTF-16, and written in a code page only where it holds them exactly.
#include "files/windows_unicode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/windows_console.h"
#include "files/output_name.h"
#include "files/stream.h"
#include "test_support.h"

namespace {

// Latin-1 letters, Greek, CJK and a character beyond the first plane.
const char* const LATIN = "\xC3\xA9t\xC3\xA9";       // "été"
const char* const THETA = "\xCE\x98";                // Θ, which code page 437 holds
const char* const LAMBDA = "\xCE\xBB";               // λ, which it does not
const char* const CJK = "\xE8\xA6\xB3\xE6\xB8\xAC";  // 観測
const char* const EMOJI = "\xF0\x9F\x94\xAD";        // a telescope
const char* const A_MACRON = "\xC4\x81";             // ā: 437 holds only its nearest fit

TEST(WindowsUnicode, NamesGoBothWaysUnchanged) {
  for (const char* name : {LATIN, THETA, LAMBDA, CJK, EMOJI, "plain.fit"}) {
    EXPECT_EQ(narrow(widen(name)), name);
  }
  EXPECT_EQ(widen(EMOJI).size(), 2u);  // two halves of UTF-16
}

TEST(WindowsUnicode, ACodePageHoldsANameExactlyOrNotAtAll) {
  struct Case {
    UINT code_page;
    const char* name;
    bool held;
    const char* bytes;
  };
  const std::vector<Case> cases = {
      {437, LATIN, true, "\x82t\x82"}, {437, THETA, true, "\xE9"},
      {437, LAMBDA, false, ""},        {437, CJK, false, ""},
      {437, EMOJI, false, ""},         {437, A_MACRON, false, ""},
      {1253, LAMBDA, true, "\xEB"},    {932, CJK, true, "\x8A\xCF\x91\xAA"},
      {CP_UTF8, EMOJI, true, EMOJI},   {437, "a&b %x.fit", true, "a&b %x.fit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.code_page) + " " + c.name);
    std::string bytes;
    ASSERT_EQ(to_code_page_exactly(c.name, c.code_page, bytes), c.held);
    if (!c.held) continue;
    EXPECT_EQ(bytes, c.bytes);
    EXPECT_EQ(from_code_page(bytes, c.code_page), c.name);
  }
  // What is only shown takes the nearest the code page has.
  EXPECT_EQ(to_code_page(LAMBDA, 437).size(), 1u);
}

TEST(WindowsUnicode, ABlockEndsOnAWholeCharacter) {
  struct Case {
    UINT code_page;
    std::string bytes;
    size_t whole;
  };
  const std::vector<Case> cases = {
      {CP_UTF8, "ab", 2},
      {CP_UTF8, std::string("a") + "\xC3", 1},
      {CP_UTF8, std::string("a") + "\xC3\xA9", 3},
      {CP_UTF8, std::string("a") + "\xF0\x9F\x94", 1},
      {CP_UTF8, std::string("a") + EMOJI, 5},
      {932, "a\x8A", 1},
      {932, "a\x8A\xCF", 3},
      {437, "a\x82", 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(whole_characters(c.bytes, c.code_page), c.whole) << c.code_page << " " << c.bytes;
  }
}

// A file by a name outside every ANSI code page is made, read, and put in
// place under exactly that name.
TEST(WindowsUnicode, FilesOfEveryLanguage) {
  TempDir dir;
  for (const char* stem : {LATIN, THETA, CJK, EMOJI}) {
    const std::string name = std::string(stem) + ".fit";
    SCOPED_TRACE(name);
    for (int round = 0; round < 2; ++round) {  // made, then replaced
      Stream out;
      ASSERT_TRUE(out.open(name, StreamMode::write_binary)) << out.open_error();
      ASSERT_TRUE(out.write(name.data(), name.size()));
      ASSERT_TRUE(out.close());
    }
    EXPECT_NE(::GetFileAttributesW(widen(name).c_str()), INVALID_FILE_ATTRIBUTES);
    Stream in;
    ASSERT_TRUE(in.open(name, StreamMode::read_binary));
    char buffer[64];
    EXPECT_EQ(std::string(buffer, in.read(buffer, sizeof buffer)), name);
    EXPECT_TRUE(in.same_file_as(".\\" + name));
  }
  // Nothing else was made: no name fell back to another spelling.
  WIN32_FIND_DATAW found;
  HANDLE search = ::FindFirstFileW(L"*", &found);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  int files = 0;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) ++files;
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  EXPECT_EQ(files, 4);
}

TEST(WindowsHostJoin, DrivesStayRelativeAndSeparatorsDoNotMix) {
  struct Case {
    const char* directory;
    const char* path;
  };
  const std::vector<Case> cases = {
      {"C:", "C:x.fit"},     {"C:sub", "C:sub\\x.fit"}, {"C:\\", "C:\\x.fit"},
      {"out", "out\\x.fit"}, {"o\\", "o\\x.fit"},       {"a\\b", "a\\b\\x.fit"},
      {"a/b", "a/b/x.fit"},  {"a/", "a/x.fit"},         {"\\\\srv\\share", "\\\\srv\\share\\x.fit"},
  };
  for (const Case& c : cases) EXPECT_EQ(host_join(c.directory, "x.fit"), c.path) << c.directory;
}

// The batch line is in the code page the interpreter reads it in; a name it
// can't hold exactly is refused, with a reason.
TEST(WindowsCopyCommand, TheBatchLineIsInTheInterpretersCodePage) {
  if (console_input_code_page() != 437) {
    GTEST_SKIP() << "the cases are for code page 437, wine's for an English locale";
  }
  ScriptedSession console;
  WindowsInterpreter interpreter(console.front);
  std::string refused;
  const std::string latin = std::string(LATIN) + ".hdr";
  std::optional<std::string> line = interpreter.copy_command(
      {latin, std::string(THETA) + ".img"}, "x.fit", SourceReading::text_before_switch, refused);
  ASSERT_TRUE(line);
  EXPECT_TRUE(line->starts_with("copy \x82t\x82.hdr+\xE9.img/b .fitsparts-")) << *line;
  // The output's own name is never in the line: any name is a name there.
  EXPECT_TRUE(interpreter.copy_command({latin}, std::string(CJK) + ".fit",
                                       SourceReading::text_before_switch, refused));
  for (const char* stem : {LAMBDA, CJK, EMOJI, A_MACRON}) {
    const std::string name = std::string(stem) + ".hdr";
    refused.clear();
    EXPECT_FALSE(interpreter.copy_command({latin, name}, "x.fit", SourceReading::text_before_switch,
                                          refused))
        << name;
    EXPECT_EQ(refused, name);
    EXPECT_FALSE(interpreter.why_refused(name).empty());
    // Nor can the hidden file lie in a directory of such a name.
    EXPECT_FALSE(interpreter.copy_command({latin}, std::string(stem) + "\\x.fit",
                                          SourceReading::text_before_switch, refused));
  }
}

}  // namespace
