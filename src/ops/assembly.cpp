// Choices 6, 8 and 10: pieces joined back into a .FIT file by a one-line
// copy batch file that the command interpreter carries out.
#include <unistd.h>

#include <array>
#include <cerrno>
#include <vector>

#include "console/command_interpreter.h"
#include "files/output_name.h"
#include "menu/creation_failed.h"
#include "ops/operation_support.h"
#include "ops/operations.h"
#include "ops/session.h"

namespace {

struct Assembly {
  std::vector<const char*> prompts;  // header first, data last
};

const Assembly HEADER_AND_DATA = {{
    "Enter the *.HDR file name (i.e. a:spect008.hdr): ",
    "Enter the *.IMG or *.IBG file name (i.e. a:spect008.img): ",
}};
const Assembly TABLE_PIECES = {{
    "Enter the *.HDR file name (i.e. a:irstu001.hdr): ",
    "Enter the *.HDX file name (i.e. a:irstu001.hdx): ",
    "Enter the *.TAB file name (i.e. a:irstu001.tab): ",
}};
const Assembly COMPRESSED_PIECES = {{
    "Enter the *.HDR file name (i.e. a:irstu001.hdr): ",
    "Enter the *.HDX file name (i.e. a:irstu001.hdx): ",
    "Enter the *.IMQ file name (i.e. a:irstu001.imq): ",
}};

constexpr const char* DIRECTORY_PROMPT =
    "Enter PATH name for output *.FIT file name (i.e. a:\\fit\\ ): ";

// Writes the command into a fresh batch file (an existing file or link of
// that name is replaced, never written through), has the interpreter carry
// it out, and deletes the batch file.
bool run_copy_batch(Session& session, const std::string& command) {
  // A name that can't be removed (a directory, or a current directory that
  // can't be written) can't be replaced either: opening it would write
  // through it.
  if (::unlink(COPY_BATCH_FILE) != 0 && errno != ENOENT) {
    report_cant_open(session, COPY_BATCH_FILE);
    return false;
  }
  Stream batch;
  // Made anew: one that appeared since the removal is not written through.
  if (!batch.open_new(COPY_BATCH_FILE, StreamMode::write_text)) {
    report_cant_open(session, COPY_BATCH_FILE);
    return false;
  }
  if (!batch.write(command.data(), command.size()) || !batch.close()) {
    batch.discard();
    report_cant_write(session, COPY_BATCH_FILE);
    return false;
  }
  bool copied = session.interpreter.run_command(COPY_BATCH_FILE);
  session.interpreter.run_command(std::string("del ") + COPY_BATCH_FILE);
  if (!copied) creation_failed = 1;
  return copied;
}

void assemble(Session& session, const Assembly& kind) {
  std::vector<std::string> names;
  std::vector<Stream> inputs(kind.prompts.size());
  for (size_t i = 0; i < kind.prompts.size(); ++i) {
    std::string name = ask_name(session, kind.prompts[i]);
    // The copy line splits its sources at '+': such a name can't be carried.
    if (name.find('+') != std::string::npos) {
      report_cant_open(session, name);
      return;
    }
    if (!open_source(session, inputs[i], name)) return;
    names.push_back(std::move(name));
  }
  std::string output_name = names.front();
  derive_output_name(output_name, "fit");
  const std::string path = ask_output_dir(session.dialogue, DIRECTORY_PROMPT, output_name);

  const std::string host = host_path(path);
  for (const Stream& input : inputs) {
    if (input.same_file_as(host)) {
      report_cant_open(session, path);
      return;
    }
  }
  // Creating the output first tells at once whether it can be made.
  Stream output;
  if (!output.open(host, StreamMode::write_text) || !output.close()) {
    output.discard();
    report_cant_open(session, path);
    return;
  }

  std::string command = "copy ";
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) command += '+';
    command += names[i];
  }
  command += "/b " + path;
  // A copy that did not complete leaves no empty or partial .FIT behind.
  if (!run_copy_batch(session, command)) output.discard();
}

}  // namespace

void create_fit(Session& session) { assemble(session, HEADER_AND_DATA); }
void join_table(Session& session) { assemble(session, TABLE_PIECES); }
void join_compressed(Session& session) { assemble(session, COMPRESSED_PIECES); }
