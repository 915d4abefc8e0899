#pragma once

// Ctrl-C ends the program at once, silently, with the terminal back in the
// mode it had at start and the exit status of a process ended by SIGINT.
// Ctrl-\, SIGTERM and SIGHUP end it the same way, each with its own status;
// a signal that was ignored when the program started stays ignored.
void install_interrupt_handler();
