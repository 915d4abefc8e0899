// The help, the manual page and the shell completion describe the same
// command line as the program parses.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

const std::string MANUAL = std::string(FITSPARTS_SOURCE_DIR) + "/doc/fitsparts.1";
const std::string COMPLETION = std::string(FITSPARTS_SOURCE_DIR) + "/doc/fitsparts-completion.bash";

// The text between the line that starts with `from` and the next line that
// starts with `to`.
std::string section(const std::string& text, const std::string& from, const std::string& to) {
  size_t start = text.find("\n" + from);
  if (start == std::string::npos) return "";
  start += 1;
  size_t end = text.find("\n" + to, start + from.size());
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Every match of the pattern in the text, each as its groups joined by a
// blank (the unmatched ones left out).
std::set<std::string> matches(const std::string& text, const std::string& pattern) {
  const std::regex expression(pattern);
  std::set<std::string> found;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), expression);
       it != std::sregex_iterator(); ++it) {
    std::string joined;
    for (size_t group = 1; group < it->size(); ++group) {
      if (!(*it)[group].matched) continue;
      if (!joined.empty()) joined += ' ';
      joined += (*it)[group].str();
    }
    found.insert(joined);
  }
  return found;
}

// The manual page's escaped hyphens as plain ones.
std::string unescaped(std::string text) {
  for (size_t at; (at = text.find("\\-")) != std::string::npos;) text.replace(at, 2, "-");
  return text;
}

TEST(HelpAndManual, ListTheSameOperationsAndOptions) {
  CommandResult help = run_command({.args = {"--help"}, .time_limit_seconds = 20});
  ASSERT_EQ(help.exit_status, 0);
  const std::string manual = unescaped(read_file(MANUAL));
  ASSERT_FALSE(manual.starts_with("<missing")) << manual;

  // Operations: "  11  txt2hdr ..." in the help, ".BR 11 \", \" txt2hdr ..."
  // in the manual; those of the command line only without a number.
  const std::set<std::string> help_operations =
      matches(section(help.out, "Operations", "NAME is"), "\n +([0-9]+)?  ([a-z0-9-]+) ");
  const std::set<std::string> manual_operations =
      matches(section(manual, ".SH OPERATIONS", ".SH "),
              "\n\\.BR (?:([0-9]+) \", \" )?([a-z0-9-]+) \" \" ");
  EXPECT_EQ(help_operations.size(), 14u);
  EXPECT_TRUE(help_operations.contains("list") && help_operations.contains("split"));
  EXPECT_EQ(help_operations, manual_operations);

  // Options: each short and long form in the help's list, and in the tag
  // of each of the manual's option entries (the line after its .TP).
  std::set<std::string> help_options;
  for (const std::string& entry :
       matches(section(help.out, "Options:", "\n"), "\n +(-[^ ,]*(?:, -[^ ]*)?)")) {
    for (const std::string& word : matches(entry, "(-[-a-z]*)")) help_options.insert(word);
  }
  std::set<std::string> manual_options;
  for (const std::string& tag :
       matches(section(manual, ".SH OPTIONS", ".SH "), "\n\\.TP\n([^\n]*)")) {
    for (const std::string& word : matches(tag, "(?:^|[ ,\"])(--?[a-z]*)"))
      manual_options.insert(word);
  }
  EXPECT_EQ(help_options,
            (std::set<std::string>{"-d",        "--dir",  "-o",        "--output",  "-f",
                                   "--force",   "-v",     "--verbose", "--sync",    "-e",
                                   "--hdu",     "--json", "-q",        "--quiet",   "--checksum",
                                   "--datasum", "-h",     "--help",    "--version", "--"}));
  EXPECT_EQ(help_options, manual_options);
}

TEST(HelpAndManual, ManualCarriesTheProjectVersion) {
  const std::string manual = read_file(MANUAL);
  const std::string title = manual.substr(0, manual.find('\n'));
  EXPECT_NE(title.find(std::string("\"fitsparts ") + FITSPARTS_PROJECT_VERSION + "\""),
            std::string::npos)
      << title;
}

