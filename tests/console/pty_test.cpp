// The real program on a pseudo-terminal: what only a terminal shows, the
// one-key mode of keystroke reads, and interruption. Every wait is bounded,
// so a program that hangs fails its test instead of stopping the run.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto WAIT = std::chrono::seconds(10);

const std::string CLEAR = "\x1b[H\x1b[2J";

// What the terminal shows for text the program writes: LF becomes CR LF.
std::string shown(std::string_view text) {
  std::string s;
  for (char c : text) {
    if (c == '\n') s += '\r';
    s += c;
  }
  return s;
}

bool canonical_with_echo(const termios& mode) {
  return (mode.c_lflag & ICANON) && (mode.c_lflag & ECHO) && (mode.c_lflag & ISIG);
}
bool one_key_mode(const termios& mode) {
  return !(mode.c_lflag & ICANON) && !(mode.c_lflag & ECHO) && (mode.c_lflag & ISIG);
}

// The program with a fresh pseudo-terminal as its controlling terminal and
// its standard input, output and error, run the way a shell with job
// control runs it: a session leader of our own holds the terminal and runs
// the program in a process group of its own, in the foreground, and reports
// each change of the program's state (stopped, continued, ended) back
// through a pipe. This side keeps the terminal's own end open too, to look
// at its mode at any time.
class PtyProgram {
 public:
  // A terminal of `columns` columns; 0 leaves its size untold, as a
  // pseudo-terminal's is until someone sets it.
  explicit PtyProgram(std::vector<std::string> args = {}, unsigned short columns = 0)
      : args_(std::move(args)) {
    winsize size{};
    size.ws_row = 24;
    size.ws_col = columns;
    if (::openpty(&master_, &slave_, nullptr, nullptr, columns > 0 ? &size : nullptr) != 0) {
      throw std::runtime_error("openpty");
    }
    ::tcgetattr(slave_, &initial_);
    int report[2];
    if (::pipe(report) != 0) throw std::runtime_error("pipe");
    leader_ = ::fork();
    if (leader_ < 0) throw std::runtime_error("fork");
    if (leader_ == 0) {
      ::close(master_);
      ::close(report[0]);
      run_leader(report[1]);
    }
    ::close(report[1]);
    report_ = report[0];
    if (!read_report(&pid_, sizeof pid_, Clock::now() + WAIT)) {
      throw std::runtime_error("the program did not start");
    }
  }
  ~PtyProgram() {
    if (!status_) ::kill(pid_, SIGKILL);
    ::kill(leader_, SIGKILL);
    ::waitpid(leader_, nullptr, 0);
    ::close(report_);
    ::close(master_);
    ::close(slave_);
  }
  PtyProgram(const PtyProgram&) = delete;
  PtyProgram& operator=(const PtyProgram&) = delete;

  pid_t pid() const { return pid_; }
  const termios& initial_mode() const { return initial_; }
  const std::string& transcript() const { return transcript_; }
  // What the program showed since the last text waited for.
  std::string since_last_wait() const { return transcript_.substr(seen_); }

  void type(std::string_view keys) {
    ASSERT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  // A new width, as a terminal window dragged narrower: the system tells
  // the program with SIGWINCH.
  void resize(unsigned short columns) {
    winsize size{};
    size.ws_row = 24;
    size.ws_col = columns;
    ASSERT_EQ(::ioctl(master_, TIOCSWINSZ, &size), 0);
  }

  termios mode() const {
    termios now{};
    ::tcgetattr(slave_, &now);
    return now;
  }
  void set_mode(const termios& mode) { ::tcsetattr(slave_, TCSANOW, &mode); }

  // Reads until text shows up after everything waited for before; true
  // when it does. The transcript then counts as seen up to its end.
  bool wait_for(std::string_view text) {
    const auto deadline = Clock::now() + WAIT;
    for (;;) {
      size_t at = transcript_.find(text, seen_);
      if (at != std::string::npos) {
        seen_ = at + text.size();
        return true;
      }
      if (!read_some(deadline)) return false;
    }
  }

  // Reads until as many bytes as text has came after everything waited for
  // before; true when they are text. They then count as seen.
  bool next_is(std::string_view text) {
    const auto deadline = Clock::now() + WAIT;
    while (transcript_.size() < seen_ + text.size()) {
      if (!read_some(deadline)) return false;
    }
    if (transcript_.compare(seen_, text.size(), text) != 0) return false;
    seen_ += text.size();
    return true;
  }

  // What the program showed since the last text waited for, once nothing
  // more has come for the given time.
  std::string shown_within(std::chrono::milliseconds quiet) {
    drain(quiet);
    return since_last_wait();
  }

  // Takes in everything the program has shown so far (after its end, all
  // that it showed).
  void read_everything() {
    while (read_some(Clock::now() + std::chrono::milliseconds(100))) {
    }
  }

  // Waits until the terminal's mode satisfies the test, e.g. until the
  // program is inside a keystroke read.
  bool wait_for_mode(bool (*test)(const termios&)) {
    const auto deadline = Clock::now() + WAIT;
    while (!test(mode())) {
      if (Clock::now() >= deadline) return false;
      drain(std::chrono::milliseconds(5));
    }
    return true;
  }

  // The next change of the program's state as a wait status (stopped,
  // continued or ended); nothing when none comes in time.
  std::optional<int> next_state() {
    if (status_) return status_;
    const auto deadline = Clock::now() + WAIT;
    int status = 0;
    for (;;) {
      drain(std::chrono::milliseconds(0));
      if (read_report(&status, sizeof status, Clock::now() + std::chrono::milliseconds(10))) break;
      if (Clock::now() >= deadline) return std::nullopt;
    }
    if (WIFEXITED(status) || WIFSIGNALED(status)) {
      status_ = status;
      drain(std::chrono::milliseconds(0));
    }
    return status;
  }

  // The wait status once the program has ended; nothing when it has not
  // ended in time.
  std::optional<int> wait_for_end() {
    while (!status_) {
      if (!next_state()) return std::nullopt;
    }
    return status_;
  }

 private:
  // Reads what is there, waiting at most until the deadline; false when
  // nothing came in time.
  bool read_some(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd ready{master_, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) return false;
    char buffer[4096];
    ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n <= 0) return false;
    transcript_.append(buffer, static_cast<size_t>(n));
    return true;
  }
  void drain(std::chrono::milliseconds wait) {
    while (read_some(Clock::now() + wait)) wait = std::chrono::milliseconds(0);
  }

