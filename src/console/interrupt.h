#pragma once

// Ctrl-C ends the program at once, silently, with the terminal back in the
// mode it had at start and the exit status of a process ended by SIGINT.
void install_interrupt_handler();
