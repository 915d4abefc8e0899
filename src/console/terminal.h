#pragma once
#include <string>
#include <string_view>

// The console as the program sees it: standard output, standard input taken
// a whole line at a time, and single keystrokes. One real implementation
// talks to file descriptors 0 and 1; tests substitute a scripted one.
class Terminal {
 public:
  virtual ~Terminal() = default;

  // Writes all of text before returning: a prompt is on screen before its
  // answer is read.
  virtual void write_out(std::string_view text) = 0;

  // Appends the next line of input, through its LF or to the end of input,
  // and never takes a byte past that LF. Returns false when input had ended.
  virtual bool read_line(std::string& line) = 0;

  // The next input byte, taken as one keystroke without waiting for Enter
  // and without echo; -1 when input has ended.
  virtual int read_keystroke() = 0;

  virtual bool output_is_terminal() = 0;
};

// Standard input and output of this process.
class PosixTerminal final : public Terminal {
 public:
  void write_out(std::string_view text) override;
  bool read_line(std::string& line) override;
  int read_keystroke() override;
  bool output_is_terminal() override;
};
