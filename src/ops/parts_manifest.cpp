/*
 * Formats a piece as a manifest line and parses such a line back, setting `piece` only for a good
 * line and `error` only for a bad one.
 */
#include "ops/parts_manifest.h"

std::string manifest_line(std::string_view name, int64_t size) {
  return std::string(name) + " " + std::to_string(size) + "\n";
}

bool fits_in_manifest(std::string_view name) {
  // '\' is refused on every host: on Windows it separates directories.
  return !name.empty() && name.find_first_of("\r\n/\\") == std::string_view::npos && name != "." &&
         name != "..";
}

ManifestLine parse_manifest_line(std::string_view line, size_t number, ManifestPiece& piece,
                                 std::string& error) {
  if (line.empty()) return ManifestLine::empty;
  const std::string where = "line " + std::to_string(number);
  // The last blank divides the line, so a name may hold blanks itself: "my x.0.hdr 2880" gives "my
  // x.0.hdr" and 2880.
  const size_t blank = line.rfind(' ');
  if (blank == std::string_view::npos) {
    error = where + " is not a piece's name and its size";
    return ManifestLine::bad;
  }
  const std::string_view name = line.substr(0, blank);
  const std::string_view size = line.substr(blank + 1);
  // Eighteen digits always fit in int64_t, so stoll below can't throw for range; digits alone also
  // rule out a sign.
  if (size.empty() || size.size() > 18 || size.find_first_not_of("0123456789") != size.npos) {
    error = where + " does not end with a size in bytes";
    return ManifestLine::bad;
  }
  if (!fits_in_manifest(name)) {
    error = where + " names no piece beside the manifest";
    return ManifestLine::bad;
  }
  piece = {std::string(name), std::stoll(std::string(size)), number};
  return ManifestLine::piece;
}
