#pragma once
#include <string>
#include <vector>

class Terminal;
struct OperationRow;

// What a command line asks for.
struct CommandLine {
  enum class Action { run, help, version, wrong };
  Action action = Action::wrong;
  const OperationRow* operation = nullptr;
  std::vector<std::string> files;
  std::string directory;  // empty: the current directory
  std::string output;     // -o: the one output's name; "-" for standard output
  bool force = false;
  bool verbose = false;
  bool sync = false;      // every output put on the device before it takes its name
  std::string hdu;        // -e HDU: the HDU chosen of every input; empty for none
  bool json = false;      // --json
  bool quiet = false;     // -q: verify prints only what is bad
  bool checksum = false;  // --checksum: joins keep CHECKSUM and DATASUM true
  bool datasum = false;   // --datasum: and set DATASUM from the data
  std::string error;      // what is wrong with it, for Action::wrong
};

// Reads the arguments after the program's name.
CommandLine parse_command_line(const std::vector<std::string>& args);

std::string help_text();
std::string version_text();

// Exit statuses.
inline constexpr int EXIT_ALL_MADE = 0;
inline constexpr int EXIT_SOME_FAILED = 1;
inline constexpr int EXIT_USAGE = 2;

// Does what the arguments ask: the operation on its files, with no prompt
// and nothing read from standard input; outputs listed and messages
// written through the terminal's standard output and error. Returns the
// exit status.
int run_command_line(const std::vector<std::string>& args, Terminal& terminal);

// The exit status of a run that ended with `status`, once its standard
// output is looked at: a write there that failed is said on standard error
// ("write error" and why) and makes it at least `on_write_error`.
int status_after_output(Terminal& terminal, int status, int on_write_error);
