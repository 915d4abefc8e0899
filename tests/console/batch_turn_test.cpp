// Runs take turns over the batch file: one turn at a time per current
// directory, the interpreter carries out only this run's line and ends the
// turn once it has read it, and a signal deletes this run's batch file and
// no other.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "console/batch_turn.h"
#include "console/command_interpreter.h"
#include "console/interrupt.h"
#include "test_support.h"

namespace {

bool readable_within(int fd, int milliseconds) {
  pollfd ready{fd, POLLIN, 0};
  return ::poll(&ready, 1, milliseconds) == 1;
}

// Whether another open of the current directory can take the lock now.
bool lock_is_free() {
  int fd = ::open(".", O_RDONLY | O_DIRECTORY);
  bool free = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  if (fd >= 0) ::close(fd);
  return free;
}

TEST(BatchTurn, WaitsWhileAnotherRunHoldsTheTurn) {
  TempDir dir;
  int held = ::open(".", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The inherited descriptor shares the parent's lock; only the parent's
    // is to hold it.
    ::close(held);
    ::close(report[0]);
    BatchTurn turn;
    if (::write(report[1], "t", 1) != 1) ::_exit(1);
    ::_exit(0);
  }
  ::close(report[1]);
  EXPECT_FALSE(readable_within(report[0], 300)) << "the turn was taken while another run held it";
  ::close(held);
  EXPECT_TRUE(readable_within(report[0], 10000)) << "the turn was not taken once free";
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ::close(report[0]);
}

TEST(BatchTurn, TheInterpreterCarriesOutOnlyThisRunsLine) {
  TempDir dir;
  write_file("a", "first ");
  write_file("b", "second");
  ScriptedSession console;
  ScriptedTerminal& terminal = console.terminal;
  StandInInterpreter& interpreter = console.interpreter;
  {
    BatchTurn turn;
    BatchFailure failure;
    BatchFile* batch = turn.write("copy a+b/b mine", failure);
    ASSERT_NE(batch, nullptr);
    EXPECT_EQ(read_file(COPY_BATCH_FILE), "copy a+b/b mine");
    write_file(COPY_BATCH_FILE, "copy b+a/b theirs");
    EXPECT_FALSE(interpreter.run_batch_file(*batch));
    EXPECT_EQ(terminal.output(), "Bad command or file name\n");
    EXPECT_FALSE(file_exists("theirs"));
    EXPECT_FALSE(file_exists("mine"));
  }
  EXPECT_FALSE(file_exists(COPY_BATCH_FILE)) << "this run's turn ends with its batch file gone";
  EXPECT_TRUE(lock_is_free());
}

TEST(BatchTurn, EndsOnceTheLineIsReadSoThatTheCopyRunsOutsideIt) {
  TempDir dir;
  write_file("a", "first ");
  write_file("b", "second");
  ScriptedSession console;
  StandInInterpreter& interpreter = console.interpreter;
  {
    BatchTurn turn;
    EXPECT_FALSE(lock_is_free());
    BatchFailure failure;
    BatchFile* batch = turn.write("copy a+b/b mine", failure);
    ASSERT_NE(batch, nullptr);
    EXPECT_TRUE(interpreter.run_batch_file(*batch));
    EXPECT_EQ(read_file("mine"), "first second");
    EXPECT_FALSE(file_exists(COPY_BATCH_FILE));
    EXPECT_TRUE(lock_is_free()) << "the turn still held after the line was read";
    // Another run's batch file by now: this run's deletion, and the end of
    // its turn, leave it.
    write_file(COPY_BATCH_FILE, "copy b/b theirs");
    batch->remove();
    EXPECT_EQ(read_file(COPY_BATCH_FILE), "copy b/b theirs");
  }
  EXPECT_EQ(read_file(COPY_BATCH_FILE), "copy b/b theirs");
  // And a "del" outside any turn deletes what stands there, as always.
  EXPECT_TRUE(interpreter.run_command("del copycmnd.bat"));
  EXPECT_FALSE(file_exists(COPY_BATCH_FILE));
}

// A signal that ends the program deletes the batch file only when this
// run wrote it.
TEST(BatchTurn, AnEndingSignalDeletesThisRunsBatchFileOnly) {
  struct Case {
    const char* what;
    int signal;
    bool ours;
  };
  const Case cases[] = {
      {"SIGINT, this run's", SIGINT, true},
      {"SIGTERM, this run's", SIGTERM, true},
      {"SIGHUP, this run's", SIGHUP, true},
      {"SIGTERM, a batch file this run did not write", SIGTERM, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_file(COPY_BATCH_FILE, "copy x/b y");
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      install_interrupt_handler();
      BatchTurn turn;
      BatchFailure failure;
      if (c.ours && !turn.write("copy a+b/b c", failure)) ::_exit(3);
      ::raise(c.signal);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), c.signal);
    EXPECT_EQ(file_exists(COPY_BATCH_FILE), !c.ours);
  }
}

}  // namespace
