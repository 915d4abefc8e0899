#include "console/command_interpreter.h"
#include "console/dialogue.h"
#include "console/interrupt.h"
#include "console/terminal.h"
#include "menu/main_menu.h"
#include "ops/session.h"

int main() {
  install_interrupt_handler();
  PosixTerminal terminal;
  Dialogue dialogue(terminal);
  StandInInterpreter interpreter(terminal);
  Session session{dialogue, interpreter};
  main_menu(session);
  return 0;
}
