#include "console/host_console.h"
#include "console/windows_console.h"

// A Windows process started without a standard handle has none to open by
// number: its writes there fail quietly, and files never take its place.
void keep_standard_streams() {}

std::unique_ptr<Terminal> make_host_terminal() { return std::make_unique<WindowsTerminal>(); }

// The real interpreter copies by itself and shows no progress; whether an
// existing destination may be replaced was settled before the batch file
// was written.
std::unique_ptr<CommandInterpreter> make_host_interpreter(Terminal&, FrontEnd& front,
                                                          CopyProgress*) {
  return std::make_unique<WindowsInterpreter>(front);
}