  bool read_report(void* into, size_t size, Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd ready{report_, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(std::max<long>(left.count(), 0))) <= 0) return false;
    // Each report is written whole by one write of at most a few bytes.
    return ::read(report_, into, size) == static_cast<ssize_t>(size);
  }

  // The session leader: it never returns.
  [[noreturn]] void run_leader(int report) {
    if (::setsid() < 0 || ::ioctl(slave_, TIOCSCTTY, 0) != 0) ::_exit(126);
    pid_t program = ::fork();
    if (program < 0) ::_exit(126);
    if (program == 0) {
      ::close(report);
      ::setpgid(0, 0);
      // Into the foreground, as a shell puts a job there.
      ::signal(SIGTTOU, SIG_IGN);
      ::tcsetpgrp(slave_, ::getpgrp());
      for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP, SIGTTOU, SIGCONT}) {
        ::signal(sig, SIG_DFL);
      }
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      rlimit no_core{0, 0};
      ::setrlimit(RLIMIT_CORE, &no_core);
      for (int fd = 0; fd < 3; ++fd) ::dup2(slave_, fd);
      ::close(slave_);
      std::vector<char*> argv = {const_cast<char*>(FITSPARTS_BINARY)};
      for (std::string& arg : args_) argv.push_back(arg.data());
      argv.push_back(nullptr);
      ::execv(FITSPARTS_BINARY, argv.data());
      ::_exit(127);
    }
    ::setpgid(program, program);
    if (::write(report, &program, sizeof program) != sizeof program) ::_exit(125);
    for (;;) {
      int status = 0;
      if (::waitpid(program, &status, WUNTRACED | WCONTINUED) != program) {
        if (errno == EINTR) continue;
        ::_exit(125);
      }
      if (::write(report, &status, sizeof status) != sizeof status) ::_exit(125);
      if (WIFEXITED(status) || WIFSIGNALED(status)) ::_exit(0);
    }
  }

  std::vector<std::string> args_;
  int master_ = -1;
  int slave_ = -1;
  int report_ = -1;
  pid_t leader_ = -1;
  pid_t pid_ = -1;
  termios initial_{};
  std::string transcript_;
  size_t seen_ = 0;
  std::optional<int> status_;
};

std::string fits_fixture() {
  return header_of({"SIMPLE  =                    T", "BITPIX  =                    8",
                    "NAXIS   =                    1", "NAXIS1  =                 2880", "END"}) +
         pattern_bytes(2880, 9);
}

// The program ended on its own after the farewell, exit status 0.
void expect_farewell_and_success(PtyProgram& program) {
  EXPECT_TRUE(program.wait_for(shown(FAREWELL)));
  std::optional<int> status = program.wait_for_end();
  ASSERT_TRUE(status) << "the program did not end";
  EXPECT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);
}

void expect_mode_as_at_start(const PtyProgram& program) {
  termios now = program.mode();
  EXPECT_TRUE(canonical_with_echo(now));
  EXPECT_EQ(now.c_lflag, program.initial_mode().c_lflag);
  EXPECT_EQ(now.c_iflag, program.initial_mode().c_iflag);
}

TEST(PtyTerminal, StartsInCanonicalModeWithEcho) {
  PtyProgram program;
  ASSERT_TRUE(canonical_with_echo(program.initial_mode()));
  ASSERT_TRUE(program.wait_for("enter your choice:  "));
  program.type("0\n");
  expect_farewell_and_success(program);
}

// --------------------------------------------------- directory keystroke

struct DirectoryKeys {
  const char* name;
  std::vector<std::string> no_character;  // keys typed first, each on its
                                          // own: none is shown or taken
  std::string first_key;                  // typed alone, with no Enter after it
  std::string rest;                       // typed once the program is back in line mode
                                          // (an answer that is Enter has none)
  std::string echo;                       // what the program shows for the first key
  std::string output;
};

void PrintTo(const DirectoryKeys& c, std::ostream* os) { *os << c.name; }

class PtyDirectoryKeystroke : public testing::TestWithParam<DirectoryKeys> {};

TEST_P(PtyDirectoryKeystroke, IsTakenWithoutEnterAndEchoed) {
  const DirectoryKeys& c = GetParam();
  TempDir dir;
  std::filesystem::create_directory("out");
  std::filesystem::create_directory("o");
  write_file("x.fit", fits_fixture());
  PtyProgram program;
  ASSERT_TRUE(program.wait_for(CLEAR + shown(MENU_TEXT)));
  program.type("3\n");
  ASSERT_TRUE(program.wait_for(FITS_PROMPT));
  program.type("x.fit\r");  // Enter on a terminal is CR
  ASSERT_TRUE(program.wait_for(shown(IMG_DIR_PROMPT)));
  ASSERT_TRUE(program.wait_for_mode(one_key_mode)) << "no keystroke read after the prompt";
  for (const std::string& key : c.no_character) {
    SCOPED_TRACE(key.substr(1));
    program.type(key);
    // Longer than a lone Esc is waited for: the key has been taken by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    ASSERT_TRUE(program.wait_for_mode(one_key_mode)) << "the key ended the keystroke read";
    EXPECT_EQ(program.shown_within(std::chrono::milliseconds(20)), "") << "the key was shown";
  }
  program.type(c.first_key);
  // The key alone ends the read: the program shows it and goes back to
  // line mode with no Enter typed.
  ASSERT_TRUE(program.next_is(c.echo)) << program.since_last_wait();
  if (!c.rest.empty()) {
    // The rest of the answer is a line: the program waits for it in line mode.
    ASSERT_TRUE(program.wait_for_mode(canonical_with_echo));
    program.type(c.rest);
  }
  ASSERT_TRUE(program.wait_for(shown(DONE)));
  ASSERT_TRUE(program.wait_for_mode(one_key_mode));
  program.type("z");
  ASSERT_TRUE(program.wait_for(shown(MENU_TEXT)));
  program.type("0\n");
  expect_farewell_and_success(program);
  EXPECT_EQ(read_file(c.output), pattern_bytes(2880, 9));
  expect_mode_as_at_start(program);
}

