#include "console/interrupt.h"
#include "console/windows_interrupt.h"

#include <windows.h>

#include "console/batch_turn.h"
#include "console/windows_console.h"
#include "files/unfinished_outputs.h"

namespace {

DWORD g_input_mode_at_start = 0;
bool g_have_mode = false;

// The status Windows gives a process that Ctrl-C ended.
constexpr UINT ENDED_BY_CTRL_C = 0xC000013AU;

// Called on a thread of its own for Ctrl-C, Ctrl-Break, the console window
// being closed (CTRL_CLOSE_EVENT), a log-off and a shut-down: each ends the
// program here, within the few seconds the system waits for a handler.
BOOL WINAPI on_console_event(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      end_by_interrupt();
    default:
      return FALSE;
  }
}

}  // namespace

void end_by_interrupt() {
  // The interpreter goes first: until it has, the file it writes may not
  // be removable.
  end_interpreter();
  remove_unfinished_outputs();
  remove_own_batch_file();
  if (g_have_mode) ::SetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), g_input_mode_at_start);
  ::ExitProcess(ENDED_BY_CTRL_C);
}

void install_interrupt_handler() {
  g_have_mode = ::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &g_input_mode_at_start) != 0;
  ::SetConsoleCtrlHandler(on_console_event, TRUE);
}
