#pragma once
#include <string>
#include <string_view>

class Dialogue;

// The last component of a path split at ':', '\' and '/'.
std::string file_part(std::string_view path);

// Replaces the last three characters of name (all of it, when shorter) by
// ext and keeps only the final component.
void derive_output_name(std::string& name, std::string_view ext);

// The directory dialogue: the first character is a keystroke, the rest the
// next word of the key's line; Enter right after the key makes the key
// alone the directory. '/' is put between directory and name where the answer ends in
// none of ':', '\' and '/'. Enter alone puts nothing before the name, so the
// output lands in the current directory. The result is the path as the user
// would read it (backslashes kept).
std::string ask_output_dir(Dialogue& dialogue, std::string_view prompt, const std::string& name);

// A name as this host's file system takes it: every '\' becomes '/'.
std::string host_path(std::string_view name);
