#include "console/host_console.h"
#include "console/windows_console.h"

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "files/windows_unicode.h"

// A Windows process started without a standard handle has none to open by
// number: its writes there fail quietly, and files never take its place.
void keep_standard_streams() {}

// The C runtime's argv holds the arguments in the ANSI code page, which
// loses every name outside it; the command line itself is UTF-16.
std::vector<std::string> host_arguments(int, char**) {
  std::vector<std::string> arguments;
  int count = 0;
  LPWSTR* words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (!words) return arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(narrow(words[i]));
  ::LocalFree(words);
  return arguments;
}

std::unique_ptr<Terminal> make_host_terminal() { return std::make_unique<WindowsTerminal>(); }

// The real interpreter copies by itself and shows no progress.
std::unique_ptr<CommandInterpreter> make_host_interpreter(Terminal&, FrontEnd& front,
                                                          CopyProgress*) {
  return std::make_unique<WindowsInterpreter>(front);
}
