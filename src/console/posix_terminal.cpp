#include "console/posix_terminal.h"

#include "console/posix_interrupt.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Large enough that a long line or a flood of input costs few system
// calls, small enough to stay out of the memory figures.
constexpr size_t INPUT_BLOCK = 64 * 1024;

constexpr int ESC = 0x1b;
// A terminal sends the bytes of one key's escape sequence together; Esc
// pressed alone is known by nothing following it for this long.
constexpr int ESCAPE_WAIT_MS = 25;
// No key's sequence is longer; a run of parameter bytes beyond it is input.
constexpr size_t LONGEST_SEQUENCE = 32;

// Waits until fd is ready, at most wait_ms milliseconds (-1: for ever). A
// descriptor left non-blocking by whoever started the program says "not
// yet", not "no more", so its reads come here too.
bool wait_until_ready(int fd, short events, int wait_ms) {
  pollfd ready{fd, events, 0};
  for (;;) {
    int n = ::poll(&ready, 1, wait_ms);
    if (n > 0) return true;
    if (n == 0 || errno != EINTR) return false;
  }
}

// 0, or the errno of the write that failed. A console that is gone is not
// written again in this call, and the program goes on.
int write_all_of(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if ((errno == EAGAIN || errno == EWOULDBLOCK) && wait_until_ready(fd, POLLOUT, -1)) {
        continue;
      }
      return errno;
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

}  // namespace

PosixTerminal::PosixTerminal()
    : buffer_(std::make_unique_for_overwrite<char[]>(INPUT_BLOCK)),
      input_is_terminal_(::isatty(STDIN_FILENO) == 1) {}

void PosixTerminal::write_out(std::string_view text) {
  const int error = write_all_of(STDOUT_FILENO, text);
  if (error != 0 && output_error_ == 0) output_error_ = error;
}
// Standard error is where a failure would be told: there is nobody left to
// tell of its own.
void PosixTerminal::write_err(std::string_view text) { (void)write_all_of(STDERR_FILENO, text); }

bool PosixTerminal::fill(int wait_ms) {
  if (begin_ == end_) {
    begin_ = end_ = unshown_end_ = 0;
  } else if (end_ == INPUT_BLOCK) {
    std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
    end_ -= begin_;
    unshown_end_ -= begin_;
    begin_ = 0;
  }
  if (end_ == INPUT_BLOCK) return false;
  if (wait_ms >= 0 && !wait_until_ready(STDIN_FILENO, POLLIN, wait_ms)) return false;
  for (;;) {
    ssize_t n = ::read(STDIN_FILENO, buffer_.get() + end_, INPUT_BLOCK - end_);
    if (n > 0) {
      // Only a run that starts at the next byte is counted: a line read
      // leaves nothing shown in the buffer that a keystroke read could add
      // to, since a terminal in line mode gives at most one line per read.
      if (in_key_mode_ && unshown_end_ == end_) unshown_end_ += static_cast<size_t>(n);
      end_ += static_cast<size_t>(n);
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
        wait_until_ready(STDIN_FILENO, POLLIN, -1)) {
      continue;
    }
    return false;  // the end of input; a hung-up terminal counts as one
  }
}

int PosixTerminal::peek(int wait_ms) {
  if (begin_ == end_ && !fill(wait_ms)) return -1;
  return static_cast<unsigned char>(buffer_[begin_]);
}

// The sequences are those of rest_of_escape: ESC [ parameters and a final
// byte, ESC [ [ and a letter, ESC O and one byte; ESC before anything else
// is the Esc key, no character either. A line end is never part of one.
bool PosixTerminal::in_escape(unsigned char c) {
  switch (escape_) {
    case Escape::none:
      if (c != ESC) return false;
      escape_ = Escape::esc;
      return true;
    case Escape::esc:
      escape_length_ = 0;
      escape_ = c == '[' ? Escape::csi : c == 'O' ? Escape::ss3 : Escape::none;
      return escape_ != Escape::none || in_escape(c);
    case Escape::csi:
      if (escape_length_ == 0 && c == '[') {
        escape_ = Escape::csi_bracket;
        return true;
      }
      if (c >= 0x20 && c <= 0x7e && escape_length_ < LONGEST_SEQUENCE) {
        ++escape_length_;
        if (c >= 0x40) escape_ = Escape::none;  // the final byte
        return true;
      }
      escape_ = Escape::none;
      return in_escape(c);
    case Escape::csi_bracket:
    case Escape::ss3:
      escape_ = Escape::none;
      return c != '\n';
  }
  return false;
}

