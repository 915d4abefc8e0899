#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "console/batch_lock.h"
#include "console/command_interpreter.h"

// The turn is a lock on the batch file itself: made exclusively, then
// locked for as long as its run's turn lasts. Anyone who may make the file
// in a directory can find it there, even in a directory that can't be read,
// and a lock that no one holds tells that its run has ended.

namespace {

bool lock(int fd) {
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// Whether the open file is still the one at the batch file's name.
bool still_at_name(int fd) {
  struct stat held;
  struct stat named;
  return ::fstat(fd, &held) == 0 && held.st_nlink > 0 && ::lstat(COPY_BATCH_FILE, &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

std::string user_name(uid_t uid) {
  std::vector<char> buffer(16384);
  passwd entry;
  passwd* found = nullptr;
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
    return found->pw_name;
  }
  return "user " + std::to_string(uid);
}

// Something stands at the batch file's name. Waits while a live run holds
// it; removes it when it is no run's (a leftover of a run that ended, or
// not a regular file at all). False, with why, when it can't be removed.
bool clear_name(BatchFailure& failure) {
  struct stat st;
  if (::lstat(COPY_BATCH_FILE, &st) != 0) {
    if (errno == ENOENT) return true;
    failure = {true, errno, {}};
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    // A link, a directory, a FIFO: no run's batch file. It is replaced, never
    // opened or written through.
    if (::unlink(COPY_BATCH_FILE) == 0 || errno == ENOENT) return true;
    failure = {true, errno, {}};
    return false;
  }
  const int fd = ::open(COPY_BATCH_FILE, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // Gone, or something else by now: looked at again.
    if (errno == ENOENT || errno == ELOOP) return true;
    failure = {true, errno, {}};
    return false;
  }
  struct stat held;
  if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
    ::close(fd);
    return true;
  }
  // A live run holds the lock until its turn ends: this waits for that.
  if (!lock(fd)) {
    failure = {true, errno, {}};
    ::close(fd);
    return false;
  }
  // Its run deleted it as its turn ended, or another run removed it first.
  if (!still_at_name(fd)) {
    ::close(fd);
    return true;
  }
  // Its run ended without deleting it. It is removed while its lock is
  // held, so that no other run removes a newer one in its place.
  if (::unlink(COPY_BATCH_FILE) == 0 || errno == ENOENT) {
    ::close(fd);
    return true;
  }
  failure = {true, errno, user_name(held.st_uid)};
  ::close(fd);
  return false;
}

}  // namespace

BatchLock::BatchLock(BatchFailure& failure) {
  for (;;) {
    const int fd =
        ::open(COPY_BATCH_FILE, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) {
      // Another run that came upon the file before it was locked takes it
      // for a leftover and may remove it: then it is made again. Where the
      // file system has no locks, the check of the line the interpreter
      // carries out still stands.
      if (!lock(fd) || still_at_name(fd)) {
        file_ = fd;
        made_ = true;
        return;
      }
      ::close(fd);
      continue;
    }
    if (errno != EEXIST) {
      failure = {true, errno, {}};
      return;
    }
    if (!clear_name(failure)) return;
  }
}

BatchLock::~BatchLock() {
  if (file_ >= 0) ::close(static_cast<int>(file_));  // ends the lock
}

bool BatchLock::write(std::string_view line) {
  while (!line.empty()) {
    const ssize_t n = ::write(static_cast<int>(file_), line.data(), line.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    line.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void BatchLock::let_go_of_file() {}

void delete_batch_file() { ::unlink(COPY_BATCH_FILE); }
