#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// A keystroke that is no character: a cursor or function key (the whole of
// the escape sequence a terminal sends for it) or Esc. Only a terminal
// gives it; over a pipe every byte is a keystroke of its own.
constexpr int FUNCTION_KEY = 0x100;

// The console as the program sees it: standard output, standard input taken
// a line at a time, and single keystrokes. One real implementation talks to
// file descriptors 0 and 1; tests substitute a scripted one.
class Terminal {
 public:
  virtual ~Terminal() = default;

  // Writes all of text before returning: a prompt is on screen before its
  // answer is read.
  virtual void write_out(std::string_view text) = 0;

  // Appends the next bytes of the current line of input, through its LF or
  // to the end of input, but no more than limit of them: the rest of a
  // longer line is left for the next call. Never takes a byte past that LF.
  // Returns false when input had ended.
  virtual bool read_line(std::string& line, size_t limit) = 0;

  // The next input byte, taken as one keystroke without waiting for Enter
  // and without echo, or FUNCTION_KEY; -1 when input has ended.
  virtual int read_keystroke() = 0;

  virtual bool output_is_terminal() = 0;

  // Standard error, where the command line's messages go; the menu never
  // writes there.
  virtual void write_err(std::string_view text) { (void)text; }
  virtual bool error_is_terminal() { return false; }
};

// Standard input and output of this process.
class PosixTerminal final : public Terminal {
 public:
  PosixTerminal();
  void write_out(std::string_view text) override;
  bool read_line(std::string& line, size_t limit) override;
  int read_keystroke() override;
  bool output_is_terminal() override;
  void write_err(std::string_view text) override;
  bool error_is_terminal() override;

 private:
  // Standard input is read in blocks into this one buffer, and line reads
  // and keystroke reads both take from it, so that neither loses or
  // reorders a byte the other read ahead.
  std::vector<char> buffer_;
  size_t begin_ = 0;  // the next byte to take
  size_t end_ = 0;    // the end of what was read
  // Bytes before this one came in while the terminal did not echo (during a
  // keystroke read); a line read shows them as it takes them, since nobody
  // else ever will.
  size_t unshown_end_ = 0;
  bool in_key_mode_ = false;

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
