#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Stands where the system's command interpreter stood: it clears the
// screen, carries out the one copy line of the batch file, and deletes that
// file. Only this interface is seen by the operations.
class CommandInterpreter {
 public:
  virtual ~CommandInterpreter() = default;
  // Carries out one command line; returns whether it succeeded.
  virtual bool run_command(std::string_view line) = 0;

  // The batch file's copy command that joins the sources, in order, into
  // the destination, with every name written so that this interpreter
  // reads it as a name and nothing else. Nothing when a name can't be
  // written so; `refused` then holds it.
  virtual std::optional<std::string> copy_command(const std::vector<std::string>& sources,
                                                  const std::string& destination,
                                                  std::string& refused) const = 0;
};

#include "files/output_target.h"

class Terminal;
class CopyProgress;
struct Reason;

// How the stand-in speaks. Called from the menu it is the interpreter at the
// console: names in the DOS form ('\' between directories) and its report on
// standard output. Called from the command line, names are this host's own
// paths, a failure is a message on standard error with the system's reason,
// and a copy that succeeds says nothing.
enum class InterpreterVoice { console, command_line };

// An interpreter's failure, in its voice: "WHAT NAME" on standard output at
// the console, a message with the reason on standard error on the command
// line.
void say_interpreter_failure(Terminal& terminal, InterpreterVoice voice, std::string_view what,
                             std::string_view name, const Reason& reason);

// The real stand-in. It understands only "cls", "copycmnd.bat" and
// "del copycmnd.bat"; it never starts a shell or any other program.
class StandInInterpreter final : public CommandInterpreter {
 public:
  // `existing` says whether the copy may replace a destination that exists.
  explicit StandInInterpreter(Terminal& terminal,
                              InterpreterVoice voice = InterpreterVoice::console,
                              CopyProgress* progress = nullptr,
                              ExistingOutput existing = ExistingOutput::replace)
      : terminal_(terminal), voice_(voice), progress_(progress), existing_(existing) {}
  bool run_command(std::string_view line) override;
  // Names as batch_line_name writes them; a name holding '"' is refused.
  std::optional<std::string> copy_command(const std::vector<std::string>& sources,
                                          const std::string& destination,
                                          std::string& refused) const override;

 private:
  bool run_copy_batch_file();
  std::string path_of(std::string_view name) const;
  void say_failed(std::string_view what, std::string_view name, const Reason& reason);
  Terminal& terminal_;
  InterpreterVoice voice_;
  CopyProgress* progress_;
  ExistingOutput existing_;
};

inline constexpr const char* COPY_BATCH_FILE = "copycmnd.bat";

struct CopyLine {
  std::vector<std::string> sources;  // as written in the line
  std::string destination;
};

// Reads "copy SRC+SRC.../b DEST": the destination follows the last "/b ",
// the sources before it are split at '+'. A name between double quotes may
// hold '+' and blanks; a bare one holds no '+', and no name holds '"'.
// Anything else gives nothing.
std::optional<CopyLine> parse_copy_line(std::string_view content);

// A name as the copy line carries it: between double quotes when it holds
// '+' or a blank, else as it is. A name holding '"' can't be carried.
std::string batch_line_name(const std::string& name);

// Writes ESC [H ESC [2J when standard output is a terminal; else nothing.
void clear_screen(Terminal& terminal);
