#include "files/host_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "files/output_name.h"

namespace {

int access_flags(FileAccess access) {
  switch (access) {
    case FileAccess::read:
      return O_RDONLY;
    case FileAccess::write:
      return O_WRONLY;
    case FileAccess::read_write:
      return O_RDWR;
  }
  return O_RDONLY;
}

FileIdentity identity_of(const struct stat& st) {
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

int fd_of(FileHandle file) { return static_cast<int>(file); }

}  // namespace

bool host_open(const std::string& path, FileAccess access, FileCreation creation,
               OpenedFile& opened) {
  opened = {};
  // O_NONBLOCK keeps the open of a FIFO from waiting for a peer; anything
  // but a regular file is then refused.
  const int flags = access_flags(access) | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  int fd = -1;
  bool created = false;
  if (creation != FileCreation::must_exist) {
    fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL, 0666);
    created = fd >= 0;
    if (fd < 0 && errno == EEXIST && creation == FileCreation::create_or_empty) {
      // A dangling link: this open makes the file it names, and that file
      // is then this stream's to remove on failure.
      struct stat target;
      const bool target_missing = ::stat(path.c_str(), &target) != 0 && errno == ENOENT;
      fd = ::open(path.c_str(), flags | O_CREAT, 0666);
      if (fd >= 0 && target_missing) {
        if (char* real = ::realpath(path.c_str(), nullptr)) {
          opened.made_through_link = real;
          std::free(real);
        }
      }
    }
  } else {
    fd = ::open(path.c_str(), flags);
  }
  if (fd < 0) return false;

  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    if (created) ::unlink(path.c_str());
    errno = error;
    return false;
  }
  // O_NONBLOCK stays: on a regular file reads and writes are the same with
  // it and without (the kernel copy, which splices, clears it itself), and
  // clearing it at every open would cost two calls a file.
  // An existing file is emptied only now that it is known to be regular,
  // and only when it holds anything: emptying a file marks it, on some
  // file systems, for a write-out of everything at its close.
  if (creation == FileCreation::create_or_empty && !created && st.st_size != 0 &&
      ::ftruncate(fd, 0) != 0) {
    ::close(fd);
    return false;
  }
  opened.handle = fd;
  opened.identity = identity_of(st);
  opened.created = created || !opened.made_through_link.empty();
  return true;
}

FileHandle host_standard_input() { return STDIN_FILENO; }
FileHandle host_standard_output() { return STDOUT_FILENO; }
void host_widen_pipe(FileHandle file) {
  struct stat st;
  if (::fstat(fd_of(file), &st) != 0 || !S_ISFIFO(st.st_mode)) return;
  // The most an unprivileged process may ask for, by default.
  constexpr int WIDE_PIPE = 1 << 20;
  if (::fcntl(fd_of(file), F_GETPIPE_SZ) < WIDE_PIPE)
    (void)::fcntl(fd_of(file), F_SETPIPE_SZ, WIDE_PIPE);
}

bool host_is_terminal(FileHandle file) { return ::isatty(fd_of(file)) == 1; }

bool host_file_identity(FileHandle file, FileIdentity& identity) {
  struct stat st;
  if (::fstat(fd_of(file), &st) != 0) return false;
  identity = identity_of(st);
  return true;
}

int64_t host_read(FileHandle file, void* buffer, size_t n) {
  for (;;) {
    ssize_t got = ::read(fd_of(file), buffer, n);
    if (got < 0 && errno == EINTR) continue;
    return got;
  }
}

int64_t host_read_at(FileHandle file, void* buffer, size_t n, int64_t offset) {
  for (;;) {
    ssize_t got = ::pread(fd_of(file), buffer, n, offset);
    if (got < 0 && errno == EINTR) continue;
    return got;
  }
}

int64_t host_write(FileHandle file, const void* data, size_t n) {
  for (;;) {
    ssize_t done = ::write(fd_of(file), data, n);
    if (done < 0 && errno == EINTR) continue;
    return done == 0 ? -1 : done;
  }
}

bool host_seek(FileHandle file, int64_t offset) {
  return ::lseek(fd_of(file), offset, SEEK_SET) >= 0;
}