// ------------------------------------------------------------- completion

// What the completion offers for a command line whose last word is being
// typed, in plain bash, in the given directory: one offer a line.
std::string completions(const std::vector<std::string>& words, const std::string& directory) {
  const std::string script =
      "source \"$0\" || exit 3\n"
      "COMP_WORDS=(\"$@\")\n"
      "COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
      "_fitsparts\n"
      "printf '%s\\n' \"${COMPREPLY[@]}\" | sort\n";
  int out[2];
  if (::pipe(out) != 0) return "<pipe>";
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    if (::chdir(directory.c_str()) != 0) ::_exit(126);
    std::vector<std::string> argv_strings = {"bash", "--norc", "--noprofile",
                                             "-c",   script,   COMPLETION};
    argv_strings.insert(argv_strings.end(), words.begin(), words.end());
    std::vector<char*> argv;
    for (std::string& arg : argv_strings) argv.push_back(arg.data());
    argv.push_back(nullptr);
    ::execvp("bash", argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(out[0], buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "<bash failed>";
  return text;
}

struct CompletionCase {
  const char* name;
  std::vector<std::string> words;
  std::string offered;
};

void PrintTo(const CompletionCase& c, std::ostream* os) { *os << c.name; }

class Completion : public testing::TestWithParam<CompletionCase> {};

TEST_P(Completion, OffersWhatFits) {
  const CompletionCase& c = GetParam();
  TempDir dir;
  write_file(dir / "x y.fit", "");
  write_file(dir / "xa.fit", "");
  write_file(dir / "-z.fit", "");
  std::filesystem::create_directory(dir / "out dir");
  EXPECT_EQ(completions(c.words, dir.path().string()), c.offered);
}

INSTANTIATE_TEST_SUITE_P(
    Bash, Completion,
    testing::ValuesIn(std::vector<CompletionCase>{
        {"OperationNames", {"fitsparts", "sp"}, "split\nsplit-imq\nsplit-tab\n"},
        {"EveryOperation",
         {"fitsparts", ""},
         "dat\nhdr\nibg\nimg\njoin\njoin-imq\njoin-tab\nlist\nsplit\nsplit-imq\nsplit-tab\ntxt\n"
         "txt2hdr\nverify\n"},
        {"HduOption", {"fitsparts", "hdr", "--hd"}, "--hdu=\n"},
        {"NothingAfterShortHdu", {"fitsparts", "hdr", "-e", ""}, "\n"},
        {"NothingAfterLongHdu", {"fitsparts", "hdr", "--hdu", "=", ""}, "\n"},
        {"FileAfterHdu", {"fitsparts", "hdr", "-e", "SCI", "x"}, "x y.fit\nxa.fit\n"},
        {"OperationAfterOptions",
         {"fitsparts", "-f", "-d", "out", "jo"},
         "join\njoin-imq\njoin-tab\n"},
        {"LongOptions", {"fitsparts", "hdr", "--ver"}, "--verbose\n--version\n"},
        {"SyncOption", {"fitsparts", "hdr", "--s"}, "--sync\n"},
        {"FileNamesWithBlanks", {"fitsparts", "hdr", "x"}, "x y.fit\nxa.fit\n"},
        {"DirectoryAfterShortDir", {"fitsparts", "-d", ""}, "out dir\n"},
        {"DirectoryAfterLongDir", {"fitsparts", "hdr", "--dir", "=", "o"}, "out dir\n"},
        {"DashFileAfterDoubleDash", {"fitsparts", "hdr", "--", "-"}, "-z.fit\n"},
        {"FileNameAfterOutput", {"fitsparts", "join", "-o", "x"}, "x y.fit\nxa.fit\n"},
        {"OperationAfterOutput", {"fitsparts", "--output", "x", "im"}, "img\n"},
    }),
    [](const testing::TestParamInfo<CompletionCase>& info) {
      return std::string(info.param.name);
    });

}  // namespace
