#include "console/host_console.h"

// No shell is ever started here: the stand-in carries out the few command
// lines the program gives it.
std::unique_ptr<Terminal> make_host_terminal() { return std::make_unique<PosixTerminal>(); }

std::unique_ptr<CommandInterpreter> make_host_interpreter(Terminal& terminal) {
  return std::make_unique<StandInInterpreter>(terminal);
}
