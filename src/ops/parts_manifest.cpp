#include "ops/parts_manifest.h"

std::string manifest_line(std::string_view name, int64_t size) {
  return std::string(name) + " " + std::to_string(size) + "\n";
}

bool fits_in_manifest(std::string_view name) {
  // '\' is refused on every host: on Windows it separates directories.
  return !name.empty() && name.find_first_of("\r\n/\\") == std::string_view::npos && name != "." &&
         name != "..";
}

bool parse_manifest(std::string_view text, std::vector<ManifestPiece>& pieces, std::string& error) {
  pieces.clear();
  size_t line_number = 0;
  while (!text.empty()) {
    ++line_number;
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty()) continue;
    const std::string where = "line " + std::to_string(line_number);
    const size_t blank = line.rfind(' ');
    if (blank == std::string_view::npos) {
      error = where + " is not a piece's name and its size";
      return false;
    }
    const std::string_view name = line.substr(0, blank);
    const std::string_view size = line.substr(blank + 1);
    if (size.empty() || size.size() > 18 || size.find_first_not_of("0123456789") != size.npos) {
      error = where + " does not end with a size in bytes";
      return false;
    }
    if (!fits_in_manifest(name)) {
      error = where + " names no piece beside the manifest";
      return false;
    }
    pieces.push_back({std::string(name), std::stoll(std::string(size)), line_number});
  }
  if (pieces.empty()) {
    error = "it lists no piece";
    return false;
  }
  return true;
}
