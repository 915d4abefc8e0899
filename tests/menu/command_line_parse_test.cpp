// The reading of the arguments, in process: what each argument list asks
// for, or what is wrong with it. What the program then does with it is in
// command_line_test.cpp, through the real program.
#include "menu/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "menu/operation_table.h"

namespace {

using Action = CommandLine::Action;

// Rows fill this struct by position, so a new member belongs at the end: put in earlier, it would
// shift the values of existing rows. The last two values of a row are force, then verbose.
struct ParseCase {
  const char* what;
  std::vector<std::string> args;
  Action action;
  // Stays null for the help and version rows. The loop leaves those rows before EXPECT_STREQ looks
  // at it.
  const char* operation = nullptr;  // its name, for Action::run
  std::vector<std::string> files = {};
  // Empty when the row expects no directory to have been given.
  std::string directory = {};
  // A row that leaves the flags out still tests them: the loop compares them with these defaults,
  // so a flag set without its option fails the row.
  bool force = false;
  bool verbose = false;
};

TEST(CommandLineParse, EachArgumentListGivesItsRequest) {
  // The argument lists start at the first argument, without the program's name. A -d takes the
  // rest of its cluster if there is any, else the next argument: "-vdout" gives verbose and "out",
  // while "-fvd" followed by "out" gives force, verbose and the same directory.
  const std::vector<ParseCase> cases = {
      {"an operation by name", {"hdr", "x.fit"}, Action::run, "hdr", {"x.fit"}},
      {"an operation by its menu number", {"1", "x.fit"}, Action::run, "hdr", {"x.fit"}},
      {"the last menu number", {"11", "a.txt"}, Action::run, "txt2hdr", {"a.txt"}},
      {"several inputs, in order",
       {"img", "b.fit", "a.fit", "b.fit"},
       Action::run,
       "img",
       {"b.fit", "a.fit", "b.fit"}},
      {"a join takes its pieces in order",
       {"join-tab", "h", "x", "t"},
       Action::run,
       "join-tab",
       {"h", "x", "t"}},
      {"options before the operation",
       {"-v", "-d", "out", "hdr", "x.fit"},
       Action::run,
       "hdr",
       {"x.fit"},
       "out",
       false,
       true},
      {"options after the files", {"hdr", "x.fit", "-f"}, Action::run, "hdr", {"x.fit"}, "", true},
      {"a cluster whose -d takes the next argument",
       {"hdr", "-fvd", "out", "x.fit"},
       Action::run,
       "hdr",
       {"x.fit"},
       "out",
       true,
       true},
      {"-d joined to its directory",
       {"img", "-dout/", "x.fit"},
       Action::run,
       "img",
       {"x.fit"},
       "out/"},
      {"a cluster ending in -d and its directory",
       {"img", "-vdout", "x.fit"},
       Action::run,
       "img",
       {"x.fit"},
       "out",
       false,
       true},
      {"--dir=DIR", {"img", "--dir=out", "x.fit"}, Action::run, "img", {"x.fit"}, "out"},
      {"--dir DIR", {"img", "--dir", "out", "x.fit"}, Action::run, "img", {"x.fit"}, "out"},
      {"the long flags",
       {"hdr", "--force", "--verbose", "x.fit"},
       Action::run,
       "hdr",
       {"x.fit"},
       "",
       true,
       true},
      {"the last directory given counts",
       {"hdr", "-d", "a", "--dir=b", "x.fit"},
       Action::run,
       "hdr",
       {"x.fit"},
       "b"},
      {"-- makes every later argument a file",
       {"hdr", "--", "-x.fit", "--force"},
       Action::run,
       "hdr",
       {"-x.fit", "--force"}},
      {"a lone - is a file, standard input", {"hdr", "-o", "h", "-"}, Action::run, "hdr", {"-"}},
      {"a directory that looks like an option",
       {"hdr", "-d", "-v", "x.fit"},
       Action::run,
       "hdr",
       {"x.fit"},
       "-v"},
      {"--help", {"--help"}, Action::help},
      {"-h", {"-h"}, Action::help},
      {"-h anywhere", {"hdr", "x.fit", "-h"}, Action::help},
      {"-h in a cluster", {"-vh"}, Action::help},
      {"--help before an unknown option", {"--help", "--bogus"}, Action::help},
      {"--version", {"--version"}, Action::version},
      {"a join of three pieces", {"join", "a", "b", "c"}, Action::run, "join", {"a", "b", "c"}},
      {"a join of a manifest", {"join", "d/x.parts"}, Action::run, "join", {"d/x.parts"}},
      {"the HDU operations",
       {"list", "x.fits", "y.fits[2]"},
       Action::run,
       "list",
       {"x.fits", "y.fits[2]"}},
      {"an HDU for every file", {"img", "-eSCI,2", "x.fits"}, Action::run, "img", {"x.fits"}},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.what);
    const CommandLine line = parse_command_line(c.args);
    // An ASSERT leaves the whole test, so the rows after a failed one are not tried. The parser's
    // own message is printed to show why a good list was refused.
    ASSERT_EQ(line.action, c.action) << line.error;
    // Help and version rows name no operation or files, so nothing more is compared for them.
    if (c.action != Action::run) continue;
    ASSERT_NE(line.operation, nullptr);
    // Compares the text of the names, not the pointers. The row {"1", "x.fit"} expects "hdr" here:
    // a menu number must lead to the named operation.
    EXPECT_STREQ(line.operation->name, c.operation);
    // Order and repeats count: "b.fit", "a.fit", "b.fit" must come back as three files, neither
    // sorted nor merged.
    EXPECT_EQ(line.files, c.files);
    // The directory is expected just as typed, so "-dout/" keeps its slash.
    EXPECT_EQ(line.directory, c.directory);
    EXPECT_EQ(line.force, c.force);
    EXPECT_EQ(line.verbose, c.verbose);
  }
}

