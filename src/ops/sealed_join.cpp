/*
 * Joins pieces into one output, then goes back over that output HDU by HDU and renews the checksum
 * cards in place. join_sealed opens the output, copy_pieces fills it and notes where each piece
 * begins, seal_output checks and rewrites headers, and finish_output closes it. The noted offsets
 * let a message about an HDU name the piece it came from. Each step reports its own failure, and
 * join_sealed then discards the output.
 */
#include "ops/sealed_join.h"

#include <algorithm>

#include "console/front_end.h"
#include "files/stream.h"
#include "fits/hdu_seal.h"
#include "fits/summing_reader.h"
#include "fits/hdu_walk.h"
#include "ops/hdu_source.h"
#include "ops/operation_support.h"
#include "ops/piece_list.h"
#include "ops/session.h"

namespace {

// The pieces in the output: where each begins, and their names, read from
// their list again for a message.
struct Layout {
  PieceList& pieces;
  std::vector<int64_t> starts;
  // The piece that holds the output's byte at `offset`.
  std::string piece_at(Session& session, int64_t offset) const {
    // The piece is the last one starting at or before `offset`. With starts 0, 2880, 2880 and
    // offset 2880, upper_bound gives the end, index 3, so piece 2 is named and the empty piece 1
    // passed over. The max keeps the index at 0 when no start was noted.
    const auto after = std::upper_bound(starts.begin(), starts.end(), offset);
    return pieces.name_of(session,
                          static_cast<size_t>(std::max<ptrdiff_t>(after - starts.begin() - 1, 0)));
  }
};

bool copy_pieces(Session& session, Stream& output, const std::string& path, Layout& layout) {
  if (!layout.pieces.rewind(session)) return false;
  std::string name;
  int64_t listed;
  while (layout.pieces.next(session, name, listed)) {
    layout.starts.push_back(output.position());
    // The output is discarded by the caller.
    if (!copy_listed_piece(session, layout.pieces, name, listed, output, path, [] {})) return false;
  }
  if (layout.pieces.failed()) return false;
  // Flushed before the output is read back, so that a write that fails late is reported as a
  // write.
  if (output.flush()) return true;
  report_cant_write(session, path);
  return false;
}

bool read_header(Stream& output, const Hdu& hdu, std::string& header) {
  header.assign(static_cast<size_t>(hdu.header_length), '\0');
  return output.seek(hdu.header_offset) &&
         output.read(header.data(), header.size()) == header.size();
}

// Checks and seals every HDU of the joined output that carries the cards.
// False when one can't be, said already.
bool seal_output(Session& session, Stream& output, const std::string& path, Layout& layout,
                 bool write_datasum) {
  HduWalk walk(output);
  SummingReader reader(output);
  Hdu hdu;
  while (walk.next(hdu)) {
    const HduSeal seal = seal_of(hdu);
    if (!seal.any()) continue;
    HduSums sums;
    std::string header;
    if (!sum_hdu(reader, hdu, sums) || !read_header(output, hdu, header)) {
      report_cant_read(session, path);
      return false;
    }
    // Checked before the header is touched: sealing first would replace the old DATASUM and hide
    // that the data changed. With write_datasum the difference is expected, and the check is
    // skipped.
    if (seal.datasum && !write_datasum && datasum_state(seal, sums.data) != SealState::ok) {
      // An HDU without data has no data byte to look up, so its header's piece is named instead.
      const std::string data_piece =
          layout.piece_at(session, hdu.data_length > 0 ? hdu.data_offset : hdu.header_offset);
      report_message(session, data_piece + ": DATASUM " + seal.datasum->value.text + " in " +
                                  layout.piece_at(session, hdu.header_offset) +
                                  ", the data sum to " + std::to_string(sums.data));
      return false;
    }
    const std::string before = header;
    if (!seal_header(header, seal, sums.data, write_datasum)) {
      report_about_file(session, layout.piece_at(session, hdu.header_offset),
                        "a CHECKSUM or DATASUM card of HDU " + std::to_string(hdu.number) +
                            " can't take its value");
      return false;
    }
    // A header whose cards already hold the right values comes out unchanged and is not written
    // again.
    if (header != before &&
        (!output.seek(hdu.header_offset) || !output.write(header.data(), header.size()))) {
      report_cant_write(session, path);
      return false;
    }
  }
  // The loop ends alike after the last HDU and at a fault; only failed() tells them apart.
  if (walk.failed()) {
    // A file whose HDUs can't all be found can't be sealed to its end.
    const WalkFault& fault = walk.fault();
    if (fault.kind == WalkFault::Kind::read_failed) {
      report_cant_read(session, path, Reason{fault.error, {}});
    } else {
      report_about_file(session, path, "joined, " + fault.message + "; it is not sealed");
    }
    return false;
  }
  return true;
}

}  // namespace

void join_sealed(Session& session, PieceList& pieces, const std::string& path, bool write_datasum) {
  Stream output;
  // No inputs are passed for comparison, as the pieces are opened only later; copy_listed_piece
  // compares each with the output.
  if (!open_output(session, output, path, path, StreamMode::write_binary, {})) return;
  Layout layout{pieces, {}};
  if (!copy_pieces(session, output, path, layout) ||
      !seal_output(session, output, path, layout, write_datasum)) {
    output.discard();
    return;
  }
  finish_output(session, output, path, path);
}
