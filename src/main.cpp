#include <string>
#include <vector>

#include "console/dialogue.h"
#include "console/host_console.h"
#include "console/interrupt.h"
#include "files/progress.h"
#include "menu/command_line.h"
#include "menu/main_menu.h"
#include "menu/menu_front.h"
#include "ops/session.h"

int main(int argc, char** argv) {
  keep_standard_streams();
  install_interrupt_handler();
  std::unique_ptr<Terminal> terminal = make_host_terminal();
  std::vector<std::string> arguments = host_arguments(argc, argv);
  if (!arguments.empty()) return run_command_line(arguments, *terminal);

  Dialogue dialogue(*terminal);
  MenuFront front(dialogue);
  std::unique_ptr<CommandInterpreter> interpreter = make_host_interpreter(*terminal, front);
  // The long copies show how far they have got to a person at the
  // terminal, never into a pipe or a file.
  CopyProgress progress([&terminal](std::string_view text) { terminal->write_out(text); },
                        [&terminal] { return terminal->output_columns(); },
                        [&terminal] { return terminal->continued_since_asked(); });
  Session session{front, *interpreter, terminal->output_is_terminal() ? &progress : nullptr};
  main_menu(dialogue, session);
  // The menu's screen is its output: one that was lost (a full disk, a
  // closed standard output) makes the run a failure.
  return status_after_output(*terminal, 0, EXIT_SOME_FAILED);
}
