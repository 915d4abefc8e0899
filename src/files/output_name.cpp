#include "files/output_name.h"

#include "console/dialogue.h"

namespace {

bool is_separator(char c) { return c == ':' || c == '\\' || c == '/'; }

}  // namespace

std::string file_part(std::string_view path) {
  size_t end = path.size();
  while (end > 0 && is_separator(path[end - 1])) --end;
  size_t start = end;
  while (start > 0 && !is_separator(path[start - 1])) --start;
  return std::string(path.substr(start, end - start));
}

void derive_output_name(std::string& name, std::string_view ext) {
  name.resize(name.size() >= 3 ? name.size() - 3 : 0);
  name.append(ext);
  name = file_part(name);
}

std::string ask_output_dir(Dialogue& dialogue, std::string_view prompt, const std::string& name) {
  dialogue.print(prompt);
  char first = dialogue.read_key_echo();
  if (first == ENTER_KEY) return name;
  std::string directory(1, first);
  directory += dialogue.read_word_on_line();
  if (!is_separator(directory.back())) directory.push_back('/');
  return directory + name;
}

std::string host_path(std::string_view name) {
  std::string path(name);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}
