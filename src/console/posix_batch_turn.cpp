#include "console/batch_turn.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "console/command_interpreter.h"

namespace {

int g_lock_fd = -1;
bool g_turn_held = false;
std::string g_line;
volatile sig_atomic_t g_batch_is_ours = 0;
bool g_deleted_early = false;

void end_turn() {
  if (g_lock_fd >= 0) {
    ::close(g_lock_fd);  // ends the lock
    g_lock_fd = -1;
  }
  g_turn_held = false;
  g_line.clear();
}

void delete_own_batch_file() {
  if (!g_batch_is_ours) return;
  ::unlink(COPY_BATCH_FILE);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_batch_is_ours = 0;
}

}  // namespace

BatchTurn::BatchTurn() {
  end_turn();
  g_deleted_early = false;
  // The lock is on the directory itself, so that it leaves no file behind
  // and binds every run whatever path it took to the directory. A current
  // directory that can't be opened for reading gives no lock: the check of
  // the line before it is carried out still stands.
  g_lock_fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (g_lock_fd >= 0) {
    while (::flock(g_lock_fd, LOCK_EX) != 0) {
      if (errno != EINTR) {
        ::close(g_lock_fd);
        g_lock_fd = -1;
        break;
      }
    }
  }
  g_turn_held = true;
}

BatchTurn::~BatchTurn() {
  delete_own_batch_file();
  end_turn();
  g_deleted_early = false;
}

void batch_file_coming() {
  g_batch_is_ours = 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

void batch_file_not_made() { g_batch_is_ours = 0; }

void batch_file_written(const std::string& line) { g_line = line; }

const std::string* own_batch_line() { return g_turn_held ? &g_line : nullptr; }

void batch_file_read() {
  if (!g_turn_held) return;
  delete_own_batch_file();
  g_deleted_early = true;
  end_turn();
}

bool batch_file_deleted_early() {
  bool was = g_deleted_early;
  g_deleted_early = false;
  return was;
}

void remove_own_batch_file() {
  if (g_batch_is_ours) ::unlink(COPY_BATCH_FILE);
}
