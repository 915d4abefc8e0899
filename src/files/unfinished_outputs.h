#pragma once
#include <string>

#include "files/host_files.h"

// The outputs being written right now, so that a program ended from
// outside (Ctrl-C in the middle of a long copy) leaves none of them
// half-written.

// Records an output open on `file`; `path` is where its file stands (an
// output's hidden file, or a target written in place; never a link).
// Returns a handle, or -1 when no record could be kept (too many outputs at
// once, a path too long to keep).
int track_unfinished_output(const std::string& path, FileHandle file, const FileIdentity& identity);

// A group's set-aside outputs (OutputGroup) are recorded by their lock
// (create_group_lock), tracked as an output: the outputs numbered from 0
// below the count last given here go with it.
void set_unfinished_group_size(int handle, size_t members);

// The output is finished or already cleaned up; forget it.
void untrack_unfinished_output(int handle);

// Safe in a POSIX signal handler: removes each recorded output that still
// stands at its path; one that can't be removed is emptied instead.
void remove_unfinished_outputs();
