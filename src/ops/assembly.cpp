// Choices 6, 8 and 10: pieces joined back into a .FIT file by a one-line
// copy batch file that the command interpreter carries out.
#include <vector>

#include "console/batch_turn.h"
#include "console/command_interpreter.h"
#include "console/front_end.h"
#include "files/output_name.h"
#include "files/output_target.h"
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
// it out, and deletes the batch file, all in this run's turn over it.
bool run_copy_batch(Session& session, const std::string& command) {
  BatchTurn turn;
  BatchFailure failure;
  BatchFile* batch = turn.write(command, failure);
  if (!batch) {
    const Reason why{failure.error, {}};
    if (!failure.left_by.empty()) {
      // A leftover that this user may not remove: whose it is says whom to
      // ask.
      report_cant_open(session,
                       std::string(COPY_BATCH_FILE) + ", left by a run that ended (it belongs to " +
                           failure.left_by + ")",
                       why);
    } else if (failure.opening) {
      report_cant_open(session, COPY_BATCH_FILE, why);
    } else {
      report_cant_write(session, COPY_BATCH_FILE, why);
    }
    return false;
  }
  // A copy that fails is reported by the interpreter, through the front end.
  return session.interpreter.run_batch_file(*batch);
}

// The batch file's own name, by any route, is never a piece or the output:
// the copy would read or write the line that drives it.
bool is_batch_file(const Session& session, const std::string& name) {
  return names_file_in_current_directory(path_on_host(session, name), COPY_BATCH_FILE);
}

void assemble(Session& session, const Assembly& kind) {
  std::vector<std::string> names;
  std::vector<Stream> inputs(kind.prompts.size());
  for (size_t i = 0; i < kind.prompts.size(); ++i) {
    std::string name = ask_name(session, kind.prompts[i]);
    // A name the interpreter's copy line can't carry is refused at its own
    // prompt, as a piece that can't be opened is.
    std::string refused;
    if (!session.interpreter.copy_command({name}, name, refused) || is_batch_file(session, name)) {
      report_cant_open(session, name, Reason::none());
      return;
    }
    if (!open_source(session, inputs[i], name)) return;
    names.push_back(std::move(name));
  }
  std::string output_name = names.front();
  derive_output_name(output_name, "fit");
  const std::string path = ask_output_path(session, DIRECTORY_PROMPT, output_name);

  const std::string host = path_on_host(session, path);
  if (session.front.refused_as_made_before(host)) return;
  std::string refused_name;
  const std::optional<std::string> command =
      session.interpreter.copy_command(names, path, refused_name);
  bool refused = !command || is_batch_file(session, path);
  Reason why = Reason::none();
  for (const Stream& input : inputs) {
    if (!refused && input.same_file_as(host)) {
      refused = true;
      why = Reason{0, SAME_FILE_AS_INPUT};
    }
  }
  // Whether the output can be made is told without making or emptying
  // anything: the copy makes it whole or not at all.
  OutputTarget target;
  const int error = refused ? 0 : find_output_target(host, existing_output(session), target);
  if (refused || error != 0) {
    if (error != 0) why = Reason{error, {}};
    report_cant_open(session, path, why);
    return;
  }
  // The interpreter opens the pieces itself, and a real one may want them
  // to itself (wine's cmd.exe opens a copy's sources unshared).
  for (Stream& input : inputs) input.close();
  if (run_copy_batch(session, *command)) output_made(session, path);
}

}  // namespace

void create_fit(Session& session) { assemble(session, HEADER_AND_DATA); }
void join_table(Session& session) { assemble(session, TABLE_PIECES); }
void join_compressed(Session& session) { assemble(session, COMPRESSED_PIECES); }
