#include "files/output_name.h"

bool is_path_separator(char c) { return c == ':' || c == '\\' || c == '/'; }

std::string file_part(std::string_view path) {
  size_t end = path.size();
  while (end > 0 && is_path_separator(path[end - 1])) --end;
  size_t start = end;
  while (start > 0 && !is_path_separator(path[start - 1])) --start;
  return std::string(path.substr(start, end - start));
}

void derive_output_name(std::string& name, std::string_view ext) {
  name.resize(name.size() >= 3 ? name.size() - 3 : 0);
  name.append(ext);
  name = file_part(name);
}
