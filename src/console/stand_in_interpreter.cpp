#include "console/command_interpreter.h"

#include <algorithm>

#include "console/batch_turn.h"
#include "console/diagnostic.h"
#include "console/front_end.h"
#include "console/terminal.h"
#include "files/file_copy.h"
#include "files/output_target.h"
#include "files/host_files.h"
#include "files/progress.h"
#include "files/stream.h"

void clear_screen(Terminal& terminal) {
  if (terminal.output_is_terminal()) terminal.write_out("\x1b[H\x1b[2J");
}

namespace {

// One name at the start of `rest`: between double quotes (which may hold
// '+' and blanks, never a '"'), or bare up to the next '+' (holding no
// '"'). Takes it off `rest`.
std::optional<std::string> take_source(std::string_view& rest) {
  std::string_view name;
  if (rest.starts_with('"')) {
    size_t close = rest.find('"', 1);
    if (close == std::string_view::npos) return std::nullopt;
    name = rest.substr(1, close - 1);
    rest.remove_prefix(close + 1);
  } else {
    name = rest.substr(0, rest.find('+'));
    rest.remove_prefix(name.size());
    if (name.find('"') != std::string_view::npos) return std::nullopt;
  }
  if (name.empty()) return std::nullopt;
  return std::string(name);
}

}  // namespace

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
  CopyLine line;
  std::string_view sources;
  if (content.size() >= 2 && content.ends_with('"')) {
    // A quoted destination: from the quote before the last one.
    size_t open = content.rfind('"', content.size() - 2);
    if (open == std::string_view::npos) return std::nullopt;
    line.destination = std::string(content.substr(open + 1, content.size() - open - 2));
    sources = content.substr(0, open);
    if (!sources.ends_with(switch_b)) return std::nullopt;
    sources.remove_suffix(switch_b.size());
  } else {
    // A bare one follows the last "/b ".
    size_t at = content.rfind(switch_b);
    if (at == std::string_view::npos) return std::nullopt;
    line.destination = std::string(content.substr(at + switch_b.size()));
    if (line.destination.find('"') != std::string::npos) return std::nullopt;
    sources = content.substr(0, at);
  }
  if (line.destination.empty()) return std::nullopt;
  for (;;) {
    std::optional<std::string> one = take_source(sources);
    if (!one) return std::nullopt;
    line.sources.push_back(std::move(*one));
    if (sources.empty()) break;
    if (sources.front() != '+') return std::nullopt;
    sources.remove_prefix(1);
  }
  return line;
}

std::string batch_line_name(const std::string& name) {
  return name.find_first_of("+ \t") == std::string::npos ? name : '"' + name + '"';
}

std::optional<std::string> StandInInterpreter::copy_command(const std::vector<std::string>& sources,
                                                            const std::string& destination,
                                                            SourceReading reading,
                                                            std::string& refused) const {
  (void)reading;
  std::string command = "copy ";
  for (size_t i = 0; i < sources.size(); ++i) {
    if (sources[i].find('"') != std::string::npos) {
      refused = sources[i];
      return std::nullopt;
    }
    if (i > 0) command += '+';
    command += batch_line_name(sources[i]);
  }
  if (destination.find('"') != std::string::npos) {
    refused = destination;
    return std::nullopt;
  }
  return command + "/b " + batch_line_name(destination);
}

bool StandInInterpreter::run_command(std::string_view line) {
  if (line == "cls") {
    clear_screen(terminal_);
    return true;
  }
  if (line == COPY_BATCH_FILE) return run_copy_batch_file(nullptr);
  if (line == std::string("del ") + COPY_BATCH_FILE) return host_remove(COPY_BATCH_FILE);
  say_failed("Bad command or file name", "", Reason::none());
  return false;
}

bool StandInInterpreter::run_batch_file(BatchFile& batch) {
  const bool copied = run_copy_batch_file(&batch);
  // "del copycmnd.bat": this run's file only. Once its line was read it
  // was deleted, and what stands at the name now is another run's.
  batch.remove();
  return copied;
}

void StandInInterpreter::say_failed(std::string_view what, std::string_view name,
                                    const Reason& reason) {
  const std::string message = std::string(what).append(name);
  front_.failed({.message = message, .reason = reason});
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

bool StandInInterpreter::run_copy_batch_file(BatchFile* own) {
  std::string content;
  std::optional<CopyLine> line;
  // The line carried out is the one this run wrote, or none.
  if (read_whole_file(COPY_BATCH_FILE, content) && (!own || content == own->line())) {
    line = parse_copy_line(content);
  }
  if (!line) {
    say_failed("Bad command or file name", "", Reason::none());
    return false;
  }

  // Each source is opened in turn, to be measured and checked here and
  // again to be copied: a join of thousands of pieces holds one open at a
  // time.
  const std::string destination_path = front_.path_on_host(line->destination);
  int64_t total = 0;
  for (const std::string& name : line->sources) {
    Stream source;
    if (!source.open(front_.path_on_host(name), StreamMode::read_binary)) {
      say_failed("Can't open ", name, Reason::from_errno());
      return false;
    }
    total += std::max<int64_t>(source.file_size(), 0);
    // Writing onto a source would destroy it before it is read.
    if (source.same_file_as(destination_path)) {
      say_failed("Can't write ", line->destination, Reason{0, SAME_FILE_AS_INPUT});
      return false;
    }
  }

  Stream destination;
  const ExistingOutput existing =
      front_.replaces_outputs() ? ExistingOutput::replace : ExistingOutput::keep;
  if (!destination.open(destination_path, StreamMode::write_binary, existing)) {
    say_failed("Can't write ", line->destination, Reason{destination.open_error(), {}});
    return false;
  }
  // Everything of the line has been found: the batch file has done its part.
  if (own) own->read_through();
  if (progress_) progress_->begin(total);
  for (const std::string& name : line->sources) {
    Stream source;
    CopyResult result = CopyResult::read_failed;
    if (source.open(front_.path_on_host(name), StreamMode::read_binary)) {
      result = copy_whole_file(source, destination, progress_);
    }
    if (result != CopyResult::done) {
      const Reason reason = Reason::from_errno();
      if (progress_) progress_->end();
      destination.discard();
      if (result == CopyResult::read_failed) {
        say_failed("Can't open ", name, reason);
      } else {
        say_failed("Can't write ", line->destination, reason);
      }
      return false;
    }
  }
  if (progress_) progress_->end();
  if (!destination.close()) {
    destination.discard();
    say_failed("Can't write ", line->destination, Reason::from_errno());
    return false;
  }
  front_.tell("        1 file(s) copied\n");
  return true;
}
