#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// What each host gives the batch file's turns (posix_batch_lock.cpp,
// windows_batch_lock.cpp): the turn itself, found by every run of the
// program in one current directory, the batch file made in it, and its
// deletion.

// Why the batch file could not be made or written.
struct BatchFailure {
  bool opening = true;  // it could not be made; else its line could not be written
  int error = 0;        // an errno value
  // Where a batch file that no live run holds stands at the name and can't
  // be removed: the user it belongs to.
  std::string left_by;
};

// This run's turn in the current directory, waited for while another run
// holds it, with the batch file made there, empty, while this lives. A
// batch file whose run has ended is removed first, never carried out.
class BatchLock {
 public:
  explicit BatchLock(BatchFailure& failure);
  ~BatchLock();
  BatchLock(const BatchLock&) = delete;
  BatchLock& operator=(const BatchLock&) = delete;

  // Whether the batch file was made; when not, the failure says why.
  bool made() const { return made_; }
  // Writes the line, the whole content of the batch file; false with errno
  // set when it can't be.
  bool write(std::string_view line);
  // The interpreter, not this run, deletes the batch file from here on:
  // where the host keeps it open only to show that its run lives, it is
  // let go of. The turn is still held.
  void let_go_of_file();

 private:
  bool made_ = false;
  intptr_t file_ = -1;  // the host's own handle of the batch file
  intptr_t lock_ = 0;   // and of the turn, where it is not the file's
};

// Async-signal-safe on a host with signals: deletes the batch file at its
// name; the caller knows that it is this run's.
void delete_batch_file();
