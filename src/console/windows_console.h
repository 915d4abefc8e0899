#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "console/command_interpreter.h"
#include "console/terminal.h"

class FrontEnd;

// Standard input and output of this process on Windows. When standard input
// is a console, a keystroke comes from the console's input without Enter
// and without echo, and a line is read with the console's own line
// editing; otherwise (a pipe, a file) input is bytes, as on POSIX. Output
// goes through the C runtime's text mode, so the console gets CR LF.
class WindowsTerminal final : public Terminal {
 public:
  WindowsTerminal();
  void write_out(std::string_view text) override;
  bool read_line(std::string& line, size_t limit) override;
  int read_keystroke() override;
  bool output_is_terminal() override;
  void write_err(std::string_view text) override;
  bool error_is_terminal() override;
  int output_error() const override { return output_error_; }
  size_t output_columns() override;
  size_t error_columns() override;

 private:
  // Reads more of a piped input after what the buffer holds; false at its
  // end, on an error, or when the buffer is full.
  bool fill();
  int read_console_key();
  bool read_console_line(std::string& line, size_t limit);

  bool input_is_console_ = false;
  int output_error_ = 0;
  // A piped input is read in blocks into this one buffer, which line reads
  // and keystroke reads share, so that neither loses or reorders a byte.
  std::vector<char> buffer_;
  size_t begin_ = 0;
  size_t end_ = 0;
  std::string typed_;  // what the console gave of a line and was not yet taken
};

// The command interpreter of this host: the program COMSPEC names, else
// command.com from the current directory or the first PATH entry holding
// it, started with "/c" and one line, on the same console, and waited for.
// The batch file's copy is checked: the destination must hold exactly the
// sources' bytes.
class WindowsInterpreter final : public CommandInterpreter {
 public:
  // Its failures are said through the front end, and what the interpreter
  // itself prints goes where the front end wants it (on the command line,
  // to standard error, so that standard output holds only what -v prints).
  // The interpreter copies by itself: no progress is shown.
  explicit WindowsInterpreter(FrontEnd& front) : front_(front) {}
  bool run_command(std::string_view line) override;
  bool run_batch_file(BatchFile& batch) override;
  // A name holding a blank or any of & ^ , ; = ( ) + goes between double
  // quotes, and each '%' is written "%%", which a batch file reads as one
  // '%' (it expands variables even between quotes); a '/' between
  // directories is written '\', since the copy reads '/' as a switch. A
  // name holding any of
  // < > | " * ?, which no Windows file name holds, is refused.
  std::optional<std::string> copy_command(const std::vector<std::string>& sources,
                                          const std::string& destination,
                                          std::string& refused) const override;

 private:
  // `own` is this run's batch file; without one, the line at the name.
  bool run_copy_batch_file(const BatchFile* own);
  void say_failed(std::string_view what, std::string_view name, const Reason& reason);
  FrontEnd& front_;
};

// Reads the copy line of the batch file as this host's interpreter does:
// names may stand between double quotes, and "%%" is one '%'.
std::optional<CopyLine> parse_batch_copy_line(std::string_view content);

// For the Ctrl-C handler: a file that stood at a join's destination and was
// set aside while the interpreter copies goes back to its name.
void put_back_set_aside_output();
