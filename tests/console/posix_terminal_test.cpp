// The real POSIX terminal over a pipe, and the same rules through the real
// program.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "console/dialogue.h"
#include "console/posix_terminal.h"
#include "files/output_name.h"
#include "test_support.h"

namespace {

// ------------------------------------------- the real terminal over a pipe

// Puts the read end of a fresh pipe on fd 0 (or its write end on fd 1) for
// the life of the object; the test process's own descriptor comes back
// after.
class PipeOnDescriptor {
 public:
  explicit PipeOnDescriptor(int target) : target_(target) {
    if (::pipe(fds_) != 0) throw std::runtime_error("pipe");
    saved_ = ::dup(target_);
    ::dup2(target == STDIN_FILENO ? fds_[0] : fds_[1], target_);
  }
  ~PipeOnDescriptor() {
    ::dup2(saved_, target_);
    ::close(saved_);
    close_reader();
    close_writer();
  }
  int reader() const { return fds_[0]; }
  int writer() const { return fds_[1]; }
  void close_writer() {
    if (fds_[1] >= 0) ::close(fds_[1]);
    fds_[1] = -1;
  }
  void close_reader() {
    if (fds_[0] >= 0) ::close(fds_[0]);
    fds_[0] = -1;
  }
  void write_all(std::string_view bytes) {
    ASSERT_EQ(::write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

 private:
  int target_;
  int fds_[2] = {-1, -1};
  int saved_ = -1;
};

void set_non_blocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

TEST(PosixTerminalPipe, ReadLineStopsAtTheLineFeedOrTheLimit) {
  PipeOnDescriptor in(STDIN_FILENO);
  in.write_all("ab\ncd\nefghij\nkl");
  in.close_writer();
  PosixTerminal terminal;
  std::string line;
  ASSERT_TRUE(terminal.read_line(line, 100));
  EXPECT_EQ(line, "ab\n");
  // The byte after the LF is still there for a keystroke, though the
  // terminal read all of the input at once.
  EXPECT_EQ(terminal.read_keystroke(), 'c');
  line.clear();
  ASSERT_TRUE(terminal.read_line(line, 100));
  EXPECT_EQ(line, "d\n");
  line.clear();
  ASSERT_TRUE(terminal.read_line(line, 4));
  EXPECT_EQ(line, "efgh");
  ASSERT_TRUE(terminal.read_line(line, 4));  // appended: the rest of that line
  EXPECT_EQ(line, "efghij\n");
  line.clear();
  ASSERT_TRUE(terminal.read_line(line, 100));  // the last line, ended by the end of input
  EXPECT_EQ(line, "kl");
  line.clear();
  EXPECT_FALSE(terminal.read_line(line, 100));
  EXPECT_EQ(line, "");
  EXPECT_EQ(terminal.read_keystroke(), -1);
  EXPECT_FALSE(terminal.output_is_terminal());
}

// Over a pipe an escape sequence is bytes like any other, and nothing is
// shown for them.
TEST(PosixTerminalPipe, EscapeSequenceIsBytes) {
  PipeOnDescriptor in(STDIN_FILENO);
  in.write_all("\x1b[A\x1bOP\n");
  in.close_writer();
  PosixTerminal terminal;
  for (int expected : std::vector<int>{0x1b, '[', 'A', 0x1b, 'O', 'P', '\n', -1}) {
    EXPECT_EQ(terminal.read_keystroke(), expected);
  }
}

// So are a line's sequences and Backspace bytes: a line holds every byte.
TEST(PosixTerminalPipe, LineKeepsEscapeSequencesAndBackspaces) {
  PipeOnDescriptor in(STDIN_FILENO);
  const std::string text = "x.\x1b[D\x1bOPfi\x7f\bt\x1b\n";
  in.write_all(text + "\x7f");
  in.close_writer();
  PosixTerminal terminal;
  std::string line;
  ASSERT_TRUE(terminal.read_line(line, 100));
  EXPECT_EQ(line, text);
  EXPECT_EQ(terminal.read_keystroke(), 0x7f);
}

// Input that has not arrived yet on a non-blocking descriptor is not the
// end of input.
TEST(PosixTerminalPipe, NonBlockingInputIsWaitedFor) {
  PipeOnDescriptor in(STDIN_FILENO);
  set_non_blocking(in.reader());
  std::thread late_writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (::write(in.writer(), "late\nk", 6) != 6) ADD_FAILURE() << "the late input was not written";
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    in.close_writer();
  });
  PosixTerminal terminal;
  std::string line;
  EXPECT_TRUE(terminal.read_line(line, 100));
  EXPECT_EQ(line, "late\n");
  EXPECT_EQ(terminal.read_keystroke(), 'k');
  EXPECT_EQ(terminal.read_keystroke(), -1);
  late_writer.join();
}

// A full non-blocking output pipe makes the write wait, not drop the rest.
TEST(PosixTerminalPipe, NonBlockingOutputIsWrittenCompletely) {
  std::string text = pattern_bytes(256 * 1024, 5);
  std::string received;
  std::atomic<bool> written{false};
  {
    PipeOnDescriptor out(STDOUT_FILENO);
    ::fcntl(out.writer(), F_SETPIPE_SZ, 4096);
    set_non_blocking(out.writer());
    std::thread writer([&] {
      PosixTerminal terminal;
      terminal.write_out(text);
      written = true;
    });
    // Start reading only when the pipe has surely filled up.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    char buffer[8192];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (received.size() < text.size() && std::chrono::steady_clock::now() < deadline) {
      pollfd ready{out.reader(), POLLIN, 0};
      if (::poll(&ready, 1, 100) <= 0) {
        if (written) break;  // the writer gave up on the rest
        continue;
      }
      ssize_t n = ::read(out.reader(), buffer, sizeof buffer);
      if (n <= 0) break;
      received.append(buffer, static_cast<size_t>(n));
    }
    writer.join();
  }
  EXPECT_TRUE(written);
  EXPECT_EQ(received.size(), text.size());
  EXPECT_TRUE(received == text);
}

