#include "ops/operation_support.h"

#include "console/command_interpreter.h"
#include "console/dialogue.h"
#include "files/output_name.h"
#include "ops/creation_failed.h"
#include "ops/front_end.h"
#include "ops/session.h"

namespace {

void report(Session& session, std::string_view what, std::string_view name, const Reason& reason) {
  std::string message(what);
  message.append(name);
  if (session.front) {
    // The front end has said it; the flag is still set here.
    session.front->failed(message, reason);
    report_failure(session, "");
  } else {
    message.push_back('\n');
    report_failure(session, message);
  }
}

}  // namespace

void report_failure(Session& session, std::string_view message) {
  if (!message.empty()) session.dialogue.print(message);
  creation_failed = 1;
}

void report_cant_open(Session& session, std::string_view name, const Reason& reason) {
  report(session, "Can't open ", name, reason);
}
void report_cant_read(Session& session, std::string_view name, const Reason& reason) {
  report(session, "Can't read ", name, reason);
}
void report_cant_write(Session& session, std::string_view name, const Reason& reason) {
  report(session, "Can't write ", name, reason);
}

std::string ask_name(Session& session, std::string_view prompt) {
  if (session.front) return session.front->next_name();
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

std::string ask_output_path(Session& session, std::string_view prompt, const std::string& name) {
  if (session.front) return session.front->output_path(name);
  return ask_output_dir(session.dialogue, prompt, name);
}

std::string path_on_host(const Session& session, std::string_view name) {
  return session.front ? std::string(name) : host_path(name);
}

ExistingOutput existing_output(const Session& session) {
  return !session.front || session.front->replaces_outputs() ? ExistingOutput::replace
                                                             : ExistingOutput::keep;
}

bool open_source(Session& session, Stream& source, const std::string& name, StreamMode mode) {
  if (source.open(path_on_host(session, name), mode)) return true;
  report_cant_open(session, name);
  return false;
}

bool open_output(Session& session, Stream& output, const std::string& path,
                 std::string_view shown_name, StreamMode mode,
                 std::initializer_list<const Stream*> inputs) {
  // The command line names an output by the path it was given, so that a
  // message about a file in another directory says which.
  if (session.front) shown_name = path;
  const std::string host = path_on_host(session, path);
  for (const Stream* input : inputs) {
    if (input->same_file_as(host)) {
      report_cant_open(session, shown_name, Reason{0, SAME_FILE_AS_INPUT});
      return false;
    }
  }
  if (output.open(host, mode, existing_output(session))) return true;
  report_cant_open(session, shown_name, Reason{output.open_error(), {}});
  return false;
}

bool finish_output(Session& session, Stream& output, std::string_view shown_name,
                   const std::string& path) {
  if (output.close()) {
    output_made(session, path);
    return true;
  }
  output.discard();
  report_cant_write(session, session.front ? std::string_view(path) : shown_name);
  return false;
}

void output_made(Session& session, const std::string& path) {
  if (session.front) session.front->made(path);
}

CopyResult copy_rest(Session& session, Stream& source, Stream& output) {
  return copy_rest(source, output, session.progress);
}

void announce_long_copy(Session& session, std::string_view started_line) {
  if (session.front) return;
  session.interpreter.run_command("cls");
  session.dialogue.print(started_line);
  session.dialogue.print("For larger files it may take a while, BE PATIENT.....\n\n");
}

void tell(Session& session, std::string_view text) {
  if (!session.front) session.dialogue.print(text);
}

void report_error_reading(Session& session, std::string_view source_name, const Reason& reason) {
  if (!session.front) {
    report_failure(session, "Error reading input file.\n");
    return;
  }
  session.front->failed("Error reading input file " + std::string(source_name), reason);
  report_failure(session, "");
}

void report_no_extension(Session& session, std::string_view missing_message,
                         std::string_view source_name, std::string_view made_path,
                         std::string_view extension_path, std::string_view data_path) {
  if (!session.front) {
    report_failure(session,
                   "ERROR -- There is no extention header\n" + std::string(missing_message));
    return;
  }
  session.front->failed("ERROR -- There is no extention header in " + std::string(source_name),
                        Reason::none());
  session.front->failed("Created " + std::string(made_path) + " but not " +
                            std::string(extension_path) + " and " + std::string(data_path),
                        Reason::none());
  report_failure(session, "");
}
