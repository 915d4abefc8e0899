#include "files/file_copy.h"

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
  // The kernel copies the bytes the source says it holds; reads and writes
  // then take whatever follows, to the end as read: a file that grew, or
  // one whose size tells nothing (a /proc file says 0). A kernel copy past
  // the source's end is never asked for: it would fail with EFBIG when the
  // output has just reached a file-size limit.
  const int64_t size = from.file_size();
  if (size < 0) return CopyResult::read_failed;
  // The output's space for the whole source is set aside before the copy.
  to.reserve(size);
  int error = 0;
  to.copy_in_kernel(from, size, error);
  if (to.error()) return CopyResult::write_failed;
  // A full device or a file-size limit shows here as ENOSPC or EFBIG; an
  // error on the source side as EIO. Both streams stand where the kernel
  // stopped, and plain reads and writes go on from there.
  if (error != 0 && !kernel_cannot_copy(error)) {
    return error == EIO ? CopyResult::read_failed : CopyResult::write_failed;
  }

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
