#pragma once
#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "console/command_interpreter.h"
#include "console/terminal.h"

class FrontEnd;

// Standard input and output of this process on Windows. When standard input
// is a console, a keystroke comes from the console's input without Enter
// and without echo, and a line is read with the console's own line
// editing; otherwise (a pipe, a file) input is bytes, as on POSIX. Names are
// kept as UTF-8: the console's keys and lines come as UTF-16, piped input
// in the console's input code page; a console is written in UTF-16, a pipe
// or a file in the console's output code page, with CR LF line ends.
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
  // One of standard output and error, and the start of a character whose
  // other bytes have not been written yet.
  struct Output {
    int fd;
    bool is_console;
    std::string held;
  };
  // 0, or the errno of a write that failed.
  int write_to(Output& output, std::string_view text);
  // A failed write to standard output is kept for output_error().
  void text_written(int error);
  // Reads more of a piped input after what the buffer holds; false at its
  // end, on an error, or when the buffer is full.
  bool fill();
  int read_console_key();
  bool read_console_line(std::string& line, size_t limit);

  bool input_is_console_ = false;
  int output_error_ = 0;
  UINT input_code_page_ = 0;
  // A piped input is read in blocks, decoded, into this one buffer, which
  // line reads and keystroke reads share, so that neither loses or reorders
  // a byte.
  std::vector<char> buffer_;
  size_t begin_ = 0;
  size_t end_ = 0;
  std::string undecoded_;  // the first bytes of a character the next block ends
  bool input_ended_ = false;
  std::string typed_;           // what the console gave of a line and was not yet taken
  wchar_t high_surrogate_ = 0;  // half of a character a console read ended with
  // A key outside ASCII is several bytes: the first is the keystroke; the
  // rest follow it into the next line read when the key was echoed (the
  // first character of a directory), and are dropped otherwise.
  std::string key_rest_;
  bool key_rest_shown_ = false;
  Output out_{1, false, {}};
  Output err_{2, false, {}};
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
  // < > | " * ?, which no Windows file name holds, is refused, and so is a
  // name that the code page the interpreter reads the batch file in
  // (GetConsoleCP, else the OEM code page) can't hold exactly. The line is
  // in that code page. Its destination is a new hidden name in the
  // destination's directory: the copy is moved onto the destination once
  // it has been checked.
  // The interpreter reads at most 8191 characters of a batch file's line
  // and carries out the rest as lines of their own, so no line is longer
  // than MAX_BATCH_LINE. A binary join whose names one line can't hold
  // goes on in further lines, each appending to the hidden file ("copy /b
  // HIDDEN+E+F HIDDEN"), CR LF between them; a join in the menu's form is
  // one line or refused, and so is a name that no line can hold.
  std::optional<std::string> copy_command(const std::vector<std::string>& sources,
                                          const std::string& destination, SourceReading reading,
                                          std::string& refused) const override;
  std::string_view why_refused(const std::string& name) const override;

 private:
  // `own` is this run's batch file; without one, the line at the name.
  bool run_copy_batch_file(const BatchFile* own);
  void say_failed(std::string_view what, std::string_view name, const Reason& reason);
  FrontEnd& front_;
  // The output of the last line composed, and the hidden file its copy
  // makes.
  mutable std::string pending_output_;
  mutable std::string pending_hidden_;
  // The name the last line composed was refused for because no line could
  // hold it.
  mutable std::string too_long_;
};

// The longest line written into the batch file, in bytes of its code page
// (no fewer than its characters), a margin under the interpreter's 8191.
inline constexpr size_t MAX_BATCH_LINE = 8000;

// Reads the copy lines of the batch file as this host's interpreter does:
// "copy A+B/b DEST" or "copy /b A+B DEST", names may stand between double
// quotes, and "%%" is one '%'. Several lines, CR LF between them, are one
// copy when each after the first appends to the first one's destination
// ("copy /b DEST+C+D DEST"): the sources of them all, in order, into it.
std::optional<CopyLine> parse_batch_copy_line(std::string_view content);

// For the Ctrl-C handler: the interpreter started for a join, when one is
// running, is ended and waited for (briefly), so that the file it was
// writing can go.
void end_interpreter();
