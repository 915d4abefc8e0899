#include "console/command_interpreter.h"

#include <cerrno>
#include <unistd.h>

#include "console/terminal.h"
#include "files/file_copy.h"
#include "files/output_name.h"
#include "files/stream.h"

void clear_screen(Terminal& terminal) {
  if (terminal.output_is_terminal()) terminal.write_out("\x1b[H\x1b[2J");
}

std::optional<CopyLine> parse_copy_line(std::string_view content) {
  constexpr std::string_view verb = "copy ";
  constexpr std::string_view switch_b = "/b ";
  // One line: its line end, if any, is no part of the destination; a
  // second line, a lone CR or a NUL (which would cut a name short) makes
  // it something else.
  if (content.ends_with("\r\n")) {
    content.remove_suffix(2);
  } else if (content.ends_with('\n')) {
    content.remove_suffix(1);
  }
  if (content.find_first_of(std::string_view("\n\r\0", 3)) != std::string_view::npos) {
    return std::nullopt;
  }
  if (content.substr(0, verb.size()) != verb) return std::nullopt;
  content.remove_prefix(verb.size());
  size_t at = content.rfind(switch_b);
  if (at == std::string_view::npos) return std::nullopt;
  CopyLine line;
  line.destination = std::string(content.substr(at + switch_b.size()));
  std::string_view sources = content.substr(0, at);
  if (line.destination.empty() || sources.empty()) return std::nullopt;
  for (;;) {
    size_t plus = sources.find('+');
    std::string_view one = sources.substr(0, plus);
    if (one.empty()) return std::nullopt;
    line.sources.emplace_back(one);
    if (plus == std::string_view::npos) break;
    sources.remove_prefix(plus + 1);
  }
  return line;
}

bool StandInInterpreter::run_command(std::string_view line) {
  if (line == "cls") {
    clear_screen(terminal_);
    return true;
  }
  if (line == COPY_BATCH_FILE) return run_copy_batch_file();
  if (line == std::string("del ") + COPY_BATCH_FILE) {
    return ::unlink(COPY_BATCH_FILE) == 0;
  }
  terminal_.write_out("Bad command or file name\n");
  return false;
}

namespace {

bool read_whole_file(const std::string& path, std::string& content) {
  Stream in;
  if (!in.open(path, StreamMode::read_binary)) return false;
  char buffer[4096];
  size_t n;
  while ((n = in.read(buffer, sizeof buffer)) > 0) content.append(buffer, n);
  return !in.error();
}

}  // namespace

bool StandInInterpreter::run_copy_batch_file() {
  std::string content;
  std::optional<CopyLine> line;
  if (read_whole_file(COPY_BATCH_FILE, content)) line = parse_copy_line(content);
  if (!line) {
    terminal_.write_out("Bad command or file name\n");
    return false;
  }

  std::vector<Stream> sources(line->sources.size());
  for (size_t i = 0; i < sources.size(); ++i) {
    if (!sources[i].open(host_path(line->sources[i]), StreamMode::read_binary)) {
      terminal_.write_out("Can't open " + line->sources[i] + "\n");
      return false;
    }
  }
  const std::string destination_path = host_path(line->destination);
  for (const Stream& source : sources) {
    // Writing onto a source would destroy it before it is read.
    if (source.same_file_as(destination_path)) {
      terminal_.write_out("Can't write " + line->destination + "\n");
      return false;
    }
  }

  Stream destination;
  if (!destination.open(destination_path, StreamMode::write_binary)) {
    terminal_.write_out("Can't write " + line->destination + "\n");
    return false;
  }
  for (size_t i = 0; i < sources.size(); ++i) {
    CopyResult result = copy_whole_file(sources[i], destination);
    if (result != CopyResult::done) {
      destination.discard();
      terminal_.write_out((result == CopyResult::read_failed ? "Can't open " + line->sources[i]
                                                             : "Can't write " + line->destination) +
                          "\n");
      return false;
    }
  }
  if (!destination.close()) {
    destination.discard();
    terminal_.write_out("Can't write " + line->destination + "\n");
    return false;
  }
  terminal_.write_out("        1 file(s) copied\n");
  return true;
}
