// Choices 6, 8 and 10: pieces joined back into a .FIT file by a one-line
// copy batch file that the command interpreter carries out; and the command
// line's join of any number of pieces, or of those a split's manifest
// lists, in as many lines as the interpreter needs for their names.
#include <algorithm>
#include <vector>

#include "console/batch_turn.h"
#include "console/command_interpreter.h"
#include "console/front_end.h"
#include "files/output_name.h"
#include "files/output_target.h"
#include "fits/hdu_walk.h"
#include "console/front_end.h"
#include "ops/hdu_source.h"
#include "ops/operation_support.h"
#include "ops/parts_manifest.h"
#include "ops/sealed_join.h"
#include "console/front_end.h"
#include "files/file_copy.h"
#include "files/progress.h"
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

// Takes one piece at its prompt: a name the interpreter's copy line can't
// carry is refused there, as a piece that can't be opened is. The piece is
// only opened to test it: a join of thousands of pieces holds none open.
bool take_piece(Session& session, const std::string& name, SourceReading reading) {
  std::string refused;
  const bool from_standard_input = session.front.is_standard_input(name);
  if (!from_standard_input && !session.interpreter.copy_command({name}, name, reading, refused)) {
    report_cant_open(session, name, Reason{0, session.interpreter.why_refused(name)});
    return false;
  }
  if (!from_standard_input && is_batch_file(session, name)) {
    report_cant_open(session, name, Reason::none());
    return false;
  }
  Stream piece;
  return open_source(session, piece, name);
}

// Standard input and standard output have no name that a batch file could
// give the interpreter: a join with either copies the pieces itself, each to
// its end as read and opened only for its turn, into an output made whole
// or not at all as any other.
void join_here(Session& session, const std::vector<std::string>& names, const std::string& path) {
  const std::string host = path_on_host(session, path);
  int64_t total = 0;
  for (const std::string& name : names) {
    Stream piece;
    if (session.front.is_standard_input(name) ||
        !piece.open(path_on_host(session, name), StreamMode::read_binary)) {
      continue;
    }
    total += std::max<int64_t>(piece.file_size(), 0);
    if (!session.front.writes_to_standard_output() && piece.same_file_as(host)) {
      report_cant_open(session, path, Reason{0, SAME_FILE_AS_INPUT});
      return;
    }
  }
  Stream output;
  if (!open_output(session, output, path, path, StreamMode::write_binary, {})) return;
  if (session.progress) session.progress->begin(total);
  auto give_up = [&]() {
    const int failure = errno;
    if (session.progress) session.progress->end();
    output.discard();
    errno = failure;
  };
  for (const std::string& name : names) {
    Stream piece;
    if (!open_source(session, piece, name)) {
      give_up();
      return;
    }
    // Standard output opened onto a piece (x.hdr >> x.hdr) would read what
    // it writes for as long as the disk holds.
    if (piece.same_file(output)) {
      give_up();
      report_cant_open(session, STANDARD_STREAM_NAME, Reason{0, SAME_FILE_AS_INPUT});
      return;
    }
    const CopyResult result = copy_whole_file(piece, output, session.progress);
    if (result == CopyResult::done) continue;
    const Reason why =
        result == CopyResult::read_failed ? read_reason(piece) : Reason::from_errno();
    give_up();
    if (result == CopyResult::read_failed) {
      report_cant_read(session, name, why);
    } else {
      report_cant_write(session, path, why);
    }
    return;
  }
  if (session.progress) session.progress->end();
  finish_output(session, output, path, path);
}

