#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>

#include "console/batch_lock.h"
#include "console/command_interpreter.h"
#include "files/windows_errors.h"
#include "files/host_files.h"
#include "files/windows_unicode.h"

namespace {

// Runs in one current directory take turns through a mutex named after
// that directory's identity, its volume's serial number and its file index:
// every run of this program on the machine finds the same one by whatever
// spelling it reached the directory (another drive letter, a link, another
// case).
std::string lock_name() {
  FileIdentity directory;
  if (!host_identity(".", directory)) return {};
  char name[80];
  std::snprintf(name, sizeof name, "Local\\fitsparts-batch-%08llx-%016llx",
                static_cast<unsigned long long>(directory.volume),
                static_cast<unsigned long long>(directory.index));
  return name;
}

// The batch file of this run, held open while its run lives without
// letting anyone delete it, which is how a later run tells it from a
// leftover. The Ctrl-C handler lets go of it before it deletes the file.
HANDLE volatile g_held = nullptr;

void let_go(HANDLE expected) {
  HANDLE h = reinterpret_cast<HANDLE>(::InterlockedCompareExchangePointer(
      reinterpret_cast<PVOID volatile*>(&g_held), nullptr, expected));
  if (h && h == expected) ::CloseHandle(h);
}

// A run waiting for another run's batch file to go looks again this often.
constexpr DWORD WAIT_MS = 20;

// The account that owns a file, by name; "" when it can't be told.
std::string owner_of(const char* path) {
  DWORD size = 0;
  ::GetFileSecurityA(path, OWNER_SECURITY_INFORMATION, nullptr, 0, &size);
  if (size == 0) return {};
  std::string descriptor(size, '\0');
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  if (!::GetFileSecurityA(path, OWNER_SECURITY_INFORMATION, descriptor.data(), size, &size) ||
      !::GetSecurityDescriptorOwner(descriptor.data(), &owner, &defaulted) || !owner) {
    return {};
  }
  wchar_t name[256];
  wchar_t domain[256];
  DWORD name_size = 256;
  DWORD domain_size = 256;
  SID_NAME_USE use;
  if (!::LookupAccountSidW(nullptr, owner, name, &name_size, domain, &domain_size, &use)) {
    return {};
  }
  return narrow(name);
}

enum class AtName { gone, held_by_live_run, failed };

// Something stands at the batch file's name: removed when no live run
// holds it (that run let no one delete it). False, with why, when it can't
// be removed.
AtName clear_name(BatchFailure& failure) {
  if (::DeleteFileA(COPY_BATCH_FILE)) return AtName::gone;
  const DWORD error = ::GetLastError();
  if (error == ERROR_FILE_NOT_FOUND) return AtName::gone;
  if (error == ERROR_SHARING_VIOLATION) return AtName::held_by_live_run;
  const DWORD attributes = ::GetFileAttributesA(COPY_BATCH_FILE);
  if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
      !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    // Not this user's to delete. Whether its run lives: a live run has it
    // open, so that it can't be opened by anyone alone.
    HANDLE alone = ::CreateFileA(COPY_BATCH_FILE, GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (alone == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_SHARING_VIOLATION) {
      return AtName::held_by_live_run;
    }
    if (alone != INVALID_HANDLE_VALUE) {
      ::CloseHandle(alone);
      std::string owner = owner_of(COPY_BATCH_FILE);
      failure = {true, EACCES, owner.empty() ? std::string("another user") : owner};
      return AtName::failed;
    }
  }
  ::SetLastError(error);
  set_errno_from_last_error();
  failure = {true, errno, {}};
  return AtName::failed;
}

}  // namespace

BatchLock::BatchLock(BatchFailure& failure) {
  const std::string name = lock_name();
  HANDLE lock = name.empty() ? nullptr : ::CreateMutexA(nullptr, FALSE, name.c_str());
  if (lock) {
    // An abandoned turn (a run that ended without giving it back) is taken
    // over like a free one.
    const DWORD waited = ::WaitForSingleObject(lock, INFINITE);
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
      lock_ = reinterpret_cast<intptr_t>(lock);
    } else {
      ::CloseHandle(lock);
    }
  }
  // Runs that don't share the mutex (another session's) still find each
  // other's batch file held.
  for (;;) {
    HANDLE file = ::CreateFileA(COPY_BATCH_FILE, GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      file_ = reinterpret_cast<intptr_t>(file);
      g_held = file;
      made_ = true;
      return;
    }
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
      set_errno_from_last_error();
      failure = {true, errno, {}};
      return;
    }
    switch (clear_name(failure)) {
      case AtName::gone:
        break;
      case AtName::held_by_live_run:
        ::Sleep(WAIT_MS);
        break;
      case AtName::failed:
        return;
    }
  }
}

BatchLock::~BatchLock() {
  let_go_of_file();
  if (lock_) {
    HANDLE lock = reinterpret_cast<HANDLE>(lock_);
    ::ReleaseMutex(lock);
    ::CloseHandle(lock);
  }
}

bool BatchLock::write(std::string_view line) {
  HANDLE file = reinterpret_cast<HANDLE>(file_);
  while (!line.empty()) {
    DWORD written = 0;
    if (!::WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) ||
        written == 0) {
      set_errno_from_last_error();
      return false;
    }
    line.remove_prefix(written);
  }
  return true;
}

void BatchLock::let_go_of_file() {
  if (file_ == -1) return;
  let_go(reinterpret_cast<HANDLE>(file_));
  file_ = -1;
}

void delete_batch_file() {
  HANDLE h = reinterpret_cast<HANDLE>(
      ::InterlockedExchangePointer(reinterpret_cast<PVOID volatile*>(&g_held), nullptr));
  if (h) ::CloseHandle(h);
  ::DeleteFileA(COPY_BATCH_FILE);
}
