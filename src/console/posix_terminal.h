#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "console/terminal.h"

// Standard input and output of this process on POSIX: file descriptors 0,
// 1 and 2. On a terminal a keystroke is read in the terminal's one-key
// mode, without Enter and without echo.
class PosixTerminal final : public Terminal {
 public:
  PosixTerminal();
  void write_out(std::string_view text) override;
  bool read_line(std::string& line, size_t limit) override;
  int read_keystroke() override;
  bool output_is_terminal() override;
  void write_err(std::string_view text) override;
  bool error_is_terminal() override;
  int output_error() const override { return output_error_; }
  size_t output_columns() override;
  size_t error_columns() override;
  bool continued_since_asked() override;

 private:
  // Standard input is read in blocks into this one buffer, and line reads
  // and keystroke reads both take from it, so that neither loses or
  // reorders a byte the other read ahead. Not cleared when made: only what
  // was read into it is ever taken, and clearing touches all its pages at
  // every start.
  std::unique_ptr<char[]> buffer_;
  size_t begin_ = 0;  // the next byte to take
  size_t end_ = 0;    // the end of what was read
  // Bytes before this one came in while the terminal did not echo (during a
  // keystroke read); a line read shows them as it takes them, since nobody
  // else ever will.
  size_t unshown_end_ = 0;
  bool in_key_mode_ = false;
  // The terminal's width as last asked; asked again after a change of its
  // size or a continue, either of which may come with a new one.
  size_t columns_ = 0;
  bool columns_known_ = false;
  size_t columns_of(int fd);
  const bool input_is_terminal_;
  int output_error_ = 0;
  // Where line input stands in a key's escape sequence, which may run on
  // from one line read to the next.
  enum class Escape { none, esc, csi, csi_bracket, ss3 };
  Escape escape_ = Escape::none;
  size_t escape_length_ = 0;

  // Whether byte c of a terminal's line belongs to a key's escape sequence.
  bool in_escape(unsigned char c);

  // Reads more input after what the buffer holds: waits at most wait_ms
  // milliseconds for it (-1: for ever). False at the end of input, on an
  // error, when nothing came in time, or when the buffer is full.
  bool fill(int wait_ms);
  // The next byte, or -1 as fill gives it; it stays unread.
  int peek(int wait_ms);
  // One keystroke of a terminal in its one-key mode.
  int key();
  int rest_of_escape();
};
