#include "console/host_console.h"
#include "console/posix_terminal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

void keep_standard_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      // A closed standard output stays one that can't be written (opened
      // for reading only), so that what is printed there is reported lost.
      if (::open("/dev/null", fd == 2 ? O_WRONLY : O_RDONLY) != fd) return;
    }
  }
}

std::vector<std::string> host_arguments(int argc, char** argv) {
  return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
}

std::unique_ptr<Terminal> make_host_terminal() { return std::make_unique<PosixTerminal>(); }

// No shell is ever started here: the stand-in carries out the few command
// lines the program gives it.
std::unique_ptr<CommandInterpreter> make_host_interpreter(Terminal& terminal, FrontEnd& front,
                                                          CopyProgress* progress) {
  return std::make_unique<StandInInterpreter>(terminal, front, progress);
}