// ------------------------------------- the same through the real program

std::string data_file_fixture() {
  return header_of({"SIMPLE  =                    T", "BITPIX  =                    8",
                    "NAXIS   =                    1", "NAXIS1  =                 2880", "END"}) +
         pattern_bytes(2880, 3);
}

struct ProgramDirectoryCase {
  const char* name;
  std::string input;
  std::string output_path;
  std::string echo;
};

void PrintTo(const ProgramDirectoryCase& c, std::ostream* os) { *os << c.name; }

class ProgramDirectoryAnswer : public testing::TestWithParam<ProgramDirectoryCase> {};

// A read of the program that took more than its line would leave the key
// read nothing, and the file would land elsewhere or not at all.
TEST_P(ProgramDirectoryAnswer, KeyIsTheByteAfterTheNameLine) {
  const ProgramDirectoryCase& c = GetParam();
  TempDir dir;
  std::filesystem::create_directory("out");
  std::filesystem::create_directory("o");
  write_file("x.fit", data_file_fixture());
  RunResult run = run_program({.input = c.input, .time_limit_seconds = 20});
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_NE(run.output.find(IMG_DIR_PROMPT + c.echo), std::string::npos) << run.output;
  EXPECT_NE(run.output.find(DONE), std::string::npos);
  EXPECT_EQ(read_file(c.output_path), pattern_bytes(2880, 3));
  EXPECT_TRUE(run.output.ends_with(std::string(MENU_TEXT) + FAREWELL));
}

INSTANTIATE_TEST_SUITE_P(Dialogue, ProgramDirectoryAnswer,
                         testing::ValuesIn(std::vector<ProgramDirectoryCase>{
                             {"EnterPutsItHere", "3\nx.fit\n\n\n0\n", "x.img", "\r"},
                             {"CarriageReturnPutsItHere", "3\nx.fit\n\r\n0\n", "x.img", "\r"},
                             {"KeyThenEnterIsOneLetterDirectory", "3\nx.fit\no\n\n0\n", "o/x.img",
                              "o"},
                             {"KeyAndLineTogether", "3\nx.fit\nout\n\n0\n", "out/x.img", "o"},
                             {"AllOnOneLineThenKey", "3 x.fit\nout\n\n0\n", "out/x.img", "o"},
                         }),
                         [](const testing::TestParamInfo<ProgramDirectoryCase>& info) {
                           return std::string(info.param.name);
                         });

// Input of any size is read within bounded memory: a name of 100 MB, and
// input that never ends. The growth of the program's peak resident set
// over a run that waits at the menu, reading nothing, is what is judged (a
// sanitizer build starts larger): about 1 MiB for the name, 2 under the
// sanitizers, where holding it would take 100.
TEST(ProgramInput, OverLongNameAndEndlessInputInBoundedMemory) {
  TempDir dir;
  constexpr long SLACK_KIB = 4 * 1024;
  constexpr size_t NAME_SIZE = 100u << 20;
  // Input that never comes: the program waits at the menu until it is
  // killed, its peak read just before.
  RunResult quiet = run_program({.feed = [](int) { ::pause(); }, .time_limit_seconds = 2});
  ASSERT_TRUE(quiet.timed_out);
  ASSERT_EQ(quiet.output, MENU_TEXT);
  ASSERT_GT(quiet.peak_rss_kib, 0);

  RunResult long_name = run_program({.feed =
                                         [](int fd) {
                                           const std::string chunk(1u << 20, 'n');
                                           auto put = [fd](std::string_view bytes) {
                                             while (!bytes.empty()) {
                                               ssize_t n = ::write(fd, bytes.data(), bytes.size());
                                               if (n <= 0) return;
                                               bytes.remove_prefix(static_cast<size_t>(n));
                                             }
                                           };
                                           put("3\n");
                                           for (size_t i = 0; i < NAME_SIZE / chunk.size(); ++i)
                                             put(chunk);
                                           put("\n\n0\n");
                                         },
                                     .time_limit_seconds = 60});
  ASSERT_FALSE(long_name.timed_out);
  EXPECT_EQ(long_name.exit_status, 0);
  // The name is cut at the word limit and fails to open; the key after
  // its line and the 0 after that are read as they were typed.
  EXPECT_NE(long_name.output.find("Can't open " + std::string(WORD_LIMIT, 'n') + "\n" + NOT_DONE),
            std::string::npos);
  EXPECT_TRUE(long_name.output.ends_with(std::string(MENU_TEXT) + FAREWELL));
  ASSERT_GT(long_name.peak_rss_kib, 0);
  EXPECT_LE(long_name.peak_rss_kib, quiet.peak_rss_kib + SLACK_KIB)
      << "a run that reads nothing peaks at " << quiet.peak_rss_kib << " KiB";

  // Zero bytes with no line end: the program reads and drops them until
  // it is killed.
  RunResult endless = run_program({.input_path = "/dev/zero", .time_limit_seconds = 3});
  EXPECT_TRUE(endless.timed_out);
  EXPECT_EQ(endless.signal, SIGKILL);
  ASSERT_GT(endless.peak_rss_kib, 0);
  RecordProperty("peak_rss_kib_waiting", std::to_string(quiet.peak_rss_kib));
  RecordProperty("peak_rss_kib_long_name", std::to_string(long_name.peak_rss_kib));
  RecordProperty("peak_rss_kib_endless", std::to_string(endless.peak_rss_kib));
  EXPECT_LE(endless.peak_rss_kib, quiet.peak_rss_kib + SLACK_KIB)
      << "a run that reads nothing peaks at " << quiet.peak_rss_kib << " KiB";
}

