#pragma once
#include <optional>
#include <string>

#include "console/batch_lock.h"

// Runs that join in one current directory take turns over its one copy
// batch file: a run holds the turn from before it writes the batch file
// until that file is gone again, so that no run writes over, carries out or
// deletes another's line. A run that ended in its turn (killed) leaves the
// file behind, and the next run's turn removes it. The copy itself runs
// after the turn where the host lets it: once the interpreter has read this
// run's line and opened every file of it, it deletes the batch file and the
// turn ends, so that joins of large files still copy side by side.

class BatchTurn;

// This run's batch file, written in its turn: the one line an interpreter
// carries out for this run, whatever else stands at the name.
class BatchFile {
 public:
  const std::string& line() const { return line_; }
  // The interpreter has read the line and no longer needs the file: it is
  // deleted and the turn ends.
  void read_through();
  // Deletes it, when this run's file is still there.
  void remove();
  // The interpreter is to delete it ("del copycmnd.bat"): this run lets go
  // of it, but still holds the turn.
  void hand_over();

 private:
  friend class BatchTurn;
  BatchFile(BatchTurn& turn, std::string line) : turn_(turn), line_(std::move(line)) {}
  BatchTurn& turn_;
  std::string line_;
};

// This run's turn, taken when made (waiting for other runs to end theirs)
// and ended when destroyed; a batch file of this run still there is then
// deleted.
class BatchTurn {
 public:
  BatchTurn();
  ~BatchTurn();
  BatchTurn(const BatchTurn&) = delete;
  BatchTurn& operator=(const BatchTurn&) = delete;

  // Writes the line into this turn's fresh batch file (a file or link that
  // stood at its name was replaced, never written through). Nothing, with
  // what failed, when it can't be.
  BatchFile* write(const std::string& line, BatchFailure& failure);

 private:
  friend class BatchFile;
  void remove_file();
  void end();
  BatchFailure failure_;
  std::optional<BatchLock> lock_;
  std::optional<BatchFile> file_;
};

// Async-signal-safe: deletes the batch file when this run wrote it and it
// is still there.
void remove_own_batch_file();
