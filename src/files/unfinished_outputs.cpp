#include "files/unfinished_outputs.h"

#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace {

struct UnfinishedOutput {
  volatile sig_atomic_t in_use = 0;
  int fd = -1;
  dev_t device = 0;
  ino_t inode = 0;
  char path[PATH_MAX + 1] = {};
};

// A split or a join has at most two outputs open at once; a few more slots
// cost nothing.
UnfinishedOutput g_outputs[8];

}  // namespace

int track_unfinished_output(const std::string& path, int fd, dev_t device, ino_t inode) {
  if (path.size() > PATH_MAX) return -1;
  for (int i = 0; i < static_cast<int>(std::size(g_outputs)); ++i) {
    UnfinishedOutput& slot = g_outputs[i];
    if (slot.in_use) continue;
    slot.fd = fd;
    slot.device = device;
    slot.inode = inode;
    std::memcpy(slot.path, path.c_str(), path.size() + 1);
    // The record is complete before a signal handler can see it in use.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    slot.in_use = 1;
    return i;
  }
  return -1;
}

void untrack_unfinished_output(int handle) {
  if (handle >= 0 && handle < static_cast<int>(std::size(g_outputs))) g_outputs[handle].in_use = 0;
}

void remove_unfinished_outputs() {
  for (UnfinishedOutput& slot : g_outputs) {
    if (!slot.in_use) continue;
    struct stat st;
    // A file no longer at its recorded path has been put in place (or
    // replaced by someone else) and is left alone. One that can't be
    // removed, an output written in place, is emptied.
    if (::lstat(slot.path, &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == slot.device &&
        st.st_ino == slot.inode && ::unlink(slot.path) != 0) {
      ::ftruncate(slot.fd, 0);
    }
    slot.in_use = 0;
  }
}
