/*
 * Derives an output's bare file name from an input path, either by trimming its extension and
 * splitting as the host does, or by cutting three characters and splitting at any of the three
 * separators.
 */
#include "files/output_name.h"

bool is_path_separator(char c) { return c == ':' || c == '\\' || c == '/'; }

std::string file_part(std::string_view path) {
  // Trailing separators are skipped first: "a/b/" gives "b", and separators alone give an empty
  // name.
  size_t end = path.size();
  while (end > 0 && is_path_separator(path[end - 1])) --end;
  size_t start = end;
  while (start > 0 && !is_path_separator(path[start - 1])) --start;
  return std::string(path.substr(start, end - start));
}

namespace {

// The name without its extension; unchanged when it has none.
std::string_view without_extension(std::string_view name) {
  const size_t dot = name.find_last_of('.');
  if (dot == std::string_view::npos || dot == 0) return name;
  return name.substr(0, dot);
}

bool is_gz(std::string_view extension) {
  return extension.size() == 3 && (extension[1] == 'g' || extension[1] == 'G') &&
         (extension[2] == 'z' || extension[2] == 'Z');
}

}  // namespace

std::string script_output_name(std::string_view input, std::string_view ext) {
  size_t start = input.size();
  while (start > 0 && !host_separates(input[start - 1])) --start;
  std::string_view name = input.substr(start);
  std::string_view stem = without_extension(name);
  // The tail keeps its '.', and is empty when nothing was trimmed, which is_gz refuses by its
  // size.
  if (is_gz(name.substr(stem.size()))) stem = without_extension(stem);
  std::string output(stem);
  output.push_back('.');
  output.append(ext);
  return output;
}

void derive_output_name(std::string& name, std::string_view ext) {
  name.resize(name.size() >= 3 ? name.size() - 3 : 0);
  name.append(ext);
  // file_part returns its own copy, so assigning over the viewed string is sound.
  name = file_part(name);
}
