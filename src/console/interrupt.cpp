#include "console/interrupt.h"

#include <csignal>
#include <termios.h>
#include <unistd.h>

namespace {

termios g_mode_at_start;
volatile sig_atomic_t g_have_mode = 0;

void on_interrupt(int sig) {
  // tcsetattr, signal and raise are async-signal-safe.
  if (g_have_mode) ::tcsetattr(STDIN_FILENO, TCSANOW, &g_mode_at_start);
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

}  // namespace

void install_interrupt_handler() {
  if (::tcgetattr(STDIN_FILENO, &g_mode_at_start) == 0) g_have_mode = 1;
  struct sigaction action {};
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
}
