#pragma once
#include <termios.h>

// A keystroke read puts the terminal in its one-key mode for the read.
// Between these two calls a stop (Ctrl-Z) gives the terminal back its line
// mode for the time the program is stopped, and a continue takes the
// one-key mode again, so that the read is still one silent key.
void key_read_began(const termios& line_mode, const termios& key_mode);
void key_read_ended();
