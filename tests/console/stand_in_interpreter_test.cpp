// The command interpreter's stand-in: the copy line, the copy itself and
// its failures, del, cls, and lines it does not know.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "console/command_interpreter.h"
#include "in_child.h"
#include "test_support.h"

namespace {

// The reply to a line the interpreter does not know. The same text answers a batch file that is
// absent or whose content is not a copy line.
const char* const BAD_COMMAND = "Bad command or file name\n";

// What one command line led to: the return value of run_command and the text the terminal received
// while it ran.
struct Outcome {
  bool succeeded = false;
  std::string output;
};

// Each call builds its own session, so two calls share nothing but the files in the current
// directory. Tests that run several lines in a row, such as del twice, depend on that.
Outcome run(std::string_view line, bool is_terminal = false) {
  ScriptedSession console("", is_terminal);
  Outcome outcome;
  outcome.succeeded = console.interpreter.run_command(line);
  outcome.output = console.terminal.output();
  return outcome;
}

// Writes the batch file into the current directory, then runs that file's name as the command
// line. Make a TempDir first. The batch file is still there afterwards, so directory listings have
// to count it.
Outcome run_batch(std::string_view content) {
  write_file(COPY_BATCH_FILE, content);
  return run(COPY_BATCH_FILE);
}

// The same, in a child that has a file-size limit or runs as nobody.
Outcome run_batch_in_child(std::string_view content, const ChildOptions& options) {
  // The parent writes the batch file, before the limit or the change of user applies. With a limit
  // of 0 the child could not write it itself.
  write_file(COPY_BATCH_FILE, content);
  // The child hands back a single string, so the flag travels as its first character: "0Can't
  // write out.fit\n" becomes false and "Can't write out.fit\n".
  ChildResult child = in_child(options, [] {
    Outcome o = run(COPY_BATCH_FILE);
    return std::string(o.succeeded ? "1" : "0") + o.output;
  });
  // An empty text has no flag, and substr(1) on it would throw. The substitute output equals none
  // of the texts the tests expect, so a lost child shows up as a failed comparison.
  if (!child.finished || child.text.empty()) return {false, "<child did not finish>"};
  return {child.text[0] == '1', child.text.substr(1)};
}

// Lists the current directory without descending into subdirectories. Names that begin with a dot
// are included, which the search for leftovers needs.
std::vector<std::string> directory_listing() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    names.push_back(entry.path().filename().string());
  }
  // directory_iterator promises no order, and the tests compare the result with lists written in
  // sorted order.
  std::sort(names.begin(), names.end());
  return names;
}

// ---- the copy line ---------------------------------------------------------

struct ParseCase {
  std::string content;
  // In the order of the line. Rows that expect a refusal leave this empty, and it is not compared
  // for them.
  std::vector<std::string> sources;
  std::string destination;  // empty: not a copy line
};

