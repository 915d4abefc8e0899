#pragma once

// What Ctrl-C does, for a console read that saw the key itself: removes the
// unfinished outputs, gives the console its starting mode back, and ends
// the program with the status of a process ended by Ctrl-C.
[[noreturn]] void end_by_interrupt();
