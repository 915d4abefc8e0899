#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "console/batch_lock.h"
#include "console/command_interpreter.h"

BatchLock::BatchLock() {
  // The lock is on the directory itself, so that it leaves no file behind
  // and binds every run whatever path it took to the directory.
  const int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  handle_ = fd;
  if (fd < 0) return;
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      ::close(fd);
      handle_ = -1;
      return;
    }
  }
}

BatchLock::~BatchLock() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));  // ends the lock
}

void delete_batch_file() { ::unlink(COPY_BATCH_FILE); }
