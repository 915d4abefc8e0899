#include "console/batch_turn.h"

#include <windows.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>

#include "console/command_interpreter.h"

namespace {

HANDLE g_lock = nullptr;
bool g_turn_held = false;
std::string g_line;
volatile std::sig_atomic_t g_batch_is_ours = 0;
bool g_deleted_early = false;

// Runs in one current directory take turns through a mutex named after that
// directory's full path (in one case, as this host compares names): every
// run of this program on the machine finds the same one by whatever
// spelling it reached the directory.
std::string lock_name() {
  char full[MAX_PATH * 2];
  DWORD n = ::GetFullPathNameA(".", sizeof full, full, nullptr);
  if (n == 0 || n >= sizeof full) return {};
  uint64_t hash = 1469598103934665603ull;  // FNV-1a
  for (DWORD i = 0; i < n; ++i) {
    char c = full[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '/') c = '\\';
    if (c == '\\' && i + 1 == n) break;  // "C:\dir\" and "C:\dir" are one
    hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  }
  char name[64];
  std::snprintf(name, sizeof name, "Local\\fitsparts-batch-%016llx",
                static_cast<unsigned long long>(hash));
  return name;
}

void end_turn() {
  if (g_lock) {
    ::ReleaseMutex(g_lock);
    ::CloseHandle(g_lock);
    g_lock = nullptr;
  }
  g_turn_held = false;
  g_line.clear();
}

void delete_own_batch_file() {
  if (!g_batch_is_ours) return;
  ::DeleteFileA(COPY_BATCH_FILE);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_batch_is_ours = 0;
}

}  // namespace

BatchTurn::BatchTurn() {
  end_turn();
  g_deleted_early = false;
  const std::string name = lock_name();
  // Without a name for the lock the check of the line before it is carried
  // out still stands.
  if (!name.empty()) g_lock = ::CreateMutexA(nullptr, FALSE, name.c_str());
  if (g_lock) {
    // An abandoned turn (a run that ended without giving it back) is taken
    // over like a free one.
    const DWORD waited = ::WaitForSingleObject(g_lock, INFINITE);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
      ::CloseHandle(g_lock);
      g_lock = nullptr;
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
  if (g_batch_is_ours) ::DeleteFileA(COPY_BATCH_FILE);
}
