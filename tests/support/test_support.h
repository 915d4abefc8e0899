#pragma once
// Shared pieces of the tests: a scripted console (scripted_terminal.h) and
// session, the program's texts (program_texts.h), a temporary directory,
// file helpers, and runs of the real program through a pipe.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/command_interpreter.h"
#include "console/dialogue.h"
#include "console/terminal.h"
#include "menu/menu_front.h"
#include "ops/session.h"
#include "program_texts.h"
#include "scripted_terminal.h"

// A scripted console, the menu's front end on it, the real stand-in, and
// the session they make.
struct ScriptedSession {
  explicit ScriptedSession(std::string input = "", bool is_terminal = false)
      : terminal(std::move(input), is_terminal),
        dialogue(terminal),
        front(dialogue),
        interpreter(terminal, front),
        session{front, interpreter} {}
  ScriptedTerminal terminal;
  Dialogue dialogue;
  MenuFront front;
  StandInInterpreter interpreter;
  Session session;
};

// A fresh directory that is also the current directory for the test's
// lifetime (the copy batch file lives in the current directory).
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string operator/(std::string_view name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_;
};

void write_file(const std::string& path, std::string_view bytes);
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);  // lstat: a dangling link exists
// The hidden files in a directory that outputs are written to before they
// are renamed into place (".fitsparts-" and a random part).
std::vector<std::string> hidden_files_in(const std::string& directory);
// The size of the largest output being written in `directory`: a hidden
// file there, or (POSIX) a file without a name in it that a process this
// test started holds open. -1 when there is none.
long long largest_output_under_way(const std::string& directory);
// (POSIX) The hidden files in `directory` that no process this test started
// holds open: what runs that ended before their commit left there, where
// each run makes few outputs (a group sets aside and closes those past
// OutputGroup::HELD_AT_MOST).
std::vector<std::string> abandoned_hidden_files_in(const std::string& directory);

// For its lifetime the program makes no output as a file without a name,
// as on a file system that can't: every output goes through a hidden file,
// in this process and in the programs it starts. Nothing on Windows, which
// always does.
class HiddenFilesOnly {
 public:
  HiddenFilesOnly();
  ~HiddenFilesOnly();
  HiddenFilesOnly(const HiddenFilesOnly&) = delete;
  HiddenFilesOnly& operator=(const HiddenFilesOnly&) = delete;
};
// Whether the file system of `directory` makes files without a name (POSIX
// O_TMPFILE), as the program does for a new output.
bool makes_unnamed_files(const std::string& directory);
// The environment switch HiddenFilesOnly sets.
inline constexpr char HIDDEN_FILES_ONLY_SWITCH[] = "FITSPARTS_TEST_NO_UNNAMED_FILES";

enum class StreamMode;
// The mode string a stream mode stands for, for a case's trace.
const char* mode_name(StreamMode mode);

// An 80-byte card: text padded with blanks.
std::string card(std::string_view text);
// Cards, then blank cards to the end of the block: a header.
std::string header_of(std::initializer_list<std::string_view> cards);
// n bytes of a pattern that holds every byte value, 0x0D 0x0A and 0x1A too.
std::string pattern_bytes(size_t n, unsigned seed = 0);
// The bytes as gzip compresses them: one member, made with zlib.
std::string gzip_of(std::string_view bytes);

struct RunOptions {
  std::string input;
  // Standard input from this file instead (a device such as /dev/zero).
  std::string input_path;
  // Writes standard input instead, in a child of its own, to the descriptor
  // given: input too large to hold.
  std::function<void(int fd)> feed;
  std::string directory = ".";
  bool as_nobody = false;               // drop to an unprivileged user first
  std::optional<long> file_size_limit;  // RLIMIT_FSIZE, SIGXFSZ ignored
  // A run that takes longer, or writes more than output_limit bytes, is
  // killed and reported as timed out: a program that loops fails its test
  // instead of hanging it.
  int time_limit_seconds = 120;
  size_t output_limit = 64u << 20;
};

struct RunResult {
  std::string output;
  int exit_status = -1;    // when the program exited
  int signal = 0;          // when a signal ended it
  bool timed_out = false;  // killed for exceeding a limit of RunOptions
  // The program's own largest resident set (its VmHWM), read every 10 ms
  // while it runs and before it is killed; 0 when never read.
  long peak_rss_kib = 0;
};

// Runs the real program with the input through a pipe and collects all it
// writes.
RunResult run_program(const RunOptions& options);

// The separator this host puts between a directory and a name when the
// directory ends in none: '/' on POSIX, '\\' on Windows.
char joining_separator();

// Only root can switch to nobody, so the cases that run as nobody run only
// when the suite runs as root; a run as nobody without it fails its case.
bool can_run_as_nobody();
extern const char* const NEEDS_ROOT;  // the one line a skipped case gives
#define SKIP_UNLESS_ROOT() \
  if (!can_run_as_nobody()) GTEST_SKIP() << NEEDS_ROOT

// A copy of the program that nobody may run: in a directory made for this
// test process under /tmp, open to all, wherever the build is (a clone
// under /root or in a private directory is closed to nobody). Removed when
// the process ends.
const std::string& program_for_nobody();

// A run of the real program with arguments: its standard output and error
// apart, and standard input as the case wants it.
enum class StandardInput {
  open_pipe,   // a pipe holding `input`, whose writing end stays open
  ended_pipe,  // a pipe holding `input`, whose writing end is then closed
  closed,      // file descriptor 0 closed
};

struct CommandOptions {
  std::vector<std::string> args;
  std::string directory = ".";
  StandardInput stdin_kind = StandardInput::open_pipe;
  std::string input;  // for open_pipe; at most a pipe's buffer
  bool as_nobody = false;
  std::optional<long> file_size_limit;   // RLIMIT_FSIZE, SIGXFSZ ignored
  std::optional<long> open_files_limit;  // RLIMIT_NOFILE (POSIX)
  // Variables set in the program's environment (POSIX).
  std::vector<std::pair<std::string, std::string>> environment;
  int time_limit_seconds = 60;
  // POSIX: a link made from a file's handle alone (linkat with
  // AT_EMPTY_PATH) is refused with ENOENT, as kernels before 6.10 refuse
  // it to a process without CAP_DAC_READ_SEARCH (by a seccomp filter).
  bool no_link_by_handle = false;
};
// Whether no_link_by_handle can be had here (a system without seccomp
// filters can't).
bool can_refuse_link_by_handle();

struct CommandResult {
  std::string out;
  std::string err;
  int exit_status = -1;
  int signal = 0;
  bool timed_out = false;
  std::string unread_input;  // what was still in the standard input pipe
  // POSIX: the program's own largest resident set (its VmHWM), read every
  // 10 ms while it runs; 0 when never read.
  long peak_rss_kib = 0;
};

CommandResult run_command(const CommandOptions& options);
