#include "ops/operation_support.h"

#include "console/command_interpreter.h"
#include "console/dialogue.h"
#include "files/output_name.h"
#include "ops/creation_failed.h"
#include "ops/session.h"

namespace {

void report(Session& session, std::string_view what, std::string_view name) {
  std::string message(what);
  message.append(name);
  message.push_back('\n');
  report_failure(session, message);
}

}  // namespace

void report_failure(Session& session, std::string_view message) {
  if (!message.empty()) session.dialogue.print(message);
  creation_failed = 1;
}

void report_cant_open(Session& session, std::string_view name) { report(session, "Can't open ", name); }
void report_cant_read(Session& session, std::string_view name) { report(session, "Can't read ", name); }
void report_cant_write(Session& session, std::string_view name) { report(session, "Can't write ", name); }

std::string ask_name(Session& session, std::string_view prompt) {
  session.dialogue.print(prompt);
  return session.dialogue.read_token();
}

std::string ask_output_dir(Dialogue& dialogue, std::string_view prompt, const std::string& name) {
  dialogue.print(prompt);
  char first = dialogue.read_key_echo();
  if (first == ENTER_KEY) return name;
  std::string directory(1, first);
  directory += dialogue.read_word_on_line();
  if (!is_path_separator(directory.back())) directory.push_back('/');
  return directory + name;
}

bool open_source(Session& session, Stream& source, const std::string& name, StreamMode mode) {
  if (source.open(host_path(name), mode)) return true;
  report_cant_open(session, name);
  return false;
}

bool open_output(Session& session, Stream& output, const std::string& path,
                 std::string_view shown_name, StreamMode mode,
                 std::initializer_list<const Stream*> inputs) {
  const std::string host = host_path(path);
  for (const Stream* input : inputs) {
    if (input->same_file_as(host)) {
      report_cant_open(session, shown_name);
      return false;
    }
  }
  if (output.open(host, mode)) return true;
  report_cant_open(session, shown_name);
  return false;
}

bool finish_output(Session& session, Stream& output, std::string_view shown_name) {
  if (output.close()) return true;
  output.discard();
  report_cant_write(session, shown_name);
  return false;
}

void announce_long_copy(Session& session, std::string_view started_line) {
  session.interpreter.run_command("cls");
  session.dialogue.print(started_line);
  session.dialogue.print("For larger files it may take a while, BE PATIENT.....\n\n");
}