INSTANTIATE_TEST_SUITE_P(
    Pty, PtyDirectoryKeystroke,
    testing::ValuesIn(std::vector<DirectoryKeys>{
        {"Letter", {}, "o", "ut\r", "o", "out/x.img"},
        {"Enter", {}, "\r", "", "\r", "x.img"},
        // Enter right after the key: a one-letter directory.
        {"LetterThenEnter", {}, "o", "\r", "o", "o/x.img"},
        // Pasted, or typed before the program took the first key: all of
        // it is shown, though the terminal showed none of it.
        {"PastedAnswer", {}, "out", "\r", "out", "out/x.img"},
        {"PastedAnswerAndEnter", {}, "out\r", "", "out" + shown("\n"), "out/x.img"},
        {"CursorKeysFirst", {"\x1b[A", "\x1b[D", "\x1bOB"}, "o", "ut\r", "o", "out/x.img"},
        {"FunctionKeysFirst",
         {"\x1bOP", "\x1b[15~", "\x1b[1;5C", "\x1b[[A"},
         "o",
         "ut\r",
         "o",
         "out/x.img"},
        {"EscFirst", {"\x1b"}, "o", "\r", "o", "o/x.img"},
        // Backspace has nothing to erase: it is no character of the answer.
        {"BackspaceFirst", {"\x7f", "\b"}, "o", "ut\r", "o", "out/x.img"},
        {"BackspaceBeforeEnter", {"\x7f"}, "\r", "", "\r", "x.img"},
        // A key's sequence and the next key typed together.
        {"CursorKeyAndLetterTogether", {}, "\x1b[Ao", "ut\r", "o", "out/x.img"},
    }),
    [](const testing::TestParamInfo<DirectoryKeys>& info) { return std::string(info.param.name); });

// ------------------------------------------------------- line answers

// A cursor or function key typed inside a line answer puts its escape
// sequence into the terminal's line; the answer holds only what was typed.
struct LineKeys {
  const char* name;
  std::string name_answer;  // typed at the name prompt, Enter included
  std::string rest;         // of the directory answer, after its first key 'o'
  std::string output;
};

void PrintTo(const LineKeys& c, std::ostream* os) { *os << c.name; }

class PtyLineAnswer : public testing::TestWithParam<LineKeys> {};

TEST_P(PtyLineAnswer, HoldsWhatWasTypedWithoutTheKeysSequences) {
  const LineKeys& c = GetParam();
  TempDir dir;
  std::filesystem::create_directory("out");
  write_file("x.fit", fits_fixture());
  PtyProgram program;
  ASSERT_TRUE(program.wait_for(CLEAR + shown(MENU_TEXT)));
  program.type("3\n");
  ASSERT_TRUE(program.wait_for(FITS_PROMPT));
  program.type(c.name_answer);
  ASSERT_TRUE(program.wait_for(shown(IMG_DIR_PROMPT)));
  ASSERT_TRUE(program.wait_for_mode(one_key_mode));
  program.type("o");
  ASSERT_TRUE(program.next_is("o"));
  ASSERT_TRUE(program.wait_for_mode(canonical_with_echo));
  program.type(c.rest);
  ASSERT_TRUE(program.wait_for(shown(DONE))) << program.since_last_wait();
  ASSERT_TRUE(program.wait_for_mode(one_key_mode));
  program.type("z");
  ASSERT_TRUE(program.wait_for(shown(MENU_TEXT)));
  program.type("0\n");
  expect_farewell_and_success(program);
  EXPECT_EQ(program.transcript().find("Can't open"), std::string::npos) << program.transcript();
  EXPECT_EQ(read_file(c.output), pattern_bytes(2880, 9));
}

