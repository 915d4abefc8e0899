/*
 * Goes through the bytes once and copies, escapes or passes on a whole sequence at each step.
 * utf8_sequence decides for bytes from 0x80 up. Its 0 sends one byte to the escape, and the next
 * byte is then judged afresh.
 */
#include "ops/json_text.h"

#include <cstdio>

namespace {

// The length of the valid UTF-8 sequence of two to four bytes at `at`; 0
// when there is none.
size_t utf8_sequence(std::string_view text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  size_t length = 0;
  unsigned least = 0;
  unsigned code = 0;
  // C0 and C1 could only begin overlong forms, and leads above F4 only codes past 10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, least = 0x80, code = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, least = 0x800, code = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, least = 0x10000, code = lead & 0x07u;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0u) != 0x80u) return 0;
    code = (code << 6) | (byte(at + i) & 0x3Fu);
  }
  // E0 80 80 has the right shape but gives 0, below the 0x800 that needs three bytes; ED A0 80
  // gives D800, a surrogate.
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (size_t at = 0; at < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else if (const size_t length = c >= 0x80 ? utf8_sequence(text, at) : 0; length > 0) {
      out.append(text.substr(at, length));
      at += length;
      continue;
    } else {
      // Six characters and the closing null fit in eight.
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    }
    ++at;
  }
  out += '"';
  return out;
}
