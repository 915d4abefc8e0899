#pragma once

// Ctrl-C ends the program at once, silently, after removing the output
// being written and giving the console back the mode it had at start, with
// the exit status of a process ended that way. Every other way the program
// is ended from outside does the same where the host lets it be caught (on
// POSIX: every signal whose default action ends a process, each with its
// own status); one that was ignored when the program started stays
// ignored. A console that has gone away does not end the program, nor does
// a file-size limit: writes just fail (on POSIX the kernel's SIGPIPE is
// let pass, and SIGXFSZ is ignored). Every signal disposition of the
// program is set here.
void install_interrupt_handler();
