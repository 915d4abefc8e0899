#pragma once
#include <initializer_list>
#include <string>
#include <string_view>

#include "files/file_copy.h"
#include "files/stream.h"

struct Session;

// Each prints its message naming the file and sets creation_failed.
void report_cant_open(Session& session, std::string_view name);
void report_cant_read(Session& session, std::string_view name);
void report_cant_write(Session& session, std::string_view name);
// Prints the message (none when someone else, the command interpreter, has
// already said what failed) and sets creation_failed. These helpers are
// the only writers of the flag in the operations.
void report_failure(Session& session, std::string_view message);

class Dialogue;

// Prints the prompt and reads the answer as a token.
std::string ask_name(Session& session, std::string_view prompt);

// The directory dialogue: the first character is a keystroke, the rest the
// next word of the key's line; Enter right after the key makes the key
// alone the directory. '/' is put between directory and name where the answer ends in
// none of ':', '\' and '/'. Enter alone puts nothing before the name, so the
// output lands in the current directory. The result is the path as the user
// would read it (backslashes kept).
std::string ask_output_dir(Dialogue& dialogue, std::string_view prompt, const std::string& name);

// Opens a source read-only; "Can't open" with the name as typed on failure.
bool open_source(Session& session, Stream& source, const std::string& name,
                 StreamMode mode = StreamMode::read_binary);

// Opens an output at `path` (as composed; the host form is derived here),
// refusing one that is the same file as any of `inputs` before it is
// opened; "Can't open" with `shown_name` on failure.
bool open_output(Session& session, Stream& output, const std::string& path,
                 std::string_view shown_name, StreamMode mode,
                 std::initializer_list<const Stream*> inputs);

// Closes a finished output; on a failed write, says so, removes the
// output and sets the flag.
bool finish_output(Session& session, Stream& output, std::string_view shown_name);

// Clears the screen and shows the two progress lines before a long copy;
// the first differs in one capital letter between the extractions and the
// splits.
void announce_long_copy(Session& session, std::string_view started_line);
