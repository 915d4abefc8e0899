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
#include "ops/piece_list.h"
#include "ops/sealed_join.h"
#include "console/front_end.h"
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

// Opens each piece to add up their sizes, and checks that none is the file
// at `host`, the output to be made (said when one is).
bool pieces_total(Session& session, PieceList& pieces, const std::string& path,
                  const std::string& host, int64_t& total) {
  total = 0;
  if (!pieces.rewind(session)) return false;
  std::string name;
  int64_t listed;
  while (pieces.next(session, name, listed)) {
    Stream piece;
    if (session.front.is_standard_input(name) ||
        !piece.open(path_on_host(session, name), StreamMode::read_binary)) {
      continue;
    }
    total += std::max<int64_t>(piece.file_size(), 0);
    if (!session.front.writes_to_standard_output() && piece.same_file_as(host)) {
      report_cant_open(session, path, Reason{0, SAME_FILE_AS_INPUT});
      return false;
    }
  }
  return !pieces.failed();
}

// The pieces copied by the program itself, each to its end as read and
// opened only for its turn, into an output made whole or not at all as any
// other: for a join with standard input or standard output, which have no
// name that a batch file could give the interpreter, and for the pieces a
// manifest lists, which may be any number.
void join_here(Session& session, PieceList& pieces, const std::string& path) {
  const std::string host = path_on_host(session, path);
  int64_t total = 0;
  if (!pieces_total(session, pieces, path, host, total)) return;
  Stream output;
  if (!open_output(session, output, path, path, StreamMode::write_binary, {})) return;
  if (session.progress) session.progress->begin(total);
  auto give_up = [&]() {
    const int failure = errno;
    if (session.progress) session.progress->end();
    output.discard();
    errno = failure;
  };
  if (!pieces.rewind(session)) {
    give_up();
    return;
  }
  std::string name;
  int64_t listed;
  while (pieces.next(session, name, listed)) {
    if (!copy_listed_piece(session, pieces, name, listed, output, path, give_up)) return;
  }
  if (pieces.failed()) {
    give_up();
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
  GivenPieces given(names);
  if (streamed) {
    join_here(session, given, path);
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
    join_sealed(session, given, path, session.front.writes_datasum());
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

// The pieces a manifest lists, joined, make a file whose HDUs are sound:
// each header where one is due and its data all there. A piece left out,
// or two that changed places, is found here, piece by piece, before
// anything is made.
class HduCheck {
 public:
  explicit HduCheck(const ManifestPieces& pieces) : pieces_(pieces) {}

  // The next piece, open, of the size the manifest gives it.
  bool take(Session& session, Stream& piece, const std::string& path) {
    const ManifestPiece& listed = pieces_.listed();
    const std::string where = "line " + std::to_string(listed.line) + ", " + listed.name + ": ";
    for (int64_t at = 0; at < listed.size;) {
      if (data_left_ > 0) {
        const int64_t taken = std::min(data_left_, listed.size - at);
        at += taken;
        data_left_ -= taken;
        continue;
      }
      Hdu hdu;
      WalkFault fault;
      if (!read_hdu_header(piece, at, listed.size, number_, hdu, fault)) {
        if (fault.kind == WalkFault::Kind::read_failed) {
          report_cant_read(session, path, Reason{fault.error, {}});
        } else {
          report_about_file(session, pieces_.manifest(), where + fault.message);
        }
        return false;
      }
      at += hdu.header_length;
      data_left_ = hdu.data_length;
      ++number_;
    }
    return true;
  }

  // After the last piece: the last HDU's data are all there.
  bool complete(Session& session) const {
    if (data_left_ == 0) return true;
    report_about_file(session, pieces_.manifest(),
                      "the pieces end inside the data of HDU " + std::to_string(number_ - 1) +
                          ": " + std::to_string(data_left_) + " of its bytes are missing");
    return false;
  }

 private:
  const ManifestPieces& pieces_;
  size_t number_ = 0;
  int64_t data_left_ = 0;
};

// The program copies the pieces of a manifest itself, on either host,
// reading the manifest again for them: a join of 100,000 pieces keeps no
// more than a join of two, and no interpreter's line needs to hold their
// names.
void join_manifest(Session& session) {
  const std::string name = ask_name(session, "");
  ManifestPieces pieces(name);
  if (!pieces.rewind(session)) return;
  // Every piece has the size the manifest gives it before anything is made.
  HduCheck hdus(pieces);
  std::string path;
  int64_t listed;
  while (pieces.next(session, path, listed)) {
    Stream piece;
    if (!open_source(session, piece, path)) return;
    const int64_t size = piece.file_size();
    if (size != listed) {
      report_listed_size(session, pieces, path, size, listed);
      return;
    }
    if (!hdus.take(session, piece, path)) return;
  }
  if (pieces.failed() || !hdus.complete(session)) return;

  const std::string output = ask_output_path(session, DIRECTORY_PROMPT, piece_stem(name) + ".fit");
  const std::string host = path_on_host(session, output);
  if (session.front.refused_as_made_before(host)) return;
  if (session.front.seals_joins() && !session.front.writes_to_standard_output()) {
    int64_t total;
    if (!pieces_total(session, pieces, output, host, total)) return;
    join_sealed(session, pieces, output, session.front.writes_datasum());
    return;
  }
  join_here(session, pieces, output);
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
