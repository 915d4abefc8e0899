#pragma once

// What each host gives the batch file's turns: a lock that every run of the
// program in one current directory finds, and the deletion of the batch
// file itself.

// Waits for the current directory's lock and holds it. A lock that can't be
// had is not held: the check of the line before it is carried out still
// stands.
void take_directory_lock();
// Gives the lock back, when it is held.
void release_directory_lock();
// Async-signal-safe on a host with signals: deletes the batch file at its
// name, whoever wrote it; the caller knows that this run did.
void delete_batch_file();
