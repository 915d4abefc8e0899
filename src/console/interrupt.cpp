#include "console/interrupt.h"

#include <csignal>
#include <termios.h>
#include <unistd.h>

namespace {

termios g_mode_at_start;
volatile sig_atomic_t g_have_mode = 0;

// Ctrl-C, and every other signal that ends the program from outside (Ctrl-\,
// a kill, a hang-up): a keystroke read may have the terminal in its
// one-key mode, which must not outlive the program.
constexpr int ENDING_SIGNALS[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};

void on_ending_signal(int sig) {
  // tcsetattr, signal and raise are async-signal-safe. The signal is
  // blocked while this runs and ends the program when the handler returns.
  if (g_have_mode) ::tcsetattr(STDIN_FILENO, TCSANOW, &g_mode_at_start);
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

}  // namespace

void install_interrupt_handler() {
  if (::tcgetattr(STDIN_FILENO, &g_mode_at_start) == 0) g_have_mode = 1;
  struct sigaction action {};
  action.sa_handler = on_ending_signal;
  sigemptyset(&action.sa_mask);
  for (int sig : ENDING_SIGNALS) sigaddset(&action.sa_mask, sig);
  for (int sig : ENDING_SIGNALS) {
    struct sigaction previous {};
    // A signal the program was started with ignored (nohup) stays ignored.
    if (::sigaction(sig, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
    ::sigaction(sig, &action, nullptr);
  }
}
