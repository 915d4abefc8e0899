#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The manifest of a split, NAME.parts: one line per piece, in file order,
// its name and its size in bytes after the last blank ("x.0.hdr 2880").
// The pieces stand beside the manifest, so a name holds no directory.

struct ManifestPiece {
  std::string name;
  int64_t size = 0;
  size_t line = 0;  // counted from 1
};

inline constexpr std::string_view MANIFEST_EXTENSION = ".parts";

std::string manifest_line(std::string_view name, int64_t size);

// Whether a piece's name can stand on a line of a manifest: not empty, no
// line end, no directory.
bool fits_in_manifest(std::string_view name);

// One line of a manifest, without its line end: a piece (`piece` set), an
// empty line (passed over), or a line that is not a piece's name and size
// (`error` says what is wrong: "line 3 ...").
enum class ManifestLine { piece, empty, bad };
ManifestLine parse_manifest_line(std::string_view line, size_t number, ManifestPiece& piece,
                                 std::string& error);