// A reader of the program's output that goes away ends neither the program
// nor its operation: the file is made whole and the run ends as usual, with
// the status of a run whose screen was lost.
TEST(ProgramOutput, ClosedOutputPipeDoesNotEndTheRun) {
  TempDir dir;
  write_file("x.fit", data_file_fixture());
  const std::string input = "3\nx.fit\n\n\n0\n";
  int in[2], out[2];
  ASSERT_EQ(::pipe(in), 0);
  ASSERT_EQ(::pipe(out), 0);
  ASSERT_EQ(::write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  ::close(in[1]);
  ::close(out[0]);  // nobody will ever read the output
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(out[1], 2);
    ::signal(SIGPIPE, SIG_DFL);
    ::execl(FITSPARTS_BINARY, FITSPARTS_BINARY, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (::waitpid(pid, &status, WNOHANG) != pid) {
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      FAIL() << "the program did not end";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(read_file("x.img"), pattern_bytes(2880, 3));
}

// A signal the program was started with ignored (as nohup starts it) stays
// ignored; one it was started with at its default ends it, by that signal,
// at the menu.
TEST(ProgramSignals, OnesStartedIgnoredStayIgnored) {
  for (const bool ignored : {true, false}) {
    SCOPED_TRACE(ignored ? "started ignored" : "started at the default");
    int to_child[2], from_child[2];
    ASSERT_EQ(::pipe(to_child), 0);
    ASSERT_EQ(::pipe(from_child), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::dup2(to_child[0], 0);
      ::dup2(from_child[1], 1);
      for (int fd : {to_child[0], to_child[1], from_child[0], from_child[1]}) ::close(fd);
      for (int sig : {SIGTERM, SIGHUP, SIGINT}) ::signal(sig, ignored ? SIG_IGN : SIG_DFL);
      ::execl(FITSPARTS_BINARY, FITSPARTS_BINARY, static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(to_child[0]);
    ::close(from_child[1]);
    std::string output;
    char buffer[4096];
    while (output.size() < std::string(MENU_TEXT).size()) {
      pollfd ready{from_child[0], POLLIN, 0};
      if (::poll(&ready, 1, 10000) <= 0) break;
      const ssize_t n = ::read(from_child[0], buffer, sizeof buffer);
      if (n <= 0) break;
      output.append(buffer, static_cast<size_t>(n));
    }
    EXPECT_EQ(output, MENU_TEXT);
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) ::kill(pid, sig);
    // Given the time to act on them before the menu's answer comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // A program the signal ended takes no answer: the write fails, and
    // does not end this test by SIGPIPE.
    const auto before = ::signal(SIGPIPE, SIG_IGN);
    const ssize_t written = ::write(to_child[1], "0\n", 2);
    ::signal(SIGPIPE, before);
    if (ignored) {
      EXPECT_EQ(written, 2);
    }
    ::close(to_child[1]);
    while (true) {
      const ssize_t n = ::read(from_child[0], buffer, sizeof buffer);
      if (n <= 0) break;
      output.append(buffer, static_cast<size_t>(n));
    }
    ::close(from_child[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    if (ignored) {
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 0);
      EXPECT_EQ(output, std::string(MENU_TEXT) + FAREWELL);
    } else {
      // By whichever came first: the first sent, or, when the others were
      // pending by then, the lowest-numbered of them.
      ASSERT_TRUE(WIFSIGNALED(status));
      EXPECT_TRUE(WTERMSIG(status) == SIGTERM || WTERMSIG(status) == SIGHUP ||
                  WTERMSIG(status) == SIGINT)
          << WTERMSIG(status);
      EXPECT_EQ(output, MENU_TEXT);
    }
  }
}

}  // namespace
