#pragma once
#include <termios.h>

// Ctrl-C ends the program at once, silently, with the terminal back in the
// mode it had at start and the exit status of a process ended by SIGINT.
// Ctrl-\, SIGTERM and SIGHUP end it the same way, each with its own status;
// a signal that was ignored when the program started stays ignored. A
// console that has gone away does not end the program (SIGPIPE is ignored),
// nor does a file-size limit (SIGXFSZ is ignored). Every signal disposition
// of the program is set here.
void install_interrupt_handler();

// A keystroke read puts the terminal in its one-key mode for the read.
// Between these two calls a stop (Ctrl-Z) gives the terminal back its line
// mode for the time the program is stopped, and a continue takes the
// one-key mode again, so that the read is still one silent key.
void key_read_began(const termios& line_mode, const termios& key_mode);
void key_read_ended();
