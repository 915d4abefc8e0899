/*
 * Goes through a join's pieces in order, from names given or from a manifest, and appends one
 * piece at a time to the output. A caller loops over next() and, when it returns false, asks
 * failed() whether the list ended or broke. ManifestPieces reads its file twice on the first pass,
 * once to check every line and once to give the pieces; later passes only reopen it. Faults are
 * reported where they are found, so callers just stop.
 */
#include "ops/piece_list.h"

#include "files/file_copy.h"
#include "ops/hdu_source.h"
#include "ops/operation_support.h"
#include "ops/session.h"

// Moves the list's own position: a caller in the middle of a pass must rewind before it goes on.
// An index past the end gives an empty name.
std::string PieceList::name_of(Session& session, size_t index) {
  std::string name;
  int64_t size;
  if (!rewind(session)) return {};
  for (size_t i = 0; i <= index; ++i) {
    if (!next(session, name, size)) return {};
  }
  return name;
}

void report_listed_size(Session& session, const PieceList& pieces, const std::string& name,
                        int64_t size, int64_t listed) {
  report_message(session, name + " is " + std::to_string(size) + " bytes, " +
                              std::string(pieces.listed_in()) + " says " + std::to_string(listed));
}

bool copy_listed_piece(Session& session, const PieceList& pieces, const std::string& name,
                       int64_t listed, Stream& output, const std::string& path,
                       const std::function<void()>& give_up) {
  Stream piece;
  if (!open_source(session, piece, name)) {
    give_up();
    return false;
  }
  // Standard output opened onto a piece (x.hdr >> x.hdr) would read what
  // it writes for as long as the disk holds.
  if (piece.same_file(output)) {
    give_up();
    report_cant_open(session, STANDARD_STREAM_NAME, Reason{0, SAME_FILE_AS_INPUT});
    return false;
  }
  // A negative listed size means the list gives none, and any size is taken.
  if (listed >= 0 && piece.file_size() != listed) {
    give_up();
    report_listed_size(session, pieces, name, piece.file_size(), listed);
    return false;
  }
  const CopyResult result = copy_whole_file(piece, output, session.progress);
  if (result == CopyResult::done) return true;
  // The reason is fetched before give_up runs, since that callback may print and so change errno.
  const Reason why = result == CopyResult::read_failed ? read_reason(piece) : Reason::from_errno();
  give_up();
  if (result == CopyResult::read_failed) {
    report_cant_read(session, name, why);
  } else {
    report_cant_write(session, path, why);
  }
  return false;
}

bool GivenPieces::next(Session&, std::string& name, int64_t& size) {
  if (next_ >= names_.size()) return false;
  name = names_[next_++];
  size = -1;
  return true;
}

bool ManifestPieces::rewind(Session& session) {
  stream_.discard();
  line_number_ = 0;
  failed_ = false;
  if (!open_source(session, stream_, manifest_)) {
    failed_ = true;
    return false;
  }
  // checked_ outlasts a rewind, so the full check is made once per object and later rewinds stop
  // here, at the first line.
  if (checked_) return true;
  // The first time through, every line is read before any piece is given:
  // a manifest that is wrong anywhere is said to be so before its pieces
  // are looked at.
  size_t pieces = 0;
  while (next_listed(session)) ++pieces;
  if (failed_) return false;
  if (pieces == 0) {
    report_about_file(session, manifest_, "it lists no piece");
    failed_ = true;
    return false;
  }
  checked_ = true;
  // The check has used up the stream, so it is opened again; with checked_ now set, this call goes
  // no deeper.
  return rewind(session);
}

bool ManifestPieces::read_line(Session& session) {
  line_.clear();
  line_too_long_ = false;
  char c;
  // Tells a last line without a line end, which still counts, from the end of the file, where
  // nothing was read.
  bool any = false;
  while (stream_.read(&c, 1) == 1) {
    any = true;
    if (c == '\n') break;
    // Passed over to its end, and then said to be no piece's line.
    if (line_.size() == LINE_AT_MOST) {
      line_too_long_ = true;
      continue;
    }
    line_.push_back(c);
  }
  if (stream_.read_failed()) {
    report_cant_read(session, manifest_);
    failed_ = true;
    return false;
  }
  if (!any) return false;
  ++line_number_;
  // A manifest with CR LF line ends reads the same as one with LF alone.
  if (line_.ends_with('\r')) line_.pop_back();
  return true;
}

bool ManifestPieces::next_listed(Session& session) {
  while (read_line(session)) {
    std::string error;
    if (line_too_long_) {
      report_about_file(
          session, manifest_,
          "line " + std::to_string(line_number_) + " is not a piece's name and its size");
      failed_ = true;
      return false;
    }
    switch (parse_manifest_line(line_, line_number_, listed_, error)) {
      case ManifestLine::piece:
        return true;
      case ManifestLine::empty:
        // Continues the while loop, not the switch: the empty line is skipped but has been
        // counted, so later messages give the true line number.
        continue;
      case ManifestLine::bad:
        report_about_file(session, manifest_, error);
        failed_ = true;
        return false;
    }
  }
  return false;
}

bool ManifestPieces::next(Session& session, std::string& name, int64_t& size) {
  // A first pass may start without rewind(); the whole manifest is then checked here before a
  // piece is given.
  if (!stream_.is_open() && !rewind(session)) return false;
  if (!next_listed(session)) return false;
  name = piece_beside(manifest_, listed_.name);
  size = listed_.size;
  return true;
}