int64_t host_tell(FileHandle file) { return ::lseek(fd_of(file), 0, SEEK_CUR); }

int64_t host_size(FileHandle file) {
  struct stat st;
  return ::fstat(fd_of(file), &st) == 0 ? st.st_size : -1;
}

bool host_truncate(FileHandle file, int64_t size) { return ::ftruncate(fd_of(file), size) == 0; }

bool host_reserve(FileHandle file, int64_t from, int64_t length) {
  // A file system in memory has no blocks to place: setting pages aside
  // ahead of the writes only costs it time (a tenth of a copy on tmpfs).
  struct statfs fs;
  if (::fstatfs(fd_of(file), &fs) == 0 && (fs.f_type == TMPFS_MAGIC || fs.f_type == RAMFS_MAGIC)) {
    errno = EOPNOTSUPP;
    return false;
  }
  return ::fallocate(fd_of(file), FALLOC_FL_KEEP_SIZE, from, length) == 0;
}

bool host_close(FileHandle file) { return ::close(fd_of(file)) == 0; }

bool host_rename(const std::string& from, const std::string& to, bool replace) {
  if (replace) return ::rename(from.c_str(), to.c_str()) == 0;
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without that rename: a new link fails just the same
  // where a file stands.
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  ::unlink(from.c_str());
  return true;
}

bool host_remove(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool host_create_held(const std::string& path, FileAccess access, OpenedFile& opened,
                      FileHandle& hold) {
  hold = NO_FILE;
  if (!host_open(path, access, FileCreation::must_be_new, opened)) return false;
  const int fd = fd_of(opened.handle);
  // Another run's sweep may have found the file between its making and
  // this lock: its lock was free. That run removes it (or has already),
  // and this one tries another name.
  struct stat st;
  int error = EEXIST;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) error = errno;
  } else if (::fstat(fd, &st) != 0) {
    error = errno;
  } else if (st.st_nlink > 0) {
    // The lock belongs to the open file, which the copy keeps open after
    // the writer's handle is closed.
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy >= 0) {
      hold = copy;
      return true;
    }
    error = errno;
    ::unlink(path.c_str());
  }
  ::close(fd);
  opened = {};
  errno = error;
  return false;
}

bool host_create_unnamed(const std::string& directory, FileAccess access, OpenedFile& opened) {
  opened = {};
  // The tests' stand-in for a file system that makes no unnamed files.
  if (std::getenv("FITSPARTS_TEST_NO_UNNAMED_FILES") != nullptr) {
    errno = EOPNOTSUPP;
    return false;
  }
  // A file made with no name is written to, never read as a FIFO: no
  // O_NONBLOCK is needed, and so none to clear.
  const int fd = ::open(directory.c_str(), access_flags(access) | O_TMPFILE | O_CLOEXEC, 0666);
  if (fd < 0) {
    // A kernel older than O_TMPFILE reads it as O_DIRECTORY for writing.
    if (errno == EISDIR) errno = EOPNOTSUPP;
    return false;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return false;
  }
  opened.handle = fd;
  opened.identity = identity_of(st);
  opened.created = true;
  return true;
}

bool host_hold(FileHandle file) { return ::flock(fd_of(file), LOCK_EX | LOCK_NB) == 0; }

bool host_link_unnamed(FileHandle file, const std::string& to) {
  // By the handle itself where this process may (CAP_DAC_READ_SEARCH),
  // else through its /proc name; the first that works is kept for the run.
  static bool by_proc = false;
  if (!by_proc) {
    if (::linkat(fd_of(file), "", AT_FDCWD, to.c_str(), AT_EMPTY_PATH) == 0) return true;
    if (errno != ENOENT && errno != EPERM) return false;
  }
  char name[40];
  std::snprintf(name, sizeof name, "/proc/self/fd/%d", fd_of(file));
  if (::linkat(AT_FDCWD, name, AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) != 0) return false;
  by_proc = true;
  return true;
}

bool host_rename_held(FileHandle, const std::string& from, const std::string& to, bool replace) {
  return host_rename(from, to, replace);
}

