#include "console/host_console.h"
#include "console/windows_console.h"

std::unique_ptr<Terminal> make_host_terminal() { return std::make_unique<WindowsTerminal>(); }

std::unique_ptr<CommandInterpreter> make_host_interpreter(Terminal& terminal) {
  return std::make_unique<WindowsInterpreter>(terminal);
}
