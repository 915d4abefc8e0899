#pragma once
#include <termios.h>

// A keystroke read puts the terminal in its one-key mode for the read.
// Between these two calls a stop (Ctrl-Z) gives the terminal back its line
// mode for the time the program is stopped, and a continue takes the
// one-key mode again, so that the read is still one silent key.
void key_read_began(const termios& line_mode, const termios& key_mode);
void key_read_ended();

// Whether the terminal's size has changed (SIGWINCH), or the program was
// continued, since the last call; each is true once for each such change.
bool take_window_change();
// Whether the program was continued after a stop since the last call.
bool take_continue();
