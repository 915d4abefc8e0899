#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "console/batch_lock.h"
#include "console/command_interpreter.h"

namespace {

int g_lock_fd = -1;

}  // namespace

void take_directory_lock() {
  // The lock is on the directory itself, so that it leaves no file behind
  // and binds every run whatever path it took to the directory.
  g_lock_fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (g_lock_fd < 0) return;
  while (::flock(g_lock_fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      ::close(g_lock_fd);
      g_lock_fd = -1;
      return;
    }
  }
}

void release_directory_lock() {
  if (g_lock_fd >= 0) {
    ::close(g_lock_fd);  // ends the lock
    g_lock_fd = -1;
  }
}

void delete_batch_file() { ::unlink(COPY_BATCH_FILE); }