void host_remove_held(FileHandle, const std::string& path) { ::unlink(path.c_str()); }

bool host_remove_unless_held(const std::string& path) {
  constexpr int FLAGS = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
  int fd = ::open(path.c_str(), O_RDONLY | FLAGS);
  // A file whose mode lets its owner write it only.
  if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), O_WRONLY | FLAGS);
  if (fd < 0) return false;
  bool removed = false;
  struct stat held, named;
  // The lock is free: the run that made the file has ended, or has just
  // renamed or removed it. Only the very file still at the name goes.
  if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
      ::lstat(path.c_str(), &named) == 0 && identity_of(named) == identity_of(held)) {
    removed = ::unlink(path.c_str()) == 0;
  }
  ::close(fd);
  return removed;
}

std::vector<std::string> host_names_in(const std::string& directory, std::string_view prefix) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    std::string_view name(entry->d_name);
    if (name.starts_with(prefix)) names.emplace_back(name);
  }
  ::closedir(dir);
  return names;
}

bool host_sync(FileHandle file) {
  if (::fdatasync(fd_of(file)) == 0) return true;
  // A pipe or a terminal keeps nothing to put on a device.
  return errno == EINVAL || errno == EROFS;
}

bool host_sync_directory(const std::string& directory) {
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0 || errno == EINVAL;
  ::close(fd);
  return synced;
}

bool host_open_stream(const std::string& path, OpenedFile& opened) {
  opened = {};
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) || S_ISBLK(st.st_mode)) {
    const int error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    errno = error;
    return false;
  }
  opened.handle = fd;
  opened.identity = identity_of(st);
  return true;
}

void host_adopt_attributes(FileHandle file, const std::string& existing) {
  struct stat old;
  if (::stat(existing.c_str(), &old) != 0) return;
  // Changing the owner clears set-id bits, so the mode comes after.
  if (::fchown(fd_of(file), old.st_uid, old.st_gid) != 0 &&
      ::fchown(fd_of(file), static_cast<uid_t>(-1), old.st_gid) != 0) {
    // Neither owner nor group may be given: the output keeps this user's.
  }
  (void)::fchmod(fd_of(file), old.st_mode & 07777);
}

bool host_identity(const std::string& path, FileIdentity& identity) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  identity = identity_of(st);
  return true;
}

int host_directory_error(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return errno;
  return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

void host_remove_output(const std::string& path, const FileIdentity& identity,
                        const std::string& made_through_link) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return;
  FileIdentity through;
  if (S_ISREG(st.st_mode) && identity_of(st) == identity) {
    ::unlink(path.c_str());
  } else if (S_ISLNK(st.st_mode) && host_identity(path, through) && through == identity) {
    // The output was reached through a link: leave the link; remove the
    // file it names when this stream made it, else leave that file empty
    // rather than half-written.
    struct stat target;
    if (!made_through_link.empty() && ::lstat(made_through_link.c_str(), &target) == 0 &&
        S_ISREG(target.st_mode) && identity_of(target) == identity) {
      ::unlink(made_through_link.c_str());
    } else if (::truncate(path.c_str(), 0) != 0) {
      // Nothing is left to try on a file this stream did not make.
    }
  }
}

void host_remove_unfinished(const char* path, FileHandle file, const FileIdentity& identity) {
  // lstat, unlink and ftruncate are async-signal-safe.
  struct stat st;
  if (::lstat(path, &st) == 0 && S_ISREG(st.st_mode) && identity_of(st) == identity &&
      ::unlink(path) != 0 && ::ftruncate(fd_of(file), 0) != 0) {
    // Nothing more is safe to try inside a signal handler.
  }
}

void host_remove_unfinished_name(const char* path) { ::unlink(path); }

std::string host_path(std::string_view name) {
  std::string path(name);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

std::string host_join(std::string_view directory, std::string_view name) {
  std::string path(directory);
  if (!path.empty() && path.back() != '/') path.push_back('/');
  return path.append(name);
}

// The system splits a path here.
bool host_separates(char c) { return c == '/'; }
