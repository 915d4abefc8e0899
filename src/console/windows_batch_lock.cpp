#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "console/batch_lock.h"
#include "console/command_interpreter.h"

namespace {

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

}  // namespace

BatchLock::BatchLock() : handle_(0) {
  const std::string name = lock_name();
  HANDLE lock = name.empty() ? nullptr : ::CreateMutexA(nullptr, FALSE, name.c_str());
  if (!lock) return;
  // An abandoned turn (a run that ended without giving it back) is taken
  // over like a free one.
  const DWORD waited = ::WaitForSingleObject(lock, INFINITE);
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
    ::CloseHandle(lock);
    return;
  }
  handle_ = reinterpret_cast<intptr_t>(lock);
}

BatchLock::~BatchLock() {
  if (handle_) {
    HANDLE lock = reinterpret_cast<HANDLE>(handle_);
    ::ReleaseMutex(lock);
    ::CloseHandle(lock);
  }
}

void delete_batch_file() { ::DeleteFileA(COPY_BATCH_FILE); }
