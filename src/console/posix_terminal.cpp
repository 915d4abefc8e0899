#include "console/terminal.h"

#include "console/interrupt.h"

#include <cerrno>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// A descriptor left non-blocking by whoever started the program says
// "not yet", not "no more": wait until it is ready and try again.
bool wait_until_ready(int fd, short events) {
  pollfd ready{fd, events, 0};
  for (;;) {
    int n = ::poll(&ready, 1, -1);
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}

// Reads one byte of fd 0; -1 at end of input or on an error that is not an
// interruption (a hung-up terminal counts as the end of input).
int read_one_byte() {
  unsigned char byte;
  for (;;) {
    ssize_t n = ::read(STDIN_FILENO, &byte, 1);
    if (n == 1) return byte;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
        wait_until_ready(STDIN_FILENO, POLLIN)) {
      continue;
    }
    return -1;
  }
}

}  // namespace

void PosixTerminal::write_out(std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if ((errno == EAGAIN || errno == EWOULDBLOCK) && wait_until_ready(STDOUT_FILENO, POLLOUT)) {
        continue;
      }
      return;  // the console is gone; there is nobody left to tell
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
}

bool PosixTerminal::read_line(std::string& line) {
  // One byte at a time, so that nothing after the LF is taken from a pipe:
  // the next keystroke read must see the byte that follows it.
  bool got_any = false;
  for (;;) {
    int c = read_one_byte();
    if (c < 0) return got_any;
    got_any = true;
    line.push_back(static_cast<char>(c));
    if (c == '\n') return true;
  }
}

int PosixTerminal::read_keystroke() {
  termios saved;
  if (::tcgetattr(STDIN_FILENO, &saved) != 0) return read_one_byte();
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
  int c = read_one_byte();
  key_read_ended();
  ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  return c;
}

bool PosixTerminal::output_is_terminal() { return ::isatty(STDOUT_FILENO) == 1; }
