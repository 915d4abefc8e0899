#include "files/output_file.h"

#include <cerrno>
#include <utility>

#include "files/unfinished_outputs.h"

OutputFile::OutputFile(OutputFile&& other) noexcept { *this = std::move(other); }

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this == &other) return *this;
  discard();
  handle_ = std::exchange(other.handle_, NO_FILE);
  identity_ = other.identity_;
  hidden_path_ = std::exchange(other.hidden_path_, {});
  target_path_ = std::exchange(other.target_path_, {});
  existing_ = other.existing_;
  in_place_ = std::exchange(other.in_place_, false);
  empty_pending_ = std::exchange(other.empty_pending_, false);
  finished_ = std::exchange(other.finished_, false);
  unfinished_handle_ = std::exchange(other.unfinished_handle_, -1);
  return *this;
}

// An output neither committed nor discarded was never finished.
OutputFile::~OutputFile() { discard(); }

void OutputFile::untrack() {
  untrack_unfinished_output(unfinished_handle_);
  unfinished_handle_ = -1;
}

void OutputFile::reset() {
  handle_ = NO_FILE;
  hidden_path_.clear();
  target_path_.clear();
  in_place_ = empty_pending_ = finished_ = false;
}

bool OutputFile::open(const std::string& path, FileAccess access, ExistingOutput existing) {
  discard();
  existing_ = existing;
  OutputTarget target;
  if (int error = find_output_target(path, existing, target)) {
    errno = error;
    return false;
  }
  target_path_ = target.path;
  OpenedFile opened;
  int error = EACCES;
  if (target.directory_takes_new_files) {
    if (create_hidden_file(target.directory, access, opened, hidden_path_)) {
      // The successor keeps what the host keeps of the replaced file.
      if (target.exists) host_adopt_attributes(opened.handle, target.path);
      handle_ = opened.handle;
      identity_ = opened.identity;
      // Removed if a signal ends the program before it is in place.
      unfinished_handle_ = track_unfinished_output(hidden_path_, handle_, identity_);
      return true;
    }
    error = errno;
  }
  // Where no new file can stand beside it, an existing target that may be
  // written is written in place.
  const bool in_place = target.exists && existing == ExistingOutput::replace &&
                        (error == EACCES || error == EPERM || error == EROFS);
  if (!in_place || !host_open(target.path, access, FileCreation::must_exist, opened)) {
    if (in_place) error = errno;
    reset();
    errno = error;
    return false;
  }
  handle_ = opened.handle;
  identity_ = opened.identity;
  in_place_ = true;
  empty_pending_ = target.existing.st_size != 0;
  // Tracked from its first change: at once when it is already empty.
  if (!empty_pending_) {
    unfinished_handle_ = track_unfinished_output(target_path_, handle_, identity_);
  }
  return true;
}

bool OutputFile::begin_writing() {
  if (!empty_pending_) return true;
  empty_pending_ = false;
  unfinished_handle_ = track_unfinished_output(target_path_, handle_, identity_);
  return host_truncate(handle_, 0);
}

bool OutputFile::finish() {
  if (handle_ == NO_FILE || finished_) return false;
  finished_ = true;
  // Closed whether or not the pending emptying worked.
  const bool began = begin_writing();
  const bool closed = host_close(handle_);
  return began && closed;
}

bool OutputFile::put_in_place() {
  if (handle_ == NO_FILE || !finished_) return false;
  bool ok = true;
  if (!hidden_path_.empty()) {
    // The complete output takes its target's name in one rename, within
    // one directory: nothing is copied again.
    if (host_rename(hidden_path_, target_path_, existing_ == ExistingOutput::replace)) {
      hidden_path_.clear();
    } else {
      ok = false;
      const int error = errno;
      host_remove(hidden_path_);
      errno = error;
    }
  }
  // Only now is the output complete under its name; until here a signal
  // removes its hidden file.
  untrack();
  reset();
  return ok;
}

bool OutputFile::commit() {
  if (finish()) return put_in_place();
  discard();
  return false;
}

void OutputFile::discard() {
  if (handle_ == NO_FILE) return;
  const int failure = errno;
  if (!finished_) {
    // A target written in place can't be removed (its directory takes no
    // change) and is left empty rather than half-written.
    if (in_place_ && !empty_pending_) (void)host_truncate(handle_, 0);
    host_close(handle_);
  }
  if (!hidden_path_.empty()) host_remove(hidden_path_);
  untrack();
  reset();
  errno = failure;
}
