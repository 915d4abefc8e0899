// Runs take turns over the batch file: one turn at a time per current
// directory, waited for while another run holds it and taken over from a
// run that ended in it; the interpreter carries out only this run's line
// and ends the turn once it has read it, and a signal deletes this run's
// batch file and no other.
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

// Whether a run holds the turn now: the batch file stands there, locked.
bool turn_is_held() {
  int fd = ::open(COPY_BATCH_FILE, O_RDONLY);
  if (fd < 0) return false;
  bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
  ::close(fd);
  return held;
}

bool lock_is_free() { return !turn_is_held(); }

// Another run's turn, from the outside: its batch file, made and locked.
// It ends as the run's turn ends, its file deleted, or as a killed run's
// does, its file left behind.
TEST(BatchTurn, WaitsWhileAnotherRunHoldsTheTurn) {
  for (const bool deleted : {true, false}) {
    SCOPED_TRACE(deleted ? "the other run deletes its batch file" : "the other run is killed");
    TempDir dir;
    write_file(COPY_BATCH_FILE, "copy theirs/b theirs.fit");
    int held = ::open(COPY_BATCH_FILE, O_RDONLY);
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
      bool wrote = false;
      {
        BatchTurn turn;
        BatchFailure failure;
        wrote = turn.write("copy mine/b mine.fit", failure) &&
                read_file(COPY_BATCH_FILE) == "copy mine/b mine.fit";
      }
      if (::write(report[1], wrote ? "t" : "f", 1) != 1) ::_exit(1);
      ::_exit(0);
    }
    ::close(report[1]);
    EXPECT_FALSE(readable_within(report[0], 300)) << "the turn was taken while another run held it";
    if (deleted) {
      ASSERT_EQ(::unlink(COPY_BATCH_FILE), 0);
    }
    ::close(held);
    char said = 0;
    EXPECT_TRUE(readable_within(report[0], 10000)) << "the turn was not taken once free";
    EXPECT_EQ(::read(report[0], &said, 1), 1);
    EXPECT_EQ(said, 't') << "the turn's batch file was not made anew with this run's line";
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ::close(report[0]);
    EXPECT_FALSE(file_exists(COPY_BATCH_FILE)) << "the turn's end leaves no batch file";
  }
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
// run wrote it and it is still this run's.
TEST(BatchTurn, AnEndingSignalDeletesThisRunsBatchFileOnly) {
  enum class Before { turn_taken, line_written, line_read_then_another_runs_file };
  struct Case {
    const char* what;
    int signal;
    Before before;
    bool left;  // whether a batch file stays
  };
  const Case cases[] = {
      {"SIGINT, in the turn", SIGINT, Before::turn_taken, false},
      {"SIGINT, this run's line", SIGINT, Before::line_written, false},
      {"SIGTERM, this run's line", SIGTERM, Before::line_written, false},
      {"SIGHUP, this run's line", SIGHUP, Before::line_written, false},
      {"SIGTERM, another run's file after this run's turn", SIGTERM,
       Before::line_read_then_another_runs_file, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      install_interrupt_handler();
      BatchTurn turn;
      BatchFailure failure;
      if (c.before != Before::turn_taken) {
        BatchFile* batch = turn.write("copy a+b/b c", failure);
        if (!batch) ::_exit(3);
        if (c.before == Before::line_read_then_another_runs_file) {
          batch->read_through();
          write_file(COPY_BATCH_FILE, "copy x/b y");
        }
      }
      ::raise(c.signal);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), c.signal);
    EXPECT_EQ(file_exists(COPY_BATCH_FILE), c.left);
  }
}

}  // namespace