INSTANTIATE_TEST_SUITE_P(
    Pty, PtyLineAnswer,
    testing::ValuesIn(std::vector<LineKeys>{
        {"LeftAndRightInTheName", "x.\x1b[D\x1b[Cfit\r", "ut\r", "out/x.img"},
        {"FunctionKeysInTheName", "x\x1bOP.f\x1b[15~it\x1b[1;5C\r", "ut\r", "out/x.img"},
        {"LinuxConsoleKeyAndEsc", "\x1b[[Ax.fit\x1b\r", "ut\r", "out/x.img"},
        {"CursorKeysInTheDirectory", "x.fit\r", "\x1b[Au\x1b[Bt\x1bOD\r", "out/x.img"},
        // A key's sequence as the answer's last keys, then Enter.
        {"SequenceBeforeEnter", "x.fit\x1b[A\r", "ut\x1b[D\r", "out/x.img"},
    }),
    [](const testing::TestParamInfo<LineKeys>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------- key wait

TEST(PtyTerminal, WaitForKeyShowsNothingForAnyKey) {
  TempDir dir;
  PtyProgram program;
  // Each failed operation ends in the key wait; what follows the prompt
  // must be the clearing of the screen for the next menu, and nothing else.
  ASSERT_TRUE(program.wait_for("enter your choice:  "));
  for (std::string key : {"z", "\r", " ", "\x1b"}) {
    SCOPED_TRACE(static_cast<int>(key[0]));
    program.type("3\n");
    ASSERT_TRUE(program.wait_for(FITS_PROMPT));
    program.type("nofile\n");
    ASSERT_TRUE(program.wait_for(shown("Can't open nofile\n" + NOT_DONE)));
    ASSERT_TRUE(program.wait_for_mode(one_key_mode)) << "no key wait";
    program.type(key);
    ASSERT_TRUE(program.next_is(CLEAR + shown(MENU_TEXT))) << program.since_last_wait();
    ASSERT_TRUE(program.wait_for_mode(canonical_with_echo));
  }
  program.type("0\n");
  expect_farewell_and_success(program);
  expect_mode_as_at_start(program);
}

// A cursor or function key at the key wait is one key: none of its
// sequence is left for the menu, so the 0 typed next ends the run.
struct KeyWaitKey {
  const char* name;
  std::string key;
};

void PrintTo(const KeyWaitKey& c, std::ostream* os) { *os << c.name; }

class PtyKeyWait : public testing::TestWithParam<KeyWaitKey> {};

TEST_P(PtyKeyWait, FunctionKeyIsOneKey) {
  TempDir dir;
  PtyProgram program;
  ASSERT_TRUE(program.wait_for("enter your choice:  "));
  program.type("3\n");
  ASSERT_TRUE(program.wait_for(FITS_PROMPT));
  program.type("nofile\n");
  ASSERT_TRUE(program.wait_for(shown("Can't open nofile\n" + NOT_DONE)));
  ASSERT_TRUE(program.wait_for_mode(one_key_mode)) << "no key wait";
  program.type(GetParam().key);
  ASSERT_TRUE(program.next_is(CLEAR + shown(MENU_TEXT))) << program.since_last_wait();
  ASSERT_TRUE(program.wait_for_mode(canonical_with_echo));
  program.type("0\r");
  expect_farewell_and_success(program);
  const std::string& all = program.transcript();
  EXPECT_EQ(all.find("Can't open"), all.rfind("Can't open")) << "an operation ran again";
  expect_mode_as_at_start(program);
}

INSTANTIATE_TEST_SUITE_P(Pty, PtyKeyWait,
                         testing::ValuesIn(std::vector<KeyWaitKey>{
                             {"Up", "\x1b[A"},
                             {"UpInApplicationMode", "\x1bOA"},
                             {"F1", "\x1bOP"},
                             {"F5", "\x1b[15~"},
                             {"CtrlRight", "\x1b[1;5C"},
                             {"LinuxConsoleF1", "\x1b[[A"},
                             {"Esc", "\x1b"},
                         }),
                         [](const testing::TestParamInfo<KeyWaitKey>& info) {
                           return std::string(info.param.name);
                         });

// Typed ahead at the key wait, together with the key: the rest is the next
// answer, and shown, though the terminal showed none of it.
TEST(PtyTerminal, TypedAheadAtTheKeyWaitIsShownAndAnswersTheMenu) {
  TempDir dir;
  struct Case {
    std::string typed;  // the key, and the answer to the menu after it
    std::string shown;  // what the program shows of that answer
  };
  for (const Case& c :
       std::vector<Case>{{"z0\r", "0\n"}, {"\x1b[A0\r", "0\n"}, {"\x1bOP 0\r", " 0\n"}}) {
    SCOPED_TRACE(c.typed.substr(1));
    PtyProgram program;
    ASSERT_TRUE(program.wait_for("enter your choice:  "));
    program.type("3\n");
    ASSERT_TRUE(program.wait_for(FITS_PROMPT));
    program.type("nofile\n");
    ASSERT_TRUE(program.wait_for(KEY_PROMPT));
    ASSERT_TRUE(program.wait_for_mode(one_key_mode)) << "no key wait";
    program.type(c.typed);
    EXPECT_TRUE(program.next_is(CLEAR + shown(MENU_TEXT) + shown(c.shown)))
        << program.since_last_wait();
    expect_farewell_and_success(program);
    expect_mode_as_at_start(program);
  }
}

// ----------------------------------------------------- clearing the screen

TEST(PtyTerminal, ClearSequenceOnATerminalOnly) {
  TempDir dir;
  write_file("x.fit", fits_fixture());
  const std::string input = "3\nx.fit\n\n\n0\n";

  PtyProgram program;
  ASSERT_TRUE(program.wait_for("enter your choice:  "));
  EXPECT_EQ(program.transcript(), CLEAR + shown(MENU_TEXT));
  program.type("3\n");
  ASSERT_TRUE(program.wait_for(FITS_PROMPT));
  program.type("x.fit\n");
  ASSERT_TRUE(program.wait_for_mode(one_key_mode));
  program.type("\r");
  // The copy clears the screen before its progress lines.
  ASSERT_TRUE(program.wait_for(CLEAR + shown("File creation started......\n\n")));
  ASSERT_TRUE(program.wait_for_mode(one_key_mode));
  program.type("\r");
  ASSERT_TRUE(program.wait_for(CLEAR + shown(MENU_TEXT)));
  program.type("0\n");
  expect_farewell_and_success(program);
  std::filesystem::remove("x.img");

  RunResult piped = run_program({.input = input, .time_limit_seconds = 20});
  ASSERT_FALSE(piped.timed_out);
  EXPECT_EQ(piped.exit_status, 0);
  EXPECT_NE(piped.output.find("File creation started......"), std::string::npos);
  EXPECT_EQ(piped.output.find('\x1b'), std::string::npos);
  EXPECT_TRUE(piped.output.starts_with(MENU_TEXT));
}

// ------------------------------------------------------------ interruption

struct Interruption {
  const char* name;
  std::vector<std::string> answers;  // typed, each after its prompt
  std::string last_prompt;           // where the interruption comes; "": the menu
  bool in_key_read;                  // the program is then in a keystroke read
  std::string key;                   // typed to interrupt; empty: send the signal
  int signal;                        // how the program must end
};

void PrintTo(const Interruption& c, std::ostream* os) { *os << c.name; }

class PtyInterruption : public testing::TestWithParam<Interruption> {};

TEST_P(PtyInterruption, EndsByTheSignalWithTheTerminalAsAtStart) {
  const Interruption& c = GetParam();
  TempDir dir;
  write_file("x.fit", fits_fixture());
  PtyProgram program;
  ASSERT_TRUE(program.wait_for("enter your choice:  "));
  for (const std::string& answer : c.answers) {
    program.type(answer);
  }
  ASSERT_TRUE(program.wait_for(shown(c.last_prompt)));
  if (c.in_key_read) {
    ASSERT_TRUE(program.wait_for_mode(one_key_mode)) << "not in a keystroke read";
  }
  if (c.key.empty()) {
    ::kill(program.pid(), c.signal);
  } else {
    program.type(c.key);
  }
  std::optional<int> status = program.wait_for_end();
  ASSERT_TRUE(status) << "the program did not end";
  ASSERT_TRUE(WIFSIGNALED(*status)) << "exit status " << WEXITSTATUS(*status);
  EXPECT_EQ(WTERMSIG(*status), c.signal);
  EXPECT_EQ(program.transcript().find("Normal End of Job."), std::string::npos);
  // Nothing of its own after the prompt; the terminal may show ^C itself.
  std::string after = program.since_last_wait();
  EXPECT_TRUE(after.empty() || after == "^C" || after == "^\\") << after;
  expect_mode_as_at_start(program);
  EXPECT_FALSE(file_exists("x.img"));
}

INSTANTIATE_TEST_SUITE_P(
    Pty, PtyInterruption,
    testing::ValuesIn(std::vector<Interruption>{
        {"CtrlCAtMenu", {}, "", false, "\x03", SIGINT},
        {"CtrlCAtNamePrompt", {"3\n"}, FITS_PROMPT, false, "\x03", SIGINT},
        {"CtrlCAtDirectoryKeystroke", {"3\n", "x.fit\n"}, IMG_DIR_PROMPT, true, "\x03", SIGINT},
        {"CtrlCAtKeyWait", {"3\n", "nofile\n"}, KEY_PROMPT, true, "\x03", SIGINT},
        {"CtrlBackslashAtKeyWait", {"3\n", "nofile\n"}, KEY_PROMPT, true, "\x1c", SIGQUIT},
        {"CtrlBackslashAtDirectoryKeystroke",
         {"3\n", "x.fit\n"},
         IMG_DIR_PROMPT,
         true,
         "\x1c",
         SIGQUIT},
        {"TermAtDirectoryKeystroke", {"3\n", "x.fit\n"}, IMG_DIR_PROMPT, true, "", SIGTERM},
        {"HangUpAtKeyWait", {"3\n", "nofile\n"}, KEY_PROMPT, true, "", SIGHUP},
    }),
    [](const testing::TestParamInfo<Interruption>& info) { return std::string(info.param.name); });

// ------------------------------------------------- interruption of a join

struct JoinInterruption {
  const char* name;
  bool waiting_for_turn;  // another run holds the turn over the batch file
  std::string key;        // typed to interrupt; empty: send the signal
  int signal;
};

void PrintTo(const JoinInterruption& c, std::ostream* os) { *os << c.name; }

class PtyJoinInterruption : public testing::TestWithParam<JoinInterruption> {};

std::vector<std::string> hidden_files(const std::string& directory) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    if (entry.path().filename().string().starts_with(".fitsparts-"))
      found.push_back(entry.path().string());
  }
  return found;
}

