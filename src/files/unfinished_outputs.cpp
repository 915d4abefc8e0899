#include "files/unfinished_outputs.h"

#include <csignal>

#include <atomic>
#include <cstring>
#include <iterator>

namespace {

// Long enough for any path either host takes.
constexpr size_t MAX_KEPT_PATH = 4096;

struct UnfinishedOutput {
  volatile std::sig_atomic_t in_use = 0;
  FileHandle file = NO_FILE;
  FileIdentity identity;
  char path[MAX_KEPT_PATH + 1] = {};
};

// A split or a join has at most two outputs open at once; a few more slots
// cost nothing.
UnfinishedOutput g_outputs[8];

}  // namespace

int track_unfinished_output(const std::string& path, FileHandle file,
                            const FileIdentity& identity) {
  if (path.size() > MAX_KEPT_PATH) return -1;
  for (int i = 0; i < static_cast<int>(std::size(g_outputs)); ++i) {
    UnfinishedOutput& slot = g_outputs[i];
    if (slot.in_use) continue;
    slot.file = file;
    slot.identity = identity;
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
    host_remove_unfinished(slot.path, slot.file, slot.identity);
    slot.in_use = 0;
  }
}
