#include "files/file_copy.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>

#include "files/progress.h"

namespace {

constexpr size_t FALLBACK_CHUNK = 128 * 1024;
// With a progress report to keep, the kernel is asked for this much at a
// time, so that the report moves a few times a second; without one, for
// the whole source at once.
constexpr int64_t KERNEL_STEP_WATCHED = int64_t{16} << 20;

bool kernel_cannot_copy(int error) {
  return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP ||
         error == EPERM || error == EBADF;
}

}  // namespace

CopyResult copy_whole_file(Stream& from, Stream& to, CopyProgress* progress) {
  if (!to.flush() || !from.seek(0)) return CopyResult::write_failed;
  // The kernel copies the bytes the source says it holds; reads and writes
  // then take whatever follows, to the end as read: a file that grew, or
  // one whose size tells nothing (a /proc file says 0). A kernel copy past
  // the source's end is never asked for: it would fail with EFBIG when the
  // output has just reached a file-size limit.
  // A stream (standard input) tells no size: it is read to its end.
  const int64_t size = from.seekable() ? from.file_size() : 0;
  if (size < 0) return CopyResult::read_failed;
  // The output's space for the whole source is set aside before the copy.
  to.reserve(size);
  int error = 0;
  const int64_t step = progress ? KERNEL_STEP_WATCHED : std::max<int64_t>(size, 1);
  for (int64_t copied = 0; copied < size;) {
    const int64_t n = to.copy_in_kernel(from, std::min(step, size - copied), error);
    copied += n;
    if (progress) progress->advance(static_cast<uint64_t>(n));
    if (error != 0 || n == 0) break;
  }
  if (to.error()) return CopyResult::write_failed;
  // A full device or a file-size limit shows here as ENOSPC or EFBIG; an
  // error on the source side as EIO. Both streams stand where the kernel
  // stopped, and plain reads and writes go on from there.
  if (error != 0 && !kernel_cannot_copy(error)) {
    errno = error;
    return error == EIO ? CopyResult::read_failed : CopyResult::write_failed;
  }

  auto buffer = std::make_unique_for_overwrite<char[]>(FALLBACK_CHUNK);
  for (;;) {
    size_t n = from.read(buffer.get(), FALLBACK_CHUNK);
    if (n > 0 && !to.write(buffer.get(), n)) return CopyResult::write_failed;
    if (progress) progress->advance(n);
    if (n < FALLBACK_CHUNK) break;
  }
  if (from.read_failed()) return CopyResult::read_failed;
  return to.flush() ? CopyResult::done : CopyResult::write_failed;
}

CopyResult copy_rest(Stream& source, Stream& output, CopyProgress* progress) {
  if (progress) progress->begin(source.file_size() - source.position());
  CopyResult result = CopyResult::done;
  // Into standard output (a pipe, most often) the kernel moves a file's
  // pages by itself where it can, one copy fewer than reads and writes
  // make; the pieces below take whatever it leaves.
  if (!output.seekable() && source.seekable()) {
    int error = 0;
    const int64_t step = progress ? KERNEL_STEP_WATCHED : int64_t{1} << 62;
    for (;;) {
      const int64_t n = output.copy_in_kernel(source, step, error);
      if (progress) progress->advance(static_cast<uint64_t>(n));
      if (error != 0 || n == 0) break;
    }
    if (output.error()) {
      result = CopyResult::write_failed;
    } else if (error != 0 && !kernel_cannot_copy(error)) {
      errno = error;
      result = error == EIO ? CopyResult::read_failed : CopyResult::write_failed;
    }
  }
  std::array<char, COPY_CHUNK_SIZE> buffer;
  while (result == CopyResult::done) {
    size_t n = source.read(buffer.data(), buffer.size());
    if (n == 0) break;
    if (!output.write(buffer.data(), n)) {
      result = CopyResult::write_failed;
      break;
    }
    if (progress) progress->advance(n);
  }
  if (result == CopyResult::done && source.read_failed()) result = CopyResult::read_failed;
  if (result == CopyResult::done && !output.flush()) result = CopyResult::write_failed;
  if (progress) {
    // Erasing the line must not lose the reason of a failure.
    const int failure = errno;
    progress->end();
    errno = failure;
  }
  return result;
}

CopyResult copy_span(Stream& from, Stream& to, int64_t length, CopyProgress* progress) {
  to.reserve(length);
  int error = 0;
  const int64_t step = progress ? KERNEL_STEP_WATCHED : std::max<int64_t>(length, 1);
  int64_t copied = 0;
  while (copied < length) {
    const int64_t n = to.copy_in_kernel(from, std::min(step, length - copied), error);
    copied += n;
    if (progress) progress->advance(static_cast<uint64_t>(n));
    if (error != 0) break;
    if (n == 0) {
      // The source ended before the span did.
      errno = 0;
      return CopyResult::read_failed;
    }
  }
  if (to.error()) return CopyResult::write_failed;
  if (error != 0 && !kernel_cannot_copy(error)) {
    errno = error;
    return error == EIO ? CopyResult::read_failed : CopyResult::write_failed;
  }
  auto buffer = std::make_unique_for_overwrite<char[]>(FALLBACK_CHUNK);
  while (copied < length) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(FALLBACK_CHUNK, length - copied));
    const size_t n = from.read(buffer.get(), want);
    if (n > 0 && !to.write(buffer.get(), n)) return CopyResult::write_failed;
    if (progress) progress->advance(n);
    copied += static_cast<int64_t>(n);
    if (n < want) {
      if (!from.read_failed()) errno = 0;
      return CopyResult::read_failed;
    }
  }
  return to.flush() ? CopyResult::done : CopyResult::write_failed;
}
