#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "console/command_interpreter.h"
#include "console/dialogue.h"
#include "console/interrupt.h"
#include "console/terminal.h"
#include "files/progress.h"
#include "menu/command_line.h"
#include "menu/main_menu.h"
#include "ops/session.h"

namespace {

// A program started with standard input, output or error closed would
// otherwise open its first files under those numbers, and its messages
// would land in them.
void keep_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      if (::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) != fd) return;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  keep_standard_descriptors();
  install_interrupt_handler();
  PosixTerminal terminal;
  if (argc > 1) return run_command_line(std::vector<std::string>(argv + 1, argv + argc), terminal);

  Dialogue dialogue(terminal);
  StandInInterpreter interpreter(terminal);
  // The long copies show how far they have got to a person at the
  // terminal, never into a pipe or a file.
  CopyProgress progress([&terminal](std::string_view text) { terminal.write_out(text); });
  Session session{dialogue, interpreter, nullptr,
                  terminal.output_is_terminal() ? &progress : nullptr};
  main_menu(session);
  return 0;
}
