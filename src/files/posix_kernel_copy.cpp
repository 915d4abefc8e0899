// The kernel's copy between two files, with neither file's bytes passing
// through the program. Through a pipe of its own with splice: with a pipe of
// 1 MiB (or 512 KiB, where the system allows no more) the kernel moves a
// join's shifted data faster than copy_file_range does, which goes through
// a pipe of 64 KiB itself. Where
// splice is refused, copy_file_range; where that is too, the caller reads
// and writes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "files/host_files.h"

namespace {

// Asked for in turn. 1 MiB is the usual pipe-max-size; the pipe's pages
// are the source's own in the page cache, so a larger pipe costs the
// process no memory of its own.
constexpr int PIPE_SIZES[] = {1024 * 1024, 512 * 1024};

int fd_of(FileHandle file) { return static_cast<int>(file); }

// The one pipe of the process, made at the first copy and kept empty
// between copies.
struct SplicePipe {
  int read_end = -1;
  int write_end = -1;
  size_t size = 0;
  bool refused = false;  // the system gave no pipe: copy_file_range only

  bool ready() {
    if (read_end >= 0) return true;
    if (refused) return false;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
      refused = true;
      return false;
    }
    read_end = ends[0];
    write_end = ends[1];
    // A system that allows less (pipe-max-size, or an unprivileged user
    // past pipe-user-pages-soft) keeps the size it gives.
    for (const int asked : PIPE_SIZES)
      if (::fcntl(write_end, F_SETPIPE_SZ, asked) >= 0) break;
    const int given = ::fcntl(write_end, F_GETPIPE_SZ);
    size = given > 0 ? static_cast<size_t>(given) : 65536;
    return true;
  }

  // Empties the pipe of the `left` bytes the output did not take (they
  // are given back to the source by moving it), so that the next copy
  // begins with an empty pipe. A pipe that can't be emptied is let go, and
  // the next copy makes a new one.
  void drain(size_t left) {
    char scrap[16 * 1024];
    while (left > 0) {
      const ssize_t n = ::read(read_end, scrap, std::min(left, sizeof scrap));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ::close(read_end);
        ::close(write_end);
        read_end = write_end = -1;
        return;
      }
      left -= static_cast<size_t>(n);
    }
  }
};

SplicePipe the_pipe;

bool splice_refused(int error) {
  return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == EBADF;
}

// A call of the kernel's that moves up to `ask` bytes from one file to
// another at their positions, as copy_file_range and splice do: the count
// moved, 0 at the source's end, -1 and errno on failure.
using DirectMove = ssize_t (*)(int from, int to, size_t ask);

ssize_t copy_file_range_move(int from, int to, size_t ask) {
  return ::copy_file_range(from, nullptr, to, nullptr, ask, 0);
}

// Into an output that is itself a pipe (standard output), the source's
// pages go straight in: nothing stands between that could hold bytes back.
ssize_t splice_move(int from, int to, size_t ask) {
  return ::splice(from, nullptr, to, nullptr, ask, SPLICE_F_MOVE);
}

// Moves up to `limit` bytes by `move`, a gigabyte a call at most, to the
// source's end or the first failure (its errno in `error`).
int64_t move_directly(DirectMove move, int from, int to, int64_t limit, int& error) {
  error = 0;
  int64_t copied = 0;
  while (copied < limit) {
    const size_t ask = static_cast<size_t>(std::min<int64_t>(limit - copied, 1 << 30));
    const ssize_t n = move(from, to, ask);
    if (n > 0) {
      copied += n;
      continue;
    }
    if (n == 0) break;
    if (errno == EINTR) continue;
    error = errno;
    break;
  }
  return copied;
}

enum class Round { moved, source_ended, failed, refused };

// Moves up to `ask` bytes from the source through the pipe into the
// output. On failure, whatever the pipe still holds is given back to the
// source by moving it back, so that the source stands just after the last
// byte the output took and nothing is lost or copied twice.
Round splice_round(int from, int to, size_t ask, int64_t& copied, bool first, int& error) {
  ssize_t in;
  do {
    in = ::splice(from, nullptr, the_pipe.write_end, nullptr, ask, SPLICE_F_MOVE);
  } while (in < 0 && errno == EINTR);
  if (in == 0) return Round::source_ended;
  if (in < 0) {
    error = errno;
    return first && splice_refused(error) ? Round::refused : Round::failed;
  }
  size_t left = static_cast<size_t>(in);
  bool wrote_any = false;
  while (left > 0) {
    const ssize_t out = ::splice(the_pipe.read_end, nullptr, to, nullptr, left, SPLICE_F_MOVE);
    if (out > 0) {
      left -= static_cast<size_t>(out);
      copied += out;
      wrote_any = true;
      continue;
    }
    if (out < 0 && errno == EINTR) continue;
    error = out < 0 ? errno : EIO;
    the_pipe.drain(left);
    if (::lseek(from, -static_cast<off_t>(left), SEEK_CUR) < 0) {
      // The source can't be put back: the bytes in the pipe are lost to
      // this copy, which must then fail whatever stopped it.
      error = EIO;
      return Round::failed;
    }
    return first && !wrote_any && splice_refused(error) ? Round::refused : Round::failed;
  }
  return Round::moved;
}

bool is_pipe(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode);
}

}  // namespace

namespace {

// Files are opened with O_NONBLOCK, so that the open of a FIFO does not
// wait; on a regular file it changes nothing for reads and writes, but
// splice takes it as SPLICE_F_NONBLOCK. It is cleared here, for the few
// files that are copied by the kernel, rather than at every open.
void make_blocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0 && (flags & O_NONBLOCK) != 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

}  // namespace

int64_t host_kernel_copy(FileHandle from, FileHandle to, int64_t limit, int& error) {
  error = 0;
  make_blocking(fd_of(from));
  make_blocking(fd_of(to));
  if (is_pipe(fd_of(to))) return move_directly(splice_move, fd_of(from), fd_of(to), limit, error);
  if (!the_pipe.ready())
    return move_directly(copy_file_range_move, fd_of(from), fd_of(to), limit, error);
  int64_t copied = 0;
  while (copied < limit) {
    const size_t ask = static_cast<size_t>(std::min<int64_t>(limit - copied, the_pipe.size));
    switch (splice_round(fd_of(from), fd_of(to), ask, copied, copied == 0, error)) {
      case Round::moved:
        continue;
      case Round::source_ended:
        return copied;
      case Round::refused:
        // A file system or a descriptor splice can't take: the source is
        // where it was, so the other copy starts afresh.
        return move_directly(copy_file_range_move, fd_of(from), fd_of(to), limit, error);
      case Round::failed:
        return copied;
    }
  }
  return copied;
}
