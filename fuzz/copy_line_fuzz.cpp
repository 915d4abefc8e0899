// The copy line of the batch file over arbitrary content. Content without
// a '"' parses exactly when it is one line "copy " SRC{+SRC} "/b " DEST,
// with one line end (LF or CR LF) or none, no other CR, LF or NUL, no
// source empty, and the destination after the last "/b "; then "copy " +
// the sources joined at '+' + "/b " + the destination gives back the line.
// Whatever parses holds no '"' in any name, and written again with the
// names quoted as the joins quote them parses to the same names. Lines
// built from names that the line can carry (any name without '"', CR or
// LF) parse back to those names.
//
// Input: byte 0 bit 0: the rest is the line itself, or names separated by
// NUL bytes (the last one the destination) to build a line from.
#include <string>
#include <vector>

#include "console/command_interpreter.h"
#include "fuzz_support.h"

namespace {

std::vector<std::string> split(std::string_view text, char at) {
  std::vector<std::string> parts;
  for (;;) {
    size_t end = text.find(at);
    parts.emplace_back(text.substr(0, end));
    if (end == std::string_view::npos) return parts;
    text.remove_prefix(end + 1);
  }
}

std::string join(const std::vector<std::string>& sources, const std::string& destination,
                 bool quoted = false) {
  auto name = [quoted](const std::string& n) { return quoted ? batch_line_name(n) : n; };
  std::string line = "copy ";
  for (size_t i = 0; i < sources.size(); ++i) {
    if (i > 0) line += '+';
    line += name(sources[i]);
  }
  return line + "/b " + name(destination);
}

// What the line says, worked out from its definition.
std::string_view without_line_end(std::string_view line) {
  if (line.ends_with("\r\n")) return line.substr(0, line.size() - 2);
  if (line.ends_with('\n')) return line.substr(0, line.size() - 1);
  return line;
}

std::optional<CopyLine> expected_parse(std::string_view content) {
  const std::string_view line = without_line_end(content);
  for (char c : line) {
    if (c == '\n' || c == '\r' || c == '\0') return std::nullopt;
  }
  if (line.size() < 5 || line.substr(0, 5) != "copy ") return std::nullopt;
  std::string_view body = line.substr(5);
  size_t at = body.rfind("/b ");
  if (at == std::string_view::npos) return std::nullopt;
  CopyLine expected{split(body.substr(0, at), '+'), std::string(body.substr(at + 3))};
  if (expected.destination.empty()) return std::nullopt;
  for (const std::string& source : expected.sources) {
    if (source.empty()) return std::nullopt;
  }
  return expected;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  if ((data[0] & 1u) == 0) {
    std::optional<CopyLine> parsed = parse_copy_line(rest);
    if (parsed) {
      FUZZ_CHECK(!parsed->destination.empty());
      FUZZ_CHECK(parsed->destination.find('"') == std::string::npos);
      for (const std::string& source : parsed->sources) {
        FUZZ_CHECK(!source.empty());
        FUZZ_CHECK(source.find('"') == std::string::npos);
      }
      std::optional<CopyLine> again =
          parse_copy_line(join(parsed->sources, parsed->destination, true));
      FUZZ_CHECK(again.has_value());
      FUZZ_CHECK(again->sources == parsed->sources);
      FUZZ_CHECK(again->destination == parsed->destination);
    }
    if (rest.find('"') != std::string_view::npos) return 0;
    std::optional<CopyLine> expected = expected_parse(rest);
    FUZZ_CHECK(parsed.has_value() == expected.has_value());
    if (!parsed) return 0;
    FUZZ_CHECK(join(parsed->sources, parsed->destination) == without_line_end(rest));
    FUZZ_CHECK(parsed->sources == expected->sources);
    FUZZ_CHECK(parsed->destination == expected->destination);
    for (const std::string& source : parsed->sources)
      FUZZ_CHECK(source.find('+') == std::string::npos);
    return 0;
  }
  std::vector<std::string> names = split(rest, '\0');
  const std::string destination = names.back();
  names.pop_back();
  bool carried = !names.empty() && !destination.empty() &&
                 destination.find_first_of("\"\r\n") == std::string::npos;
  for (const std::string& name : names) {
    if (name.empty() || name.find_first_of("\"\r\n") != std::string::npos) carried = false;
  }
  std::optional<CopyLine> parsed = parse_copy_line(join(names, destination, true));
  if (carried) {
    FUZZ_CHECK(parsed.has_value());
    FUZZ_CHECK(parsed->sources == names);
    FUZZ_CHECK(parsed->destination == destination);
  }
  return 0;
}
