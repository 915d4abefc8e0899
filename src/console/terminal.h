#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// A keystroke that is no character: a cursor or function key (the whole of
// the escape sequence a terminal sends for it), Esc, or Backspace, which at
// a keystroke read has nothing typed to erase. Only a terminal gives it;
// over a pipe every byte is a keystroke of its own.
constexpr int FUNCTION_KEY = 0x100;

// The console as the program sees it: standard output, standard input taken
// a line at a time, and single keystrokes. Each host has one real
// implementation (PosixTerminal in posix_terminal.h, WindowsTerminal in
// windows_console.h); tests substitute a scripted one.
class Terminal {
 public:
  virtual ~Terminal() = default;

  // Writes all of text before returning: a prompt is on screen before its
  // answer is read.
  virtual void write_out(std::string_view text) = 0;

  // Appends the next bytes of the current line of input, through its LF or
  // to the end of input, but no more than limit of them: the rest of a
  // longer line is left for the next call. Never takes a byte past that LF.
  // Returns false when input had ended. On a terminal the line holds what
  // was typed: the escape sequences that cursor and function keys put into
  // it are left out.
  virtual bool read_line(std::string& line, size_t limit) = 0;

  // The next input byte, taken as one keystroke without waiting for Enter
  // and without echo, or FUNCTION_KEY; -1 when input has ended.
  virtual int read_keystroke() = 0;

  virtual bool output_is_terminal() = 0;

  // Standard error, where the command line's messages go; the menu never
  // writes there.
  virtual void write_err(std::string_view text) { (void)text; }
  virtual bool error_is_terminal() { return false; }

  // Why the first write to standard output that failed did (an errno
  // value); 0 while none has. What was printed was lost, so the run has
  // failed whatever else it did.
  virtual int output_error() const { return 0; }

  // The width in columns of the terminal that standard output (or error)
  // is on, asked again once it has changed; 0 when it can't be told.
  virtual size_t output_columns() { return 0; }
  virtual size_t error_columns() { return 0; }

  // Whether the program was stopped and continued (Ctrl-Z, then fg) since
  // this was last asked: what it drew on the screen may be gone.
  virtual bool continued_since_asked() { return false; }
};
