#include "files/unfinished_outputs.h"

#include <csignal>

#include <atomic>
#include <cstring>
#include <iterator>

namespace {

// Long enough for any path either host takes.
constexpr size_t MAX_KEPT_PATH = 4096;

// The most a group's output's number adds to its lock's name.
constexpr size_t MEMBER_SUFFIX = 1 + 20;

struct UnfinishedOutput {
  volatile std::sig_atomic_t in_use = 0;
  // For a group's lock: how many of its outputs may stand under its name.
  volatile size_t members = 0;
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
  if (path.size() > MAX_KEPT_PATH - MEMBER_SUFFIX) return -1;
  for (int i = 0; i < static_cast<int>(std::size(g_outputs)); ++i) {
    UnfinishedOutput& slot = g_outputs[i];
    if (slot.in_use) continue;
    slot.file = file;
    slot.identity = identity;
    slot.members = 0;
    std::memcpy(slot.path, path.c_str(), path.size() + 1);
    // The record is complete before a signal handler can see it in use.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    slot.in_use = 1;
    return i;
  }
  return -1;
}

void set_unfinished_group_size(int handle, size_t members) {
  if (handle >= 0 && handle < static_cast<int>(std::size(g_outputs)))
    g_outputs[handle].members = members;
}

void untrack_unfinished_output(int handle) {
  if (handle >= 0 && handle < static_cast<int>(std::size(g_outputs))) g_outputs[handle].in_use = 0;
}

void remove_unfinished_outputs() {
  for (UnfinishedOutput& slot : g_outputs) {
    if (!slot.in_use) continue;
    // A group's outputs first, by the names their lock's gives them: no
    // one else makes such a name while the lock is this run's.
    const size_t members = slot.members;
    if (members > 0) {
      char name[MAX_KEPT_PATH + 1];
      const size_t length = std::strlen(slot.path);
      std::memcpy(name, slot.path, length);
      name[length] = '.';
      for (size_t index = 0; index < members; ++index) {
        char digits[MEMBER_SUFFIX];
        size_t n = 0;
        size_t left = index;
        do {
          digits[n++] = static_cast<char>('0' + left % 10);
          left /= 10;
        } while (left > 0);
        for (size_t i = 0; i < n; ++i) name[length + 1 + i] = digits[n - 1 - i];
        name[length + 1 + n] = '\0';
        host_remove_unfinished_name(name);
      }
    }
    host_remove_unfinished(slot.path, slot.file, slot.identity);
    slot.in_use = 0;
  }
}
