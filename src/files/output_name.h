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

// A name as this host's file system takes it: on POSIX every '\' becomes
// '/'; on Windows, where drive letters and '\' are real, it is unchanged.
// Defined with the host's file calls.
std::string host_path(std::string_view name);
