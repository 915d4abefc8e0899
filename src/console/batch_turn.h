#pragma once
#include <string>

// Runs that join in one current directory take turns over its one copy
// batch file: a run holds an exclusive lock on the current directory from
// before it writes the batch file until that file is gone again, so that no
// run writes over, carries out or deletes another's line. The copy itself
// runs after the turn: once the interpreter has read this run's line and
// opened every file of it, it deletes the batch file and the turn ends, so
// that joins of large files still copy side by side.

// The turn of this run, taken when made (waiting for other runs to end
// theirs) and ended when destroyed; a batch file of this run still there
// is then deleted.
class BatchTurn {
 public:
  BatchTurn();
  ~BatchTurn();
  BatchTurn(const BatchTurn&) = delete;
  BatchTurn& operator=(const BatchTurn&) = delete;
};

// Called right before the batch file is made: from here a signal that ends
// the program deletes it.
void batch_file_coming();
// The batch file could not be made after all: what stands at its name is
// not this run's.
void batch_file_not_made();
// The line this run wrote into the batch file.
void batch_file_written(const std::string& line);

// The line this run wrote, while its turn is held; nullptr when no turn is
// held (a batch file that no run of this program wrote).
const std::string* own_batch_line();

// The interpreter has read this run's line and no longer needs the file:
// it is deleted and the turn ends.
void batch_file_read();

// Whether the batch file that "del" would delete is already gone because
// batch_file_read() deleted it; asking forgets it. Another run's batch file
// may stand at that name by then.
bool batch_file_deleted_early();

// Async-signal-safe: deletes the batch file when this run wrote it.
void remove_own_batch_file();