// An argument list that asks for nothing the program can do: what the
// message says is wrong with it.
struct WrongCase {
  const char* what;
  std::vector<std::string> args;
  // The full message, compared for equality: a change in the parser's wording has to be made here
  // too.
  std::string error;
};

TEST(CommandLineParse, EachWrongArgumentListSaysWhatIsWrong) {
  // The first argument that settles the matter decides: "--bogus" before "--help" is an error,
  // while the other order is a request for help in the test above. Messages name the operation
  // even when its number was typed, as "11" does for txt2hdr, and name the single bad letter of a
  // cluster, '-z' for "-fz".
  const std::vector<WrongCase> cases = {
      {"standard input needs -o",
       {"hdr", "-"},
       "standard input ('-') has no name to name the output after: give -o"},
      {"list and verify read no standard input",
       {"verify", "-"},
       "verify reads files by name, not standard input ('-')"},
      {"list makes no file for -o",
       {"list", "-o", "x.txt", "x.fits"},
       "option '-o' does not go with list: it makes no file"},
      {"nothing at all", {}, "no operation given"},
      {"only options", {"-v"}, "no operation given"},
      {"only --", {"--"}, "no operation given"},
      {"an operation not in the table", {"12", "x.fit"}, "unknown operation '12'"},
      {"0 is no operation", {"0", "x.fit"}, "unknown operation '0'"},
      {"names are lower case", {"HDR", "x.fit"}, "unknown operation 'HDR'"},
      {"an unknown option before --help", {"--bogus", "--help"}, "unknown option '--bogus'"},
      {"an unknown short option", {"hdr", "-z", "x.fit"}, "unknown option '-z'"},
      {"an unknown letter in a cluster", {"hdr", "-fz", "x.fit"}, "unknown option '-z'"},
      {"an unknown long option", {"hdr", "--silent", "x.fit"}, "unknown option '--silent'"},
      {"a value for a flag", {"hdr", "--force=yes", "x.fit"}, "option '--force' takes no value"},
      {"a value for --version", {"--version=1"}, "option '--version' takes no value"},
      {"-d at the end", {"hdr", "x.fit", "-d"}, "option '-d' needs a directory"},
      {"-d with an empty directory", {"hdr", "-d", "", "x.fit"}, "option '-d' needs a directory"},
      {"--dir at the end", {"hdr", "x.fit", "--dir"}, "option '--dir' needs a directory"},
      {"--dir= empty", {"hdr", "--dir=", "x.fit"}, "option '--dir' needs a directory"},
      {"a one-input operation with none", {"hdr"}, "hdr needs at least one FITS file"},
      {"txt2hdr with none", {"11", "-f"}, "txt2hdr needs at least one TXT file"},
      {"a join short of a piece",
       {"join", "a.hdr"},
       "join takes two or more pieces, or one NAME.parts"},
      {"list with none", {"list"}, "list needs at least one FITS file"},
      {"no menu number 0", {"0", "x.fits"}, "unknown operation '0'"},
      {"an HDU option without its HDU",
       {"img", "x.fits", "-e"},
       "option '-e' needs an HDU (N, NAME or NAME,VER)"},
      {"a three-piece join with two",
       {"join-imq", "a", "b"},
       "join-imq takes 3 files (HDR HDX IMQ), not 2"},
  };
  for (const WrongCase& c : cases) {
    SCOPED_TRACE(c.what);
    const CommandLine line = parse_command_line(c.args);
    ASSERT_EQ(line.action, Action::wrong);
    EXPECT_EQ(line.error, c.error);
  }
}

// Every row of the table is reached by its name and by its menu number,
// where it has one.
TEST(CommandLineParse, EveryOperationByNameAndByNumber) {
  // The row must be taken by reference, because its address is compared below; a copy would have
  // another address and fail every comparison.
  for (const OperationRow& row : OPERATIONS) {
    SCOPED_TRACE(row.name);
    // The smallest number of files the row accepts. A fixed count above 1 is used as it is;
    // PIECES_OR_MANIFEST needs 2, since a single "f" is not a NAME.parts and would be refused; the
    // others get by with 1.
    const size_t count = row.pieces > 1                     ? static_cast<size_t>(row.pieces)
                         : row.pieces == PIECES_OR_MANIFEST ? 2
                                                            : 1;
    // The same name serves for every piece, as repeated files are accepted. The test creates no
    // "f": it relies on parsing alone, without the file being there.
    const std::vector<std::string> pieces(count, "f");
    std::vector<std::string> words = {row.name};
    // A choice of 0 marks a row without a menu number. It must not be tried as a word, since "0"
    // is refused as an unknown operation.
    if (row.choice > 0) words.push_back(std::to_string(row.choice));
    for (const std::string& word : words) {
      std::vector<std::string> args = {word};
      args.insert(args.end(), pieces.begin(), pieces.end());
      const CommandLine line = parse_command_line(args);
      ASSERT_EQ(line.action, Action::run) << line.error;
      // The parser has to hand back a pointer to the table's own row, so the name and the number
      // of an operation lead to the same address.
      EXPECT_EQ(line.operation, &row);
    }
  }
}

}  // namespace
