#include <csignal>

#include "console/command_interpreter.h"
#include "console/dialogue.h"
#include "console/interrupt.h"
#include "console/terminal.h"
#include "menu/main_menu.h"
#include "ops/session.h"

int main() {
  install_interrupt_handler();
  // A file-size limit must show as a failed write that the operation
  // reports and cleans up after, not as a killed process.
  std::signal(SIGXFSZ, SIG_IGN);
  PosixTerminal terminal;
  Dialogue dialogue(terminal);
  StandInInterpreter interpreter(terminal);
  Session session{dialogue, interpreter};
  main_menu(session);
  return 0;
}
