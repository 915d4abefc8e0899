#include "files/file_copy.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
  // Only the source's own bytes are asked for: a probe past its end would
  // fail with EFBIG when the output has just reached a file-size limit.
  struct stat st;
  if (::fstat(in, &st) != 0) return CopyResult::read_failed;
  size_t remaining = static_cast<size_t>(st.st_size);
  // The output's space for the whole source is set aside before the copy.
  to.reserve(static_cast<int64_t>(remaining));
  bool use_kernel = true;
  bool copied_any = false;
  while (remaining > 0) {
    ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, std::min<size_t>(remaining, 1 << 30), 0);
    if (n > 0) {
      copied_any = true;
      remaining -= static_cast<size_t>(n);
      continue;
    }
    if (n == 0) break;
    if (errno == EINTR) continue;
    if (!copied_any && kernel_cannot_copy(errno)) {
      use_kernel = false;
      break;
    }
    // A full device or a file-size limit shows here as ENOSPC or EFBIG;
    // an error on the source side as EIO.
    return errno == EIO ? CopyResult::read_failed : CopyResult::write_failed;
  }
  if (use_kernel) return CopyResult::done;

  auto buffer = std::make_unique<char[]>(FALLBACK_CHUNK);
  for (;;) {
    size_t n = from.read(buffer.get(), FALLBACK_CHUNK);
    if (n > 0 && !to.write(buffer.get(), n)) return CopyResult::write_failed;
    if (n < FALLBACK_CHUNK) break;
  }
  if (from.read_failed()) return CopyResult::read_failed;
  return to.flush() ? CopyResult::done : CopyResult::write_failed;
}
