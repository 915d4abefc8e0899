#pragma once
// What the fuzz targets share: a checked property that stops the run, and
// an in-memory regular file that a Stream can open by name.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#define FUZZ_CHECK(condition)                                                                \
  do {                                                                                       \
    if (!(condition)) {                                                                      \
      std::fprintf(stderr, "property broken: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
      __builtin_trap();                                                                      \
    }                                                                                        \
  } while (0)

// A memory-backed regular file, reused from one input to the next. Opening
// its /proc path gives a new open file of its own, at offset 0, as a file on
// disk would.
class MemoryFile {
 public:
  explicit MemoryFile(const char* name) : fd_(::memfd_create(name, 0)) {
    if (fd_ < 0) std::abort();
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  ~MemoryFile() { ::close(fd_); }

  void set(std::string_view bytes) {
    if (::ftruncate(fd_, 0) != 0) std::abort();
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
      if (n <= 0) std::abort();
      done += static_cast<size_t>(n);
    }
  }

  std::string content() const {
    std::string bytes;
    char buffer[65536];
    off_t at = 0;
    ssize_t n;
    while ((n = ::pread(fd_, buffer, sizeof buffer, at)) > 0) {
      bytes.append(buffer, static_cast<size_t>(n));
      at += n;
    }
    return bytes;
  }

  const std::string& path() const { return path_; }

 private:
  int fd_;
  std::string path_;
};