bool PosixTerminal::read_line(std::string& line, size_t limit) {
  bool got_any = false;
  size_t taken = 0;
  while (taken < limit) {
    if (begin_ == end_ && !fill(-1)) return got_any;
    got_any = true;
    if (input_is_terminal_) {
      // Byte by byte, leaving out what belongs to a key's sequence; what
      // the terminal did not show is shown as it is taken, without them.
      std::string unshown;
      bool line_ended = false;
      while (begin_ < end_ && taken < limit && !line_ended) {
        const char c = buffer_[begin_];
        const bool was_shown = begin_ >= unshown_end_;
        ++begin_;
        if (in_escape(static_cast<unsigned char>(c))) continue;
        line.push_back(c);
        ++taken;
        if (!was_shown) unshown.push_back(c);
        line_ended = c == '\n';
      }
      unshown_end_ = std::max(unshown_end_, begin_);
      if (!unshown.empty()) write_out(unshown);
      if (line_ended) break;
      continue;
    }
    const char* from = buffer_.get() + begin_;
    size_t n = std::min(end_ - begin_, limit - taken);
    const void* lf = std::memchr(from, '\n', n);
    if (lf) n = static_cast<size_t>(static_cast<const char*>(lf) - from) + 1;
    if (unshown_end_ > begin_) {
      // Typed ahead while a keystroke was read: the terminal did not show
      // these, so the program does, as the line they belong to is taken.
      write_out(std::string_view(from, std::min(n, unshown_end_ - begin_)));
    }
    line.append(from, n);
    begin_ += n;
    unshown_end_ = std::max(unshown_end_, begin_);
    taken += n;
    if (lf) break;
  }
  return got_any;
}

int PosixTerminal::read_keystroke() {
  termios saved;
  if (::tcgetattr(STDIN_FILENO, &saved) != 0) {
    // Not a terminal: every byte is a keystroke, escape sequences too.
    int c = peek(-1);
    if (c >= 0) ++begin_;
    unshown_end_ = std::max(unshown_end_, begin_);
    return c;
  }
  // Non-canonical without echo for this one read; ISIG stays on so that
  // Ctrl-C still ends the program.
  termios raw = saved;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  // Announced first, so that a stop at any point leaves no one-key mode
  // behind once this returns.
  key_read_began(saved, raw);
  ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  in_key_mode_ = true;
  int c = key();
  // What else was typed or pasted meanwhile has not been shown either;
  // taken now, it is shown when line input takes it. Left to the terminal,
  // it would join the next line unseen.
  while (fill(0)) {
  }
  in_key_mode_ = false;
  key_read_ended();
  ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  // Backspace, as the terminal's erase character or either of the two
  // bytes terminals send for it: at a keystroke there is nothing to erase.
  const bool erase_set = saved.c_cc[VERASE] != _POSIX_VDISABLE;
  if ((erase_set && c == saved.c_cc[VERASE]) || c == 0x7f || c == '\b') return FUNCTION_KEY;
  return c;
}

int PosixTerminal::key() {
  int c = peek(-1);
  if (c < 0) return -1;
  ++begin_;
  unshown_end_ = std::max(unshown_end_, begin_);
  return c == ESC ? rest_of_escape() : c;
}

// After an ESC: the rest of the key's sequence, ESC [ parameters and a final
// byte, or ESC O and one byte; ESC with nothing after it in time is the Esc
// key. A byte that cannot belong to a sequence is the next keystroke.
int PosixTerminal::rest_of_escape() {
  auto take = [this] {
    ++begin_;
    unshown_end_ = std::max(unshown_end_, begin_);
  };
  int c = peek(ESCAPE_WAIT_MS);
  if (c == 'O') {
    take();
    if (peek(ESCAPE_WAIT_MS) >= 0) take();
  } else if (c == '[') {
    take();
    c = peek(ESCAPE_WAIT_MS);
    if (c == '[') {
      // The Linux console's F1 to F5: ESC [ [ and a letter.
      take();
      if (peek(ESCAPE_WAIT_MS) >= 0) take();
    } else {
      for (size_t i = 0; i < LONGEST_SEQUENCE && c >= 0x20 && c <= 0x7e; ++i) {
        take();
        if (c >= 0x40) break;  // the final byte; before it, parameters
        c = peek(ESCAPE_WAIT_MS);
      }
    }
  }
  return FUNCTION_KEY;
}

bool PosixTerminal::output_is_terminal() { return ::isatty(STDOUT_FILENO) == 1; }
bool PosixTerminal::error_is_terminal() { return ::isatty(STDERR_FILENO) == 1; }

size_t PosixTerminal::columns_of(int fd) {
  if (take_window_change() || !columns_known_) {
    winsize size{};
    columns_ = ::ioctl(fd, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
    columns_known_ = true;
  }
  return columns_;
}

size_t PosixTerminal::output_columns() { return columns_of(STDOUT_FILENO); }
size_t PosixTerminal::error_columns() { return columns_of(STDERR_FILENO); }
bool PosixTerminal::continued_since_asked() { return take_continue(); }
