#include "files/file_copy.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>

namespace {

constexpr size_t FALLBACK_CHUNK = 128 * 1024;

bool kernel_cannot_copy(int error) {
  return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP ||
         error == EPERM || error == EBADF;
}

}  // namespace

CopyResult copy_whole_file(Stream& from, Stream& to) {
  if (!to.flush() || !from.seek(0)) return CopyResult::write_failed;
  const int in = from.fd();
  const int out = to.fd();
  // The kernel copies the bytes the source says it holds; reads and writes
  // then take whatever follows, to the end as read: a file that grew, or
  // one whose size tells nothing (a /proc file says 0). A kernel copy past
  // the source's end is never asked for: it would fail with EFBIG when the
  // output has just reached a file-size limit.
  struct stat st;
  if (::fstat(in, &st) != 0) return CopyResult::read_failed;
  size_t remaining = static_cast<size_t>(st.st_size);
  // The output's space for the whole source is set aside before the copy.
  to.reserve(static_cast<int64_t>(remaining));
  int64_t copied = 0;
  while (remaining > 0) {
    ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, std::min<size_t>(remaining, 1 << 30), 0);
    if (n > 0) {
      copied += n;
      remaining -= static_cast<size_t>(n);
      continue;
    }
    if (n == 0) break;
    if (errno == EINTR) continue;
    if (kernel_cannot_copy(errno)) break;
    // A full device or a file-size limit shows here as ENOSPC or EFBIG;
    // an error on the source side as EIO.
    return errno == EIO ? CopyResult::read_failed : CopyResult::write_failed;
  }
  // Both streams go on where the kernel left their files.
  if (copied > 0) {
    const off_t at = ::lseek(out, 0, SEEK_CUR);
    if (at < 0 || !to.seek(at)) return CopyResult::write_failed;
  }
  if (!from.seek(copied)) return CopyResult::read_failed;

  auto buffer = std::make_unique<char[]>(FALLBACK_CHUNK);
  for (;;) {
    size_t n = from.read(buffer.get(), FALLBACK_CHUNK);
    if (n > 0 && !to.write(buffer.get(), n)) return CopyResult::write_failed;
    if (n < FALLBACK_CHUNK) break;
  }
  if (from.read_failed()) return CopyResult::read_failed;
  return to.flush() ? CopyResult::done : CopyResult::write_failed;
}

CopyResult copy_rest(Stream& source, Stream& output) {
  std::array<char, COPY_CHUNK_SIZE> buffer;
  for (;;) {
    size_t n = source.read(buffer.data(), buffer.size());
    if (n == 0) break;
    if (!output.write(buffer.data(), n)) return CopyResult::write_failed;
  }
  if (source.read_failed()) return CopyResult::read_failed;
  return output.flush() ? CopyResult::done : CopyResult::write_failed;
}