// Works on strings alone; no file has to exist. The separator is the last "/b " outside quotes,
// and what stands before it is then split at each '+' outside quotes.
TEST(ParseCopyLine, SourcesSplitAtPlusAndDestinationAfterTheLastSwitch) {
  // In "copy a+b/b c/b d" the last "/b " leaves "a+b/b c", which splits into "a" and "b/b c". One
  // line ending, "\n" or "\r\n", is dropped, but a second one refuses the line. The rows with a
  // NUL give their length, 12, because a plain literal would end at the NUL: "copy a/b c\0d" would
  // shrink to "copy a/b c", a valid copy line.
  const std::vector<ParseCase> cases = {
      {"copy a.hdr+b.img/b c.fit", {"a.hdr", "b.img"}, "c.fit"},
      {"copy a.hdr+b.hdx+c.tab/b d.fit", {"a.hdr", "b.hdx", "c.tab"}, "d.fit"},
      {"copy only.hdr/b out.fit", {"only.hdr"}, "out.fit"},
      {"copy x/b y/b z", {"x/b y"}, "z"},
      {"copy a+b/b c/b d", {"a", "b/b c"}, "d"},
      {"copy a:\\fits\\x.hdr+x.img/b c:\\out\\x.fit",
       {"a:\\fits\\x.hdr", "x.img"},
       "c:\\out\\x.fit"},
      {"copy sub/a.hdr+../b.img/b /tmp/x.fit", {"sub/a.hdr", "../b.img"}, "/tmp/x.fit"},
      {"copy with space.hdr+b/b out put.fit", {"with space.hdr", "b"}, "out put.fit"},
      // Between double quotes a name may hold '+' and blanks, "/b " too.
      {"copy \"a+b.hdr\"+\"a+b.img\"/b a.fit", {"a+b.hdr", "a+b.img"}, "a.fit"},
      {"copy h+\"x y+z\"+d/b \"o+p q.fit\"", {"h", "x y+z", "d"}, "o+p q.fit"},
      {"copy \"s/b t\"/b \"u/b v\"", {"s/b t"}, "u/b v"},
      {"copy \"a\"/b c\r\n", {"a"}, "c"},
      // A quote that does not enclose a whole name.
      {"copy \"a/b c", {}, ""},
      {"copy a\"b/b c", {}, ""},
      {"copy \"a\"b/b c", {}, ""},
      {"copy \"\"/b c", {}, ""},
      {"copy a/b \"\"", {}, ""},
      {"copy a/b \"c", {}, ""},
      {"copy a/b c\"", {}, ""},
      {"copy a/b\"c\"", {}, ""},
      // The line may end as a line does.
      {"copy a+b/b c\r\n", {"a", "b"}, "c"},
      {"copy a+b/b c\n", {"a", "b"}, "c"},
      // Not a copy line.
      {"", {}, ""},
      {"copy", {}, ""},
      {"copy ", {}, ""},
      {"copy a+b c", {}, ""},
      {"copy a+b/bc", {}, ""},
      {"copy a+b/b ", {}, ""},
      {"copy /b c", {}, ""},
      {"copy a++b/b c", {}, ""},
      {"copy +a/b c", {}, ""},
      {"copy a+/b c", {}, ""},
      {"COPY a/b c", {}, ""},
      {"xcopy a/b c", {}, ""},
      {" copy a/b c", {}, ""},
      {"del a/b c", {}, ""},
      {"copy a/b c\ncopy d/b e", {}, ""},
      {"copy a/b c\n\n", {}, ""},
      {"copy a\rb/b c", {}, ""},
      {std::string("copy a\0b/b c", 12), {}, ""},
      {std::string("copy a/b c\0d", 12), {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("\"" + c.content + "\"");
    std::optional<CopyLine> line = parse_copy_line(c.content);
    if (c.destination.empty()) {
      EXPECT_FALSE(line.has_value());
      continue;
    }
    // ASSERT leaves the test here, since the next lines dereference the optional. Rows after a
    // failing one are then not tried.
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(line->sources, c.sources);
    EXPECT_EQ(line->destination, c.destination);
  }
}

// ---- the copy --------------------------------------------------------------

struct CopyCase {
  const char* what;
  // One entry per source file, in the order in which they are joined.
  std::vector<std::string> contents;
};

TEST(StandInCopy, JoinsTheSourcesByteForByte) {
  // The explicit lengths keep the NULs inside the strings. The first literal is split before "end"
  // because a hex escape takes every hex digit that follows, so "\x1aend" would swallow the 'e'.
  // 0x1A is the DOS end-of-text mark, at which a copy in text mode would stop.
  const std::vector<CopyCase> cases = {
      {"two sources with NUL, CR LF and 0x1A",
       {std::string("hdr\0\r\n\x1a"
                    "end",
                    10),
        std::string("\x1a\r\n\0data\r", 9)}},
      {"three sources with NUL, CR LF and 0x1A",
       {header_of({"SIMPLE  =                    T", "END"}), pattern_bytes(5000, 1),
        std::string("\r\n\x1a\0", 4)}},
      {"an empty source among them", {"first", "", "third"}},
      {"sources larger than the stream's buffer",
       {pattern_bytes(300000, 2), pattern_bytes(200001, 3)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::string line = "copy ";
    std::string expected;
    // Builds the files, the line and the expected bytes together. Three contents give "copy
    // src0.part+src1.part+src2.part/b out.fit".
    for (size_t i = 0; i < c.contents.size(); ++i) {
      const std::string name = "src" + std::to_string(i) + ".part";
      write_file(name, c.contents[i]);
      // The '+' goes before every name but the first, because a leading '+' would make an empty
      // name and the line would be refused.
      line += (i ? "+" : "") + name;
      expected += c.contents[i];
    }
    line += "/b out.fit";
    Outcome outcome = run_batch(line);
    EXPECT_TRUE(outcome.succeeded);
    EXPECT_EQ(outcome.output, COPIED);
    // Compared with == inside EXPECT_TRUE so that a failure prints a size and not up to 500001
    // bytes of binary data.
    EXPECT_TRUE(read_file("out.fit") == expected) << read_file("out.fit").size() << " bytes";
    for (size_t i = 0; i < c.contents.size(); ++i) {
      EXPECT_TRUE(read_file("src" + std::to_string(i) + ".part") == c.contents[i])
          << "source unchanged";
    }
  }
}

// Each source is named twice, so it has to be read from its start again the second time. The
// result is 2 * (200000 + 150001) = 700002 bytes.
TEST(StandInCopy, TheSameSourceTwiceAndSourcesOnAnotherFileSystem) {
  TempDir dir;
  if (!std::filesystem::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm";
  // Where the kernel can't copy between the file systems the copy reads and
  // writes itself; both ways may meet in one line.
  const std::string elsewhere = "/dev/shm/fitsparts-stand-in-" + std::to_string(::getpid());
  const std::string local = pattern_bytes(200000, 4), remote = pattern_bytes(150001, 5);
  write_file("local.hdr", local);
  write_file(elsewhere, remote);
  Outcome outcome =
      run_batch("copy local.hdr+" + elsewhere + "+local.hdr+" + elsewhere + "/b out.fit");
  // The file lies outside the temporary directory, so it is removed by hand.
  std::filesystem::remove(elsewhere);
  EXPECT_TRUE(outcome.succeeded);
  EXPECT_EQ(outcome.output, COPIED);
  EXPECT_TRUE(read_file("out.fit") == local + remote + local + remote)
      << read_file("out.fit").size();
}

TEST(StandInCopy, ReplacesALongerExistingDestinationAndTakesBackslashPaths) {
  TempDir dir;
  std::filesystem::create_directories("in/deep");
  std::filesystem::create_directory("out");
  write_file("in/deep/a.hdr", "AAAA");
  write_file("in/b.img", "BB");
  // Far longer than the 6 bytes that replace it. If the old content were overwritten in place
  // without being cut off, thousands of 'o' would follow "AAAABB".
  write_file("out/x.fit", std::string(10000, 'o'));
  Outcome outcome = run_batch("copy in\\deep\\a.hdr+in\\b.img/b out\\x.fit");
  EXPECT_TRUE(outcome.succeeded);
  EXPECT_EQ(outcome.output, COPIED);
  EXPECT_EQ(read_file("out/x.fit"), "AAAABB");
}

TEST(StandInCopy, AMissingOrUnreadableSourceStopsBeforeTheDestination) {
  struct Case {
    const char* what;
    std::string line;
    std::string output;
    // Root may read a file whatever its mode, so a row that depends on permissions has to run as
    // another user.
    bool as_nobody;
  };
  const std::vector<Case> cases = {
      {"first source missing", "copy nothere.hdr+b.img/b out.fit", "Can't open nothere.hdr\n",
       false},
      {"last of three missing", "copy a.hdr+b.img+gone.tab/b out.fit", "Can't open gone.tab\n",
       false},
      {"a source that is a directory", "copy a.hdr+adir/b out.fit", "Can't open adir\n", false},
      {"a source shown as typed", "copy a.hdr+no\\such.img/b out.fit", "Can't open no\\such.img\n",
       false},
      {"a source nobody may read", "copy a.hdr+secret.img/b out.fit", "Can't open secret.img\n",
       true},
  };
  bool skipped = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Only this row is passed over. The skip is reported after the loop, because GTEST_SKIP
    // returns from the test and would drop the rows still to come.
    if (c.as_nobody && !can_run_as_nobody()) {
      skipped = true;
      continue;
    }
    // Each pass gets a fresh directory, so the run without an out.fit can't affect the run with
    // one.
    for (bool existed : {false, true}) {
      TempDir dir;
      write_file("a.hdr", "A");
      write_file("b.img", "B");
      write_file("secret.img", "S");
      ::chmod("secret.img", 0);
      // On Linux a directory can be opened for reading and fails only when it is read, so a
      // successful open alone does not prove a usable source.
      std::filesystem::create_directory("adir");
      if (existed) write_file("out.fit", "earlier output");
      Outcome outcome =
          c.as_nobody ? run_batch_in_child(c.line, {.as_nobody = true}) : run_batch(c.line);
      EXPECT_FALSE(outcome.succeeded);
      EXPECT_EQ(outcome.output, c.output);
      if (existed) {
        EXPECT_EQ(read_file("out.fit"), "earlier output") << "nothing was opened for writing";
      } else {
        EXPECT_FALSE(file_exists("out.fit"));
      }
    }
  }
  if (skipped) GTEST_SKIP() << NEEDS_ROOT;
}

// Whatever stops the destination from being written, the message repeats its name as typed, and
// the directory has the same entries as before.
TEST(StandInCopy, AnUnwritableDestinationLeavesNothingBehind) {
  struct Case {
    const char* what;
    std::string destination;
    // Set for the rows that rest on modes 0555 and 0444, which would not hold root back.
    bool as_nobody;
  };
  const std::vector<Case> cases = {
      {"missing directory", "nodir/out.fit", false},
      {"missing directory, as typed", "nodir\\out.fit", false},
      {"a directory", "adir", false},
      {"read-only directory", "locked/out.fit", true},
      {"read-only existing file", "ro.fit", true},
  };
  bool skipped = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.as_nobody && !can_run_as_nobody()) {
      skipped = true;
      continue;
    }
    TempDir dir;
    write_file("a.hdr", "A");
    write_file("b.img", "B");
    std::filesystem::create_directory("adir");
    std::filesystem::create_directory("locked");
    ::chmod("locked", 0555);
    write_file("ro.fit", "keep");
    ::chmod("ro.fit", 0444);
    const std::string line = "copy a.hdr+b.img/b " + c.destination;
    // Written before the listing is taken so that "before" already contains the batch file.
    // run_batch writes the same content again, which adds no name.
    write_file(COPY_BATCH_FILE, line);
    const auto before = directory_listing();
    Outcome outcome = c.as_nobody ? run_batch_in_child(line, {.as_nobody = true}) : run_batch(line);
    EXPECT_FALSE(outcome.succeeded);
    EXPECT_EQ(outcome.output, "Can't write " + c.destination + "\n");
    EXPECT_EQ(directory_listing(), before);
    // directory_listing does not look into subdirectories, so a file left in "locked" has to be
    // looked for separately.
    EXPECT_TRUE(std::filesystem::is_empty("locked"));
    EXPECT_EQ(read_file("ro.fit"), "keep");
    EXPECT_EQ(read_file("a.hdr") + read_file("b.img"), "AB");
  }
  if (skipped) GTEST_SKIP() << NEEDS_ROOT;
}

// Opening such a destination for writing could empty a source before it is read. Comparing names
// is not enough to notice it: the rows reach the same file through "..", backslashes, a hard link
// and a symbolic link.
TEST(StandInCopy, ADestinationThatIsASourceIsRefused) {
  struct Case {
    const char* what;
    std::string line;
    // Kept apart from the line because the message must show this spelling, not the name of the
    // source it leads to.
    std::string destination;
  };
  const std::vector<Case> cases = {
      {"the same name", "copy a.hdr+b.img/b a.hdr", "a.hdr"},
      {"the last source", "copy a.hdr+b.img/b b.img", "b.img"},
      {"another spelling", "copy a.hdr+b.img/b ./sub/../b.img", "./sub/../b.img"},
      {"backslashes", "copy sub/c.tab+a.hdr/b sub\\c.tab", "sub\\c.tab"},
      {"a hard link", "copy a.hdr+b.img/b hard.hdr", "hard.hdr"},
      {"a symbolic link", "copy a.hdr+b.img/b soft.img", "soft.img"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::filesystem::create_directory("sub");
    // The length 9 counts "header", the NUL, CR and LF; without it the string would end after
    // "header".
    const std::string a = std::string("header\0\r\n", 9), b = pattern_bytes(1000), t = "table";
    write_file("a.hdr", a);
    write_file("b.img", b);
    write_file("sub/c.tab", t);
    // Both links need their place after the writes: a hard link can be made only to an existing
    // file. hard.hdr then is the same file as a.hdr, while soft.img merely points to b.img.
    std::filesystem::create_hard_link("a.hdr", "hard.hdr");
    std::filesystem::create_symlink("b.img", "soft.img");
    Outcome outcome = run_batch(c.line);
    EXPECT_FALSE(outcome.succeeded);
    EXPECT_EQ(outcome.output, "Can't write " + c.destination + "\n");
    EXPECT_EQ(read_file("a.hdr"), a);
    EXPECT_TRUE(read_file("b.img") == b);
    EXPECT_EQ(read_file("sub/c.tab"), t);
    // Had the link been replaced by a regular file, b.img would still be intact, so the check of
    // its bytes would not show it.
    EXPECT_TRUE(std::filesystem::is_symlink("soft.img"));
  }
}

// The copy breaks off after it has begun to write, unlike the cases where the destination can't be
// opened. It must still end as if nothing had been written.
TEST(StandInCopy, AFileSizeLimitGivesCantWriteAndNoDestination) {
  struct Case {
    const char* what;
    // In bytes, against two sources of 5000 each. 6000 lets the first through and stops 1000 bytes
    // into the second, 100 stops within the first, and 0 allows not a single byte.
    long limit;
    bool existed;
    bool source_elsewhere;  // on another file system, where the kernel may not copy
  };
  const std::vector<Case> cases = {
      {"limit inside the second source", 6000, false, false},
      {"limit inside the first source", 100, false, false},
      {"limit of nothing", 0, false, false},
      {"an earlier destination is not left half-written", 6000, true, false},
      {"source on another file system", 6000, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::string elsewhere;
    if (c.source_elsewhere) {
      if (!std::filesystem::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm";
      elsewhere = "/dev/shm/fitsparts-stand-in-" + std::to_string(::getpid());
    }
    // The first source is either a local file or the one under /dev/shm; the second is local in
    // every row.
    const std::string first = elsewhere.empty() ? "a.hdr" : elsewhere;
    write_file(first, pattern_bytes(5000, 1));
    write_file("b.img", pattern_bytes(5000, 2));
    if (c.existed) write_file("out.fit", "old");
    // Only the child is limited. The parent has already written the sources, each of which is
    // larger than some of the limits.
    Outcome outcome =
        run_batch_in_child("copy " + first + "+b.img/b out.fit", {.file_size_limit = c.limit});
    if (!elsewhere.empty()) std::filesystem::remove(elsewhere);
    EXPECT_FALSE(outcome.succeeded);
    EXPECT_EQ(outcome.output, "Can't write out.fit\n");
    // An existing destination keeps its bytes; nothing is made beside it.
    EXPECT_EQ(file_exists("out.fit"), c.existed);
    if (c.existed) {
      EXPECT_EQ(read_file("out.fit"), "old");
    }
    // The listing includes dot files, so a partly written file under such a name would be seen
    // here.
    for (const std::string& name : directory_listing()) {
      EXPECT_FALSE(name.starts_with(".fitsparts-")) << "left behind: " << name;
    }
  }
}

// The counterpart of the test before: reaching the limit exactly must not be taken for exceeding
// it.
TEST(StandInCopy, AFileSizeLimitJustLargeEnoughIsNoFailure) {
  struct Case {
    const char* what;
    std::vector<std::string> contents;
    bool first_elsewhere;  // on another file system, where the kernel may not copy
  };
  // The contents add up to 10000 bytes in each row, which is the limit. In the second row the
  // first source uses it all, so the empty one must pass as having nothing to write and not be
  // reported as a failed write.
  const std::vector<Case> cases = {
      {"two sources filling the limit", {pattern_bytes(5000, 1), pattern_bytes(5000, 2)}, false},
      {"an empty source after the limit is reached", {pattern_bytes(10000, 1), ""}, false},
      {"first source on another file system",
       {pattern_bytes(5000, 1), pattern_bytes(5000, 2)},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::vector<std::string> names;
    std::string line = "copy ";
    for (size_t i = 0; i < c.contents.size(); ++i) {
      std::string name = "src" + std::to_string(i);
      if (i == 0 && c.first_elsewhere) {
        if (!std::filesystem::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm";
        name = "/dev/shm/fitsparts-stand-in-" + std::to_string(::getpid());
      }
      write_file(name, c.contents[i]);
      names.push_back(name);
      line += (i ? "+" : "") + name;
    }
    Outcome outcome = run_batch_in_child(line + "/b out.fit", {.file_size_limit = 10000});
    // When first_elsewhere is set, the first name is the path under /dev/shm.
    if (c.first_elsewhere) std::filesystem::remove(names.front());
    EXPECT_TRUE(outcome.succeeded);
    EXPECT_EQ(outcome.output, COPIED);
    std::string expected;
    for (const auto& content : c.contents) expected += content;
    EXPECT_TRUE(read_file("out.fit") == expected);
  }
}

// Would fail if a line were passed to a shell, which would run, redirect or expand parts of these
// names. Names with a blank go in without quotes here, which the copy line permits.
TEST(StandInCopy, ShellMetacharactersAreJustPartsOfNames) {
  const std::vector<std::string> names = {
      "$(touch pwned)",
      "`touch pwned`",
      "a;touch pwned",
      "a|touch pwned",
      "a&touch pwned",
      "a>pwned",
      "a<b",
      "it's",
      "*",
      "?",
      "~",
      "a b",
      "$HOME",
      "!!",
  };
  for (size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    TempDir dir;
    // Pairs each name with the next one, and the last with the first: for i = 13 of 14 names, 14 %
    // 14 gives 0. Each name thus serves once as first and once as second source.
    const std::string other = names[(i + 1) % names.size()];
    write_file(names[i], "first\r\n");
    write_file(other, std::string("\x1asecond", 7));
    const std::string destination = names[i] + ".fit";
    Outcome outcome = run_batch("copy " + names[i] + "+" + other + "/b " + destination);
    EXPECT_TRUE(outcome.succeeded);
    EXPECT_EQ(outcome.output, COPIED);
    EXPECT_EQ(read_file(destination), std::string("first\r\n\x1asecond", 14));
    // The file that the embedded touch commands and the "a>pwned" redirection would create.
    EXPECT_FALSE(file_exists("pwned"));
    EXPECT_EQ(directory_listing().size(), 4u) << "two sources, the batch file and the destination";
  }
}

// Names with '+' or blanks, as the joins write them into the line (between
// double quotes), are copied byte for byte; other names stay bare.
TEST(StandInCopy, QuotedNamesWithPlusAndBlanksAreCopiedByteForByte) {
  // Each row holds the first source, the second source and the destination.
  const std::vector<std::vector<std::string>> cases = {
      {"a+b.hdr", "a+b.img", "a+b.fit"},
      {"with blank.hdr", "two  blanks.img", "out put.fit"},
      {"tab\there.hdr", "plain.img", "plain.fit"},
      {" lead.hdr", "trail .img", "+.fit"},
  };
  for (const auto& names : cases) {
    SCOPED_TRACE(names[0]);
    TempDir dir;
    write_file(names[0], std::string("hdr\0\r\n", 6));
    write_file(names[1], std::string("\x1a+data", 6));
    // The first row gives copy "a+b.hdr"+"a+b.img"/b "a+b.fit". Without the quotes the parser
    // would split it into four sources: a, b.hdr, a and b.img.
    const std::string line = "copy " + batch_line_name(names[0]) + "+" + batch_line_name(names[1]) +
                             "/b " + batch_line_name(names[2]);
    Outcome outcome = run_batch(line);
    EXPECT_TRUE(outcome.succeeded) << line;
    EXPECT_EQ(outcome.output, COPIED);
    EXPECT_EQ(read_file(names[2]), std::string("hdr\0\r\n\x1a+data", 12));
  }
  // Checks the quoting by itself: a colon, backslash or dot does not call for quotes, while '+' or
  // a blank does.
  EXPECT_EQ(batch_line_name("plain.hdr"), "plain.hdr");
  EXPECT_EQ(batch_line_name("a:\\dir\\x.hdr"), "a:\\dir\\x.hdr");
  EXPECT_EQ(batch_line_name("a+b"), "\"a+b\"");
  EXPECT_EQ(batch_line_name("a b"), "\"a b\"");
}

// The content has to be one copy line as a whole. A second line spoils the first too: "copy
// a.hdr/b out.fit\ndel a.hdr" neither copies nor deletes.
TEST(StandInCopy, ContentThatIsNotACopyLineDoesNothing) {
  const std::vector<std::string> contents = {
      "",
      "del a.hdr",
      "copy a.hdr b.img",
      "copy a.hdr+b.img/b ",
      "COPY a.hdr/b out.fit",
      "copy a.hdr/b out.fit\ndel a.hdr",
      "echo hello > out.fit",
  };
  for (const auto& content : contents) {
    SCOPED_TRACE("\"" + content + "\"");
    TempDir dir;
    write_file("a.hdr", "A");
    write_file("b.img", "B");
    Outcome outcome = run_batch(content);
    EXPECT_FALSE(outcome.succeeded);
    EXPECT_EQ(outcome.output, BAD_COMMAND);
    // The batch file stays, and the absence of out.fit shows that no row was carried out even in
    // part.
    EXPECT_EQ(directory_listing(), (std::vector<std::string>{"a.hdr", "b.img", COPY_BATCH_FILE}));
    EXPECT_EQ(read_file("a.hdr"), "A");
  }
}

TEST(StandInCopy, NoBatchFileIsABadCommand) {
  TempDir dir;
  // Calls run directly, since run_batch would create the very file that has to be absent.
  Outcome outcome = run(COPY_BATCH_FILE);
  EXPECT_FALSE(outcome.succeeded);
  EXPECT_EQ(outcome.output, BAD_COMMAND);
  EXPECT_TRUE(directory_listing().empty());
}

// ---- the other command lines ---------------------------------------------

TEST(StandInCommands, DelRemovesTheBatchFileOnly) {
  TempDir dir;
  write_file(COPY_BATCH_FILE, "copy a/b b");
  write_file("other.txt", "stays");
  // The name is spelled out here, while the checks use COPY_BATCH_FILE, so the test also fails if
  // the constant and the accepted command drift apart.
  Outcome outcome = run("del copycmnd.bat");
  EXPECT_TRUE(outcome.succeeded);
  EXPECT_EQ(outcome.output, "");
  EXPECT_FALSE(file_exists(COPY_BATCH_FILE));
  EXPECT_EQ(read_file("other.txt"), "stays");

  // The first del has removed the file, and a delete that finds nothing counts as a failure. The
  // text it prints is not checked.
  Outcome again = run("del copycmnd.bat");
  EXPECT_FALSE(again.succeeded) << "there was nothing to delete";
}

TEST(StandInCommands, ClsClearsOnlyATerminal) {
  TempDir dir;
  // The expected sequences move the cursor to the top left corner and then erase the screen. On a
  // pipe they would be stray bytes in the output, so there cls succeeds and writes nothing.
  Outcome on_terminal = run("cls", true);
  EXPECT_TRUE(on_terminal.succeeded);
  EXPECT_EQ(on_terminal.output, "\x1b[H\x1b[2J");
  Outcome on_pipe = run("cls", false);
  EXPECT_TRUE(on_pipe.succeeded);
  EXPECT_EQ(on_pipe.output, "");
}

TEST(StandInCommands, AnyOtherLineIsABadCommand) {
  // A command must match exactly: other case, an added blank or another file name makes it
  // unknown. A copy line is refused here as well, because it is accepted only as the content of
  // the batch file.
  const std::vector<std::string> lines = {
      "",
      "dir",
      "CLS",
      "cls ",
      " cls",
      "del",
      "del other.txt",
      "del *.*",
      "DEL copycmnd.bat",
      "copycmnd.bat ",
      "copycmnd",
      "copy other.txt+other.txt/b x",
      "command.com /c dir",
      "touch pwned",
      "cls; touch pwned",
  };
  for (const auto& line : lines) {
    SCOPED_TRACE("\"" + line + "\"");
    TempDir dir;
    write_file("other.txt", "stays");
    // A valid copy line, so that a near miss such as "copycmnd" taken for the batch file would
    // give itself away by creating copied.txt.
    write_file(COPY_BATCH_FILE, "copy other.txt/b copied.txt");
    // Both passes can use the same directory because a refused line changes nothing; the listing
    // after the loop checks that for both at once.
    for (bool is_terminal : {false, true}) {
      Outcome outcome = run(line, is_terminal);
      EXPECT_FALSE(outcome.succeeded);
      EXPECT_EQ(outcome.output, BAD_COMMAND);
    }
    EXPECT_EQ(directory_listing(), (std::vector<std::string>{COPY_BATCH_FILE, "other.txt"}));
  }
}

}  // namespace
