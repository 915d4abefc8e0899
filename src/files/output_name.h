#pragma once
#include <string>
#include <string_view>

// The last component of a path split at ':', '\' and '/'.
std::string file_part(std::string_view path);

// Replaces the last three characters of name (all of it, when shorter) by
// ext and keeps only the final component.
void derive_output_name(std::string& name, std::string_view ext);

// Whether c ends a directory in a name as typed: ':', '\' or '/'.
bool is_path_separator(char c);

// ---- The host's side ------------------------------------------------------
// One implementation per platform, with the host's file calls:
// posix_host_files.cpp, windows_host_files.cpp.

// A name as this host's file system takes it: on POSIX every '\' becomes
// '/'; on Windows, where drive letters and '\' are real, it is unchanged.
std::string host_path(std::string_view name);

// A name in a directory, joined as this host joins them: nothing between
// when the directory already ends in a separator ('/' on POSIX; '\', '/' or
// a drive's ':' on Windows, so that "C:" stays the current directory of
// drive C), else '/' on POSIX, and on Windows '\' (or '/' where the
// directory itself is written with '/'), so that no name mixes the two.
std::string host_join(std::string_view directory, std::string_view name);
