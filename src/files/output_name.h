#pragma once
#include <string>
#include <string_view>

// The last component of a path split at ':', '\' and '/'.
std::string file_part(std::string_view path);

// Replaces the last three characters of name (all of it, when shorter) by
// ext and keeps only the final component.
void derive_output_name(std::string& name, std::string_view ext);

// The command line's output name, the one a script expects: the input's
// last component, as this host splits a path (at '/' on POSIX, where '\'
// and ':' are characters of a name; at '/', '\' and ':' on Windows), with
// its extension replaced by ext: the part from its last '.', unless that
// '.' is its first character; a name without one gets ext added. A ".gz"
// goes with the extension before it, since the output is not compressed:
// x.fits.gz gives x.ext.
std::string script_output_name(std::string_view input, std::string_view ext);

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
// Whether c ends a directory in a path of this host: '/' on POSIX; '/', '\'
// and ':' on Windows.
bool host_separates(char c);
