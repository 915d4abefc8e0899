#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/diagnostic.h"

class BatchFile;

// How the interpreter's copy reads the sources. The menu's joins write the
// line they always have, "copy H+D/b OUT", in which the interpreter reads
// the sources before "/b" as text, to their first 0x1A; the command line's
// joins of any number of pieces have every piece read as it is, binary
// ("copy /b A+B+C OUT"), since an HDU's data may hold any byte.
enum class SourceReading { text_before_switch, binary };

// Stands where the system's command interpreter stood: it clears the
// screen, carries out the one copy line of the batch file, and deletes that
// file. Only this interface is seen by the operations. It speaks through
// the front end it was made with.
class CommandInterpreter {
 public:
  virtual ~CommandInterpreter() = default;
  // Carries out one command line; returns whether it succeeded. A batch
  // file's copy that fails has been reported through the front end, which
  // set creation_failed. The batch file carried out by "copycmnd.bat" is
  // whatever stands at its name.
  virtual bool run_command(std::string_view line) = 0;

  // Carries out the batch file this run wrote in its turn and deletes it
  // ("copycmnd.bat", then "del copycmnd.bat"): only the line it holds is
  // carried out, never another one that stands at the name. Returns whether
  // the copy succeeded.
  virtual bool run_batch_file(BatchFile& batch) = 0;

  // The batch file's copy command that joins the sources, in order, into
  // the destination, with every name written so that this interpreter
  // reads it as a name and nothing else: the whole of the batch file, one
  // line or, where this interpreter's lines can't hold all the names,
  // several. Nothing when a name can't be written so; `refused` then holds
  // it.
  virtual std::optional<std::string> copy_command(const std::vector<std::string>& sources,
                                                  const std::string& destination,
                                                  SourceReading reading,
                                                  std::string& refused) const = 0;
  // Why copy_command refused a name, for the command line's message;
  // empty when this interpreter gives no reason.
  virtual std::string_view why_refused(const std::string& name) const {
    (void)name;
    return {};
  }
};

class Terminal;
class CopyProgress;
class FrontEnd;

// The real stand-in. It understands only "cls", "copycmnd.bat" and
// "del copycmnd.bat"; it never starts a shell or any other program. The
// copy line's names are read as the front end's names, its failures are
// said through it, and the copy replaces a destination that exists only
// where the front end replaces outputs.
class StandInInterpreter final : public CommandInterpreter {
 public:
  StandInInterpreter(Terminal& terminal, FrontEnd& front, CopyProgress* progress = nullptr)
      : terminal_(terminal), front_(front), progress_(progress) {}
  bool run_command(std::string_view line) override;
  bool run_batch_file(BatchFile& batch) override;
  // Names as batch_line_name writes them; a name holding '"' is refused.
  // One line of any length, in the menu's form whatever the reading: the
  // stand-in reads every source as binary.
  std::optional<std::string> copy_command(const std::vector<std::string>& sources,
                                          const std::string& destination, SourceReading reading,
                                          std::string& refused) const override;

 private:
  // `own` is this run's batch file; without one, the line at the name.
  bool run_copy_batch_file(BatchFile* own);
  void say_failed(std::string_view what, std::string_view name, const Reason& reason);
  Terminal& terminal_;
  FrontEnd& front_;
  CopyProgress* progress_;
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
