#pragma once
#include <cstdint>

// What each host gives the batch file's turns (posix_batch_lock.cpp,
// windows_batch_lock.cpp): a lock that every run of the program in one
// current directory finds, and the deletion of the batch file itself.

// The current directory's lock, waited for and held while this lives. A
// lock that can't be had is not held: the check of the line before it is
// carried out still stands.
class BatchLock {
 public:
  BatchLock();
  ~BatchLock();
  BatchLock(const BatchLock&) = delete;
  BatchLock& operator=(const BatchLock&) = delete;

 private:
  intptr_t handle_;  // the host's own: a descriptor, or a mutex's handle
};

// Async-signal-safe on a host with signals: deletes the batch file at its
// name, whoever wrote it; the caller knows that this run did.
void delete_batch_file();
