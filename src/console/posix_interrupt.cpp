#include "console/interrupt.h"
#include "console/posix_interrupt.h"

#include "console/batch_turn.h"
#include "files/unfinished_outputs.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace {

termios g_mode_at_start;
volatile sig_atomic_t g_have_mode = 0;

volatile sig_atomic_t g_window_changed = 0;
volatile sig_atomic_t g_continued = 0;

termios g_line_mode;
termios g_key_mode;
volatile sig_atomic_t g_in_key_read = 0;

// Ctrl-C, and every other signal whose default action ends the program
// (Ctrl-\, a kill, a hang-up, the user's signals, the timers, the CPU
// limit): a keystroke read may have the terminal in its one-key mode, which
// must not outlive the program, and no hidden file may be left behind.
constexpr int ENDING_SIGNALS[] = {SIGINT,  SIGQUIT, SIGTERM,   SIGHUP,  SIGUSR1,
                                  SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU};

void on_ending_signal(int sig) {
  // tcsetattr, signal and raise are async-signal-safe. The signal is
  // blocked while this runs and ends the program when the handler returns.
  // A copy cut short leaves no half-written output behind.
  remove_unfinished_outputs();
  remove_own_batch_file();
  if (g_have_mode) ::tcsetattr(STDIN_FILENO, TCSANOW, &g_mode_at_start);
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

// SIGPIPE comes from the kernel when this program writes to a pipe that
// no one reads any more (a console that has gone away, an output FIFO whose
// reader has ended): then the write fails with EPIPE and is reported as any
// failed write, and the operation finishes or gives up as it would
// otherwise. Sent from outside, it ends the program as the others do.
void on_broken_pipe(int sig, siginfo_t* info, void*) {
  if (info != nullptr && info->si_code == SI_USER && info->si_pid == ::getpid()) return;
  on_ending_signal(sig);
}

void take_key_mode_again() {
  if (g_in_key_read) ::tcsetattr(STDIN_FILENO, TCSANOW, &g_key_mode);
}

struct sigaction g_stop_action;

void on_stop(int) {
  const int saved_errno = errno;
  if (g_in_key_read) ::tcsetattr(STDIN_FILENO, TCSANOW, &g_line_mode);
  // Stop as the default action would; the system does not stop a process
  // that no one could continue, and then this returns at once.
  std::signal(SIGTSTP, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  ::sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  std::raise(SIGTSTP);
  ::sigprocmask(SIG_BLOCK, &stop, nullptr);
  ::sigaction(SIGTSTP, &g_stop_action, nullptr);
  take_key_mode_again();
  errno = saved_errno;
}

// Also after a stop that could not be caught, or a shell that set its own
// mode while the program was stopped.
void on_continue(int) {
  const int saved_errno = errno;
  take_key_mode_again();
  // The screen may have changed meanwhile, its size too.
  g_continued = 1;
  g_window_changed = 1;
  errno = saved_errno;
}

void on_window_change(int) { g_window_changed = 1; }

// Sets `action` for `sig`, unless the program was started with it ignored
// (nohup): that one stays ignored. One call reads the disposition it
// replaces; the signal is blocked meanwhile (install_interrupt_handler), so
// one that comes before an ignored disposition is put back is dropped, as
// it would have been.
void set_unless_ignored(int sig, const struct sigaction& action) {
  struct sigaction previous {};
  if (::sigaction(sig, &action, &previous) == 0 && previous.sa_handler == SIG_IGN) {
    ::sigaction(sig, &previous, nullptr);
  }
}

}  // namespace

void install_interrupt_handler() {
  if (::tcgetattr(STDIN_FILENO, &g_mode_at_start) == 0) g_have_mode = 1;
  struct sigaction action {};
  action.sa_handler = on_ending_signal;
  sigemptyset(&action.sa_mask);
  for (int sig : ENDING_SIGNALS) sigaddset(&action.sa_mask, sig);
  sigaddset(&action.sa_mask, SIGPIPE);
  sigset_t installing = action.sa_mask;
  sigaddset(&installing, SIGTSTP);
  sigset_t before;
  ::sigprocmask(SIG_BLOCK, &installing, &before);
  for (int sig : ENDING_SIGNALS) set_unless_ignored(sig, action);
  struct sigaction broken_pipe = action;
  broken_pipe.sa_handler = nullptr;
  broken_pipe.sa_sigaction = on_broken_pipe;
  broken_pipe.sa_flags = SA_SIGINFO | SA_RESTART;
  set_unless_ignored(SIGPIPE, broken_pipe);

  // A file-size limit must show as a failed write that the operation
  // reports and cleans up after, not as a killed process.
  std::signal(SIGXFSZ, SIG_IGN);

  g_stop_action = {};
  g_stop_action.sa_handler = on_stop;
  sigemptyset(&g_stop_action.sa_mask);
  g_stop_action.sa_flags = SA_RESTART;
  set_unless_ignored(SIGTSTP, g_stop_action);
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  struct sigaction continued {};
  continued.sa_handler = on_continue;
  sigemptyset(&continued.sa_mask);
  continued.sa_flags = SA_RESTART;
  ::sigaction(SIGCONT, &continued, nullptr);
  // A terminal that changes its size says so; the progress line then
  // fits itself to the new width.
  struct sigaction resized {};
  resized.sa_handler = on_window_change;
  sigemptyset(&resized.sa_mask);
  resized.sa_flags = SA_RESTART;
  ::sigaction(SIGWINCH, &resized, nullptr);
}

void key_read_began(const termios& line_mode, const termios& key_mode) {
  g_line_mode = line_mode;
  g_key_mode = key_mode;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_in_key_read = 1;
}

void key_read_ended() {
  g_in_key_read = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

bool take_window_change() {
  if (!g_window_changed) return false;
  g_window_changed = 0;
  return true;
}

bool take_continue() {
  if (!g_continued) return false;
  g_continued = 0;
  return true;
}
