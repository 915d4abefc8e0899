#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

// Reads a manifest's text (lines ending LF or CR LF; empty lines are
// passed over). False, with what is wrong ("line 3: ..."), when a line is
// not a piece's name and size or it lists no piece.
bool parse_manifest(std::string_view text, std::vector<ManifestPiece>& pieces, std::string& error);