// Joins the pieces, taken already, into the output named `output_name` in
// the directory asked for, the interpreter reading them as `reading` says.
void join_taken_pieces(Session& session, const std::vector<std::string>& names,
                       const std::string& output_name, SourceReading reading) {
  const std::string path = ask_output_path(session, DIRECTORY_PROMPT, output_name);

  const std::string host = path_on_host(session, path);
  if (session.front.refused_as_made_before(host)) return;
  bool streamed = session.front.writes_to_standard_output();
  for (const std::string& name : names)
    streamed = streamed || session.front.is_standard_input(name);
  if (streamed) {
    join_here(session, names, path);
    return;
  }
  std::string refused_name;
  const std::optional<std::string> command =
      session.interpreter.copy_command(names, path, reading, refused_name);
  bool refused = !command || is_batch_file(session, path);
  Reason why = command ? Reason::none() : Reason{0, session.interpreter.why_refused(refused_name)};
  for (const std::string& name : names) {
    Stream piece;
    if (!refused && piece.open(path_on_host(session, name), StreamMode::read_binary) &&
        piece.same_file_as(host)) {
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
  // A sealed join reads the joined bytes back before they get the output's
  // name, so the program copies the pieces itself, on either host.
  if (session.front.seals_joins()) {
    join_sealed(session, names, path, session.front.writes_datasum());
    return;
  }
  if (run_copy_batch(session, *command)) output_made(session, path);
}

void assemble(Session& session, const Assembly& kind) {
  std::vector<std::string> names;
  for (const char* prompt : kind.prompts) {
    std::string name = ask_name(session, prompt);
    if (!take_piece(session, name, SourceReading::text_before_switch)) return;
    names.push_back(std::move(name));
  }
  join_taken_pieces(session, names, output_name_for(session, names.front(), "fit"),
                    SourceReading::text_before_switch);
}

bool read_manifest(Session& session, const std::string& name, std::vector<ManifestPiece>& pieces) {
  Stream manifest;
  if (!open_source(session, manifest, name)) return false;
  std::string text;
  char buffer[64 * 1024];
  size_t n;
  while ((n = manifest.read(buffer, sizeof buffer)) > 0) text.append(buffer, n);
  if (manifest.read_failed()) {
    report_cant_read(session, name);
    return false;
  }
  std::string error;
  if (!parse_manifest(text, pieces, error)) {
    report_about_file(session, name, error);
    return false;
  }
  return true;
}

// The pieces a manifest lists, joined, make a file whose HDUs are sound:
// each header where one is due and its data all there. A piece left out,
// or two that changed places, is found here, before anything is made.
bool pieces_make_hdus(Session& session, const std::string& manifest_name,
                      const std::vector<ManifestPiece>& pieces,
                      const std::vector<std::string>& paths) {
  size_t number = 0;
  int64_t data_left = 0;
  for (size_t i = 0; i < pieces.size(); ++i) {
    const std::string where =
        "line " + std::to_string(pieces[i].line) + ", " + pieces[i].name + ": ";
    Stream piece;
    if (!open_source(session, piece, paths[i])) return false;
    for (int64_t at = 0; at < pieces[i].size;) {
      if (data_left > 0) {
        const int64_t taken = std::min(data_left, pieces[i].size - at);
        at += taken;
        data_left -= taken;
        continue;
      }
      Hdu hdu;
      WalkFault fault;
      if (!read_hdu_header(piece, at, pieces[i].size, number, hdu, fault)) {
        if (fault.kind == WalkFault::Kind::read_failed) {
          report_cant_read(session, paths[i], Reason{fault.error, {}});
        } else {
          report_about_file(session, manifest_name, where + fault.message);
        }
        return false;
      }
      at += hdu.header_length;
      data_left = hdu.data_length;
      ++number;
    }
  }
  if (data_left > 0) {
    report_about_file(session, manifest_name,
                      "the pieces end inside the data of HDU " + std::to_string(number - 1) + ": " +
                          std::to_string(data_left) + " of its bytes are missing");
    return false;
  }
  return true;
}

void join_manifest(Session& session) {
  const std::string name = ask_name(session, "");
  std::vector<ManifestPiece> pieces;
  if (!read_manifest(session, name, pieces)) return;
  std::vector<std::string> paths;
  paths.reserve(pieces.size());
  // Every piece has the size the manifest gives it before anything is made.
  for (const ManifestPiece& listed : pieces) {
    const std::string path = piece_beside(name, listed.name);
    if (!take_piece(session, path, SourceReading::binary)) return;
    Stream piece;
    if (!open_source(session, piece, path)) return;
    const int64_t size = piece.file_size();
    if (size != listed.size) {
      report_message(session, path + " is " + std::to_string(size) + " bytes, " + name + " says " +
                                  std::to_string(listed.size));
      return;
    }
    paths.push_back(path);
  }
  if (!pieces_make_hdus(session, name, pieces, paths)) return;
  join_taken_pieces(session, paths, piece_stem(name) + ".fit", SourceReading::binary);
}

}  // namespace

void create_fit(Session& session) { assemble(session, HEADER_AND_DATA); }
void join_table(Session& session) { assemble(session, TABLE_PIECES); }
void join_compressed(Session& session) { assemble(session, COMPRESSED_PIECES); }

void join_pieces(Session& session) {
  const size_t count = session.front.names_left();
  if (count == 1) {
    join_manifest(session);
    return;
  }
  std::vector<std::string> names;
  for (size_t i = 0; i < count; ++i) {
    std::string name = ask_name(session, "");
    if (!take_piece(session, name, SourceReading::binary)) return;
    names.push_back(std::move(name));
  }
  if (names.empty()) return;
  join_taken_pieces(session, names, output_name_for(session, names.front(), "fit"),
                    SourceReading::binary);
}