// The system call a process is blocked in, by number ("-1" when running).
std::string syscall_of(pid_t pid) {
  std::string line = read_file("/proc/" + std::to_string(pid) + "/syscall");
  return line.substr(0, line.find(' '));
}

// A join interrupted while it waits for its turn, or in the middle of its
// copy: the program ends by the signal with the terminal as at start, no
// batch file of its own and no hidden file stay (the batch file of the run
// whose turn it waited for is left alone), and the output keeps what it
// held.
TEST_P(PtyJoinInterruption, LeavesNoBatchFileAndTheOutputAsItWas) {
  const JoinInterruption& c = GetParam();
  TempDir dir;
  write_file("big.hdr", fits_fixture().substr(0, 2880));
  write_file("big.img", "");
  ASSERT_EQ(::truncate("big.img", off_t{4} << 30), 0);  // sparse: copies for seconds
  std::filesystem::create_directory("out");
  write_file("out/big.fit", "an earlier join\n");
  // Another run's turn: its batch file, made and locked.
  const std::string theirs = "copy theirs.hdr+theirs.img/b theirs.fit";
  int held = -1;
  if (c.waiting_for_turn) {
    write_file("copycmnd.bat", theirs);
    held = ::open("copycmnd.bat", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
  }
  PtyProgram program;
  ASSERT_TRUE(program.wait_for("enter your choice:  "));
  program.type("6\n");
  ASSERT_TRUE(program.wait_for(JOIN_HDR_PROMPT));
  program.type("big.hdr\n");
  ASSERT_TRUE(program.wait_for(JOIN_DATA_PROMPT));
  program.type("big.img\n");
  ASSERT_TRUE(program.wait_for_mode(one_key_mode));
  program.type("out\n");
  ASSERT_TRUE(program.wait_for_mode(canonical_with_echo));
  const auto deadline = Clock::now() + WAIT;
  if (c.waiting_for_turn) {
#if defined(__x86_64__)
    // Blocked in flock, system call 73.
    while (syscall_of(program.pid()) != "73" && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(syscall_of(program.pid()), "73") << "not waiting for its turn";
#else
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
#endif
    EXPECT_EQ(read_file("copycmnd.bat"), theirs);
  } else {
    auto growing = [] {
      for (const std::string& path : hidden_files("out")) {
        struct stat st;
        if (::stat(path.c_str(), &st) == 0 && st.st_size >= (1 << 20)) return true;
      }
      return false;
    };
    while (!growing() && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(growing()) << "the copy never got going";
  }
  if (c.key.empty()) {
    ::kill(program.pid(), c.signal);
  } else {
    program.type(c.key);
  }
  std::optional<int> status = program.wait_for_end();
  if (held >= 0) ::close(held);
  ASSERT_TRUE(status) << "the program did not end";
  ASSERT_TRUE(WIFSIGNALED(*status)) << "exit status " << WEXITSTATUS(*status);
  EXPECT_EQ(WTERMSIG(*status), c.signal);
  EXPECT_EQ(program.transcript().find("file(s) copied"), std::string::npos);
  expect_mode_as_at_start(program);
  if (c.waiting_for_turn) {
    EXPECT_EQ(read_file("copycmnd.bat"), theirs) << "the other run's batch file was touched";
  } else {
    EXPECT_FALSE(file_exists("copycmnd.bat"));
  }
  EXPECT_TRUE(hidden_files("out").empty());
  EXPECT_EQ(read_file("out/big.fit"), "an earlier join\n");
}

INSTANTIATE_TEST_SUITE_P(Pty, PtyJoinInterruption,
                         testing::ValuesIn(std::vector<JoinInterruption>{
                             {"CtrlCInTheCopy", false, "\x03", SIGINT},
                             {"TermInTheCopy", false, "", SIGTERM},
                             {"HangUpInTheCopy", false, "", SIGHUP},
                             {"CtrlCWaitingForTheTurn", true, "\x03", SIGINT},
                             {"TermWaitingForTheTurn", true, "", SIGTERM},
                             {"HangUpWaitingForTheTurn", true, "", SIGHUP},
                         }),
                         [](const testing::TestParamInfo<JoinInterruption>& info) {
                           return std::string(info.param.name);
                         });

// ---------------------------------------------------------- stop and continue

struct Stop {
  const char* name;
  std::vector<std::string> answers;  // typed, each after its prompt
  std::string last_prompt;           // followed by a keystroke read
  std::string key;                   // typed to stop the program; empty: SIGSTOP
  int stop_signal;
  std::string resume_key;   // answers the keystroke read after the continue
  std::string shown_after;  // what the program shows right after that key
  bool then_key_wait;       // the operation goes on to its key wait (else the
                            // menu is shown, and that ends shown_after)
};

void PrintTo(const Stop& c, std::ostream* os) { *os << c.name; }

class PtyStop : public testing::TestWithParam<Stop> {};

// While the program is stopped the terminal is as the user had it; once
// continued, the keystroke read is again one silent key, even when a shell
// has set the terminal's mode in between.
TEST_P(PtyStop, GivesBackLineModeAndTakesKeyModeAgain) {
  const Stop& c = GetParam();
  TempDir dir;
  write_file("x.fit", fits_fixture());
  PtyProgram program;
  ASSERT_TRUE(program.wait_for("enter your choice:  "));
  for (const std::string& answer : c.answers) program.type(answer);
  ASSERT_TRUE(program.wait_for(shown(c.last_prompt)));
  ASSERT_TRUE(program.wait_for_mode(one_key_mode)) << "not in a keystroke read";
  if (c.key.empty()) {
    ::kill(program.pid(), SIGSTOP);
  } else {
    program.type(c.key);
  }
  std::optional<int> state = program.next_state();
  ASSERT_TRUE(state) << "the program did not stop";
  ASSERT_TRUE(WIFSTOPPED(*state));
  EXPECT_EQ(WSTOPSIG(*state), c.stop_signal);
  if (c.stop_signal == SIGTSTP) {
    expect_mode_as_at_start(program);
  }
  program.set_mode(program.initial_mode());  // as a shell does at its prompt
  ::kill(program.pid(), SIGCONT);
  state = program.next_state();
  ASSERT_TRUE(state && WIFCONTINUED(*state));
  ASSERT_TRUE(program.wait_for_mode(one_key_mode)) << "no one-key mode after the continue";
  program.type(c.resume_key);
  ASSERT_TRUE(program.next_is(c.shown_after)) << program.since_last_wait();
  if (c.then_key_wait) {
    ASSERT_TRUE(program.wait_for(KEY_PROMPT));
    ASSERT_TRUE(program.wait_for_mode(one_key_mode));
    program.type("z");
    ASSERT_TRUE(program.wait_for("enter your choice:  "));
  }
  program.type("0\n");
  expect_farewell_and_success(program);
  expect_mode_as_at_start(program);
}

INSTANTIATE_TEST_SUITE_P(Pty, PtyStop,
                         testing::ValuesIn(std::vector<Stop>{
                             {"CtrlZAtKeyWait",
                              {"3\n", "nofile\n"},
                              KEY_PROMPT,
                              "\x1a",
                              SIGTSTP,
                              "z",
                              CLEAR + shown(MENU_TEXT),
                              false},
                             {"CtrlZAtDirectoryKeystroke",
                              {"3\n", "x.fit\n"},
                              IMG_DIR_PROMPT,
                              "\x1a",
                              SIGTSTP,
                              "\r",
                              "\r",
                              true},
                             {"StopSignalAtKeyWait",
                              {"3\n", "nofile\n"},
                              KEY_PROMPT,
                              "",
                              SIGSTOP,
                              "\r",
                              CLEAR + shown(MENU_TEXT),
                              false},
                         }),
                         [](const testing::TestParamInfo<Stop>& info) {
                           return std::string(info.param.name);
                         });

// ------------------------------------------------------------ end of input

// The end-of-file key ends the input for the rest of the run: the key wait
// after the failed operation does not wait, and the menu ends the run.
TEST(PtyTerminal, EndOfFileKeyAtANameEndsTheRun) {
  TempDir dir;
  PtyProgram program;
  ASSERT_TRUE(program.wait_for("enter your choice:  "));
  program.type("3\n");
  ASSERT_TRUE(program.wait_for(FITS_PROMPT));
  ASSERT_TRUE(program.wait_for_mode(canonical_with_echo));
  program.type("\x04");
  ASSERT_TRUE(program.wait_for(shown("Can't open \n" + NOT_DONE)));
  ASSERT_TRUE(program.wait_for(CLEAR + shown(MENU_TEXT)));
  expect_farewell_and_success(program);
  expect_mode_as_at_start(program);
}

TEST(PtyTerminal, EndOfFileKeyAtTheMenuSaysFarewell) {
  PtyProgram program;
  ASSERT_TRUE(program.wait_for("enter your choice:  "));
  ASSERT_TRUE(program.wait_for_mode(canonical_with_echo));
  program.type("\x04");
  expect_farewell_and_success(program);
}

// ---------------------------------------------------------- progress report

// A copy long enough to be caught in its middle: a sparse source of 512 MiB
// after a one-block header.
constexpr off_t LONG_COPY_SIZE = off_t{1} << 29;

void make_long_copy_source(const std::string& path) {
  write_file(path, header_of({"SIMPLE  =                    T", "END"}));
  ASSERT_EQ(::truncate(path.c_str(), LONG_COPY_SIZE), 0);
}

off_t size_of(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// How much of an output has been written: the file at its name, or one
// being written in its directory, hidden or without a name, until it is
// complete.
off_t written_so_far(const std::string& output) {
  const std::filesystem::path directory = std::filesystem::path(output).parent_path();
  return std::max<off_t>(size_of(output),
                         largest_output_under_way(directory.empty() ? "." : directory.string()));
}

// Some of the copy done, and not all of it.
bool copy_under_way(const std::string& output, off_t full_size) {
  const off_t written = written_so_far(output);
  return written >= (off_t{1} << 20) && written < full_size;
}

// How long the copy is held stopped: its clock runs on meanwhile, so that
// when it goes on it has run for well over a second.
constexpr auto PAUSE = std::chrono::milliseconds(1300);

// What a terminal is shown of the report: each drawing of the line, starting
// and ending at the line's start, then blanks over it; nothing else.
void expect_progress_drawn_and_erased(const std::string& shown_text) {
  static const std::regex drawing(
      "\r  [0-9.]+ (B|KiB|MiB|GiB) of [0-9.]+ (MiB|GiB) \\([0-9]+%\\), [0-9.]+ (B|KiB|MiB|GiB)/s "
      "*\r");
  static const std::regex whole("(\r[^\r\n]+\r)+");
  ASSERT_TRUE(std::regex_match(shown_text, whole)) << testing::PrintToString(shown_text);
  EXPECT_TRUE(std::regex_search(shown_text, drawing)) << testing::PrintToString(shown_text);
  const size_t last = shown_text.rfind('\r', shown_text.size() - 2);
  const std::string erase = shown_text.substr(last);
  EXPECT_EQ(erase.find_first_not_of(" \r"), std::string::npos)
      << "the last drawing is not blanks: " << testing::PrintToString(erase);
  EXPECT_GT(erase.size(), 20u);
}

void pause_in_the_copy(PtyProgram& program, const std::string& output, off_t full_size) {
  const auto deadline = Clock::now() + WAIT;
  while (!copy_under_way(output, full_size) && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(copy_under_way(output, full_size)) << "the copy was not caught in its middle";
  ::kill(program.pid(), SIGSTOP);
  std::optional<int> state = program.next_state();
  ASSERT_TRUE(state && WIFSTOPPED(*state));
  ASSERT_LT(written_so_far(output), full_size) << "the copy was over before the pause";
  std::this_thread::sleep_for(PAUSE);
  ::kill(program.pid(), SIGCONT);
  state = program.next_state();
  ASSERT_TRUE(state && WIFCONTINUED(*state));
}

TEST(PtyProgress, MenuShowsTheLineAfterBePatientAndErasesIt) {
  TempDir dir;
  make_long_copy_source("big.fit");
  PtyProgram program;
  ASSERT_TRUE(program.wait_for("enter your choice:  "));
  program.type("3\nbig.fit\n");
  ASSERT_TRUE(program.wait_for_mode(one_key_mode));
  program.type("\r");
  ASSERT_TRUE(program.wait_for(shown(COPY_STARTED)));
  pause_in_the_copy(program, "big.img", LONG_COPY_SIZE - 2880);
  ASSERT_TRUE(program.wait_for(shown("\nFile creation done.")));
  const std::string after = program.transcript().substr(
      program.transcript().find(shown(COPY_STARTED)) + shown(COPY_STARTED).size());
  expect_progress_drawn_and_erased(after.substr(0, after.find(shown("\nFile creation done."))));
  ASSERT_TRUE(program.wait_for_mode(one_key_mode));
  program.type("\r");
  ASSERT_TRUE(program.wait_for("enter your choice:  "));
  program.type("0\n");
  expect_farewell_and_success(program);
  EXPECT_EQ(size_of("big.img"), LONG_COPY_SIZE - 2880);
}

struct CommandLineCopy {
  const char* name;
  std::vector<std::string> args;
  std::string output;
  off_t full_size;
};

void PrintTo(const CommandLineCopy& c, std::ostream* os) { *os << c.name; }

class PtyCommandLineProgress : public testing::TestWithParam<CommandLineCopy> {};

TEST_P(PtyCommandLineProgress, ShowsTheLineOnItsTerminalAndErasesIt) {
  const CommandLineCopy& c = GetParam();
  TempDir dir;
  make_long_copy_source("big.fit");
  write_file("big.hdr", header_of({"SIMPLE  =                    T", "END"}));
  write_file("big.img", "");
  ASSERT_EQ(::truncate("big.img", LONG_COPY_SIZE - 2880), 0);
  std::filesystem::create_directory("out");
  PtyProgram program(c.args);
  pause_in_the_copy(program, c.output, c.full_size);
  std::optional<int> status = program.wait_for_end();
  ASSERT_TRUE(status && WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  program.read_everything();
  expect_progress_drawn_and_erased(program.transcript());
  EXPECT_EQ(size_of(c.output), c.full_size);
}

INSTANTIATE_TEST_SUITE_P(
    Pty, PtyCommandLineProgress,
    testing::ValuesIn(std::vector<CommandLineCopy>{
        {"Extraction", {"img", "-d", "out", "big.fit"}, "out/big.img", LONG_COPY_SIZE - 2880},
        {"Join", {"join", "-d", "out", "big.hdr", "big.img"}, "out/big.fit", LONG_COPY_SIZE},
    }),
    [](const testing::TestParamInfo<CommandLineCopy>& info) {
      return std::string(info.param.name);
    });

// Each drawing of the line: the text between two line starts.
std::vector<std::string> drawings(const std::string& shown_text) {
  std::vector<std::string> all;
  size_t at = 0;
  while ((at = shown_text.find('\r', at)) != std::string::npos) {
    const size_t end = shown_text.find('\r', at + 1);
    if (end == std::string::npos) break;
    all.push_back(shown_text.substr(at + 1, end - at - 1));
    at = end + 1;
  }
  return all;
}

// Stops the program where it stands and waits until the leader saw it.
void stop_with(PtyProgram& program, int sig) {
  ::kill(program.pid(), sig);
  std::optional<int> state = program.next_state();
  ASSERT_TRUE(state && WIFSTOPPED(*state));
}

void continue_after(PtyProgram& program, std::chrono::milliseconds pause) {
  std::this_thread::sleep_for(pause);
  ::kill(program.pid(), SIGCONT);
  std::optional<int> state = program.next_state();
  ASSERT_TRUE(state && WIFCONTINUED(*state));
}

// What the terminal shows of the copy when the program is stopped in the
// middle of it and continued: the text before the stop, and after.
using ShownCheck = void (*)(const std::string& before, const std::string& after);

// A 40-column terminal gets a line of at most 39 characters, never wrapped
// onto a second row; made narrower in the middle of the copy, the line is
// fitted to the new width at its next drawing.
void fits_each_width(const std::string& before, const std::string& after) {
  const std::string whole = before + after;
  EXPECT_EQ(whole.find('\n'), std::string::npos) << testing::PrintToString(whole);
  const std::vector<std::string> wide = drawings(before);
  const std::vector<std::string> narrow = drawings(after);
  ASSERT_FALSE(wide.empty()) << testing::PrintToString(whole);
  ASSERT_GE(narrow.size(), 2u) << "no drawing after the resize, or no erase: "
                               << testing::PrintToString(whole);
  static const std::regex percent("[0-9]+%\\)? *");
  for (const std::string& d : wide) {
    EXPECT_LE(d.size(), 39u) << testing::PrintToString(d);
  }
  EXPECT_TRUE(std::regex_search(wide.front(), percent)) << testing::PrintToString(wide.front());
  for (const std::string& d : narrow) {
    EXPECT_LE(d.size(), 19u) << testing::PrintToString(d);
  }
  EXPECT_TRUE(std::regex_search(narrow.front(), percent)) << testing::PrintToString(narrow.front());
}

// Ctrl-Z and fg: the shell writes on the terminal while the program is
// stopped, and once continued the line is drawn afresh at once, whole, on
// the row the cursor is on, with nothing left over from before.
void drawn_afresh(const std::string&, const std::string& after) {
  static const std::regex whole_line(
      "\r  [0-9.]+ (B|KiB|MiB|GiB) of [0-9.]+ (MiB|GiB) \\([0-9]+%\\), [0-9.]+ "
      "(B|KiB|MiB|GiB)/s\r[\\s\\S]*");
  EXPECT_TRUE(std::regex_match(after, whole_line)) << testing::PrintToString(after);
}

struct StopCase {
  const char* name;
  unsigned short columns;     // the terminal's width
  int stop;                   // the signal that stops the program
  unsigned short resized_to;  // the width while it is stopped; 0: as it was
  ShownCheck check;
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class PtyProgressStop : public testing::TestWithParam<StopCase> {};

TEST_P(PtyProgressStop, ShowsWhatTheTerminalHoldsAfterTheContinue) {
  const StopCase& c = GetParam();
  TempDir dir;
  make_long_copy_source("big.fit");
  std::filesystem::create_directory("out");
  PtyProgram program({"img", "-d", "out", "big.fit"}, c.columns);
  pause_in_the_copy(program, "out/big.img", LONG_COPY_SIZE - 2880);
  // The first drawing, then the stop.
  ASSERT_TRUE(program.wait_for("\r"));
  stop_with(program, c.stop);
  ASSERT_LT(written_so_far("out/big.img"), LONG_COPY_SIZE - 2880) << "the copy ended too soon";
  program.read_everything();
  const size_t before_continue = program.transcript().size();
  if (c.resized_to > 0) program.resize(c.resized_to);
  continue_after(program, std::chrono::milliseconds(300));
  std::optional<int> status = program.wait_for_end();
  ASSERT_TRUE(status && WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  program.read_everything();

  const std::string& shown_text = program.transcript();
  c.check(shown_text.substr(0, before_continue), shown_text.substr(before_continue));
  EXPECT_EQ(size_of("out/big.img"), LONG_COPY_SIZE - 2880);
}

INSTANTIATE_TEST_SUITE_P(
    Pty, PtyProgressStop,
    testing::ValuesIn(std::vector<StopCase>{
        {"FitsANarrowTerminalAndFollowsItsWidth", 40, SIGSTOP, 20, fits_each_width},
        {"IsDrawnAfreshAfterAStopAndAContinue", 80, SIGTSTP, 0, drawn_afresh},
    }),
    [](const testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

// The same runs with output and error in pipes: stopped in the middle of
// the copy for as long, they show no trace of the report.
struct PipedRun {
  std::string out;
  std::string err;
  int status = -1;
};

PipedRun run_piped_with_pause(std::vector<std::string> args, const std::string& input,
                              const std::string& output, off_t full_size) {
  int in[2], out[2], err[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0 || ::pipe(err) != 0) throw std::runtime_error("pipe");
  if (::write(in[1], input.data(), input.size()) != static_cast<ssize_t>(input.size()))
    throw std::runtime_error("write");
  ::close(in[1]);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    for (int fd : {in[0], out[0], out[1], err[0], err[1]}) ::close(fd);
    std::vector<char*> argv = {const_cast<char*>(FITSPARTS_BINARY)};
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    ::execv(FITSPARTS_BINARY, argv.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  PipedRun run;
  pollfd ready[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* into[2] = {&run.out, &run.err};
  bool paused = false;
  int open_count = 2;
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while (open_count > 0 && Clock::now() < deadline) {
    if (!paused && copy_under_way(output, full_size)) {
      ::kill(pid, SIGSTOP);
      std::this_thread::sleep_for(PAUSE);
      ::kill(pid, SIGCONT);
      paused = true;
    }
    if (::poll(ready, 2, 1) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (ready[i].fd < 0 || ready[i].revents == 0) continue;
      char buffer[4096];
      ssize_t n = ::read(ready[i].fd, buffer, sizeof buffer);
      if (n <= 0) {
        ::close(ready[i].fd);
        ready[i].fd = -1;
        --open_count;
      } else {
        into[i]->append(buffer, static_cast<size_t>(n));
      }
    }
  }
  if (open_count > 0) ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  EXPECT_TRUE(paused) << "the copy was never caught in its middle";
  return run;
}

struct PipedCase {
  const char* name;
  std::vector<std::string> args;
  std::string input;
  std::string output;  // the file made
  std::string out;     // all that standard output is given
};

void PrintTo(const PipedCase& c, std::ostream* os) { *os << c.name; }

class PipeProgress : public testing::TestWithParam<PipedCase> {};

TEST_P(PipeProgress, ShowsNoTraceOfTheReport) {
  const PipedCase& c = GetParam();
  TempDir dir;
  make_long_copy_source("big.fit");
  PipedRun run = run_piped_with_pause(c.args, c.input, c.output, LONG_COPY_SIZE - 2880);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, c.out);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(size_of(c.output), LONG_COPY_SIZE - 2880);
}

INSTANTIATE_TEST_SUITE_P(
    Pipe, PipeProgress,
    testing::ValuesIn(std::vector<PipedCase>{
        {"MenuTranscriptStaysAsItIs",
         {},
         "3\nbig.fit\n\n\n0\n",
         "big.img",
         MENU_TEXT + FITS_PROMPT + IMG_DIR_PROMPT + "\r" + COPY_STARTED + DONE + MENU_TEXT +
             FAREWELL},
        {"CommandLineErrorStaysEmpty", {"img", "-v", "big.fit"}, "", "big.img", "big.img\n"},
    }),
    [](const testing::TestParamInfo<PipedCase>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// Standard input that is a terminal is not read as a FITS file or a header
// text: nothing typed there could be one.
TEST(PtyCommandLine, StandardInputThatIsATerminalIsRefused) {
  TempDir dir;
  for (const char* operation : {"hdr", "txt2hdr"}) {
    SCOPED_TRACE(operation);
    PtyProgram program({operation, "-o", "out.hdr", "-"});
    std::optional<int> status = program.wait_for_end();
    ASSERT_TRUE(status && WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 1);
    program.read_everything();
    EXPECT_NE(program.transcript().find("fitsparts: Can't open -: Standard input is a terminal; "
                                        "give the data through a pipe or a file"),
              std::string::npos)
        << shown(program.transcript());
    EXPECT_FALSE(file_exists("out.hdr"));
  }
}

}  // namespace
