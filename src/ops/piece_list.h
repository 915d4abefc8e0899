#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "files/stream.h"
#include "ops/parts_manifest.h"

struct Session;

// The pieces of a join, in order, gone through from the first as often as
// the join needs: to check them, to copy them, to name one in a message.
class PieceList {
 public:
  virtual ~PieceList() = default;
  // Back before the first piece; false (said) when the list can't be read
  // again.
  virtual bool rewind(Session& session) = 0;
  // The next piece: the name it is opened by, and the size the list gives
  // it (-1: any). False at the end of the list, or at a fault (said; then
  // failed()).
  virtual bool next(Session& session, std::string& name, int64_t& size) = 0;
  virtual bool failed() const = 0;
  // The list the sizes come from, for a message; empty when it gives none.
  virtual std::string_view listed_in() const { return {}; }

  // The name of the piece numbered `index` (from 0); empty when there is
  // none. Reads the list from the start.
  std::string name_of(Session& session, size_t index);
};

// Says that the piece `name` is not of the size its list gives it: "x.2.dat
// is 5760 bytes, x.parts says 8640".
void report_listed_size(Session& session, const PieceList& pieces, const std::string& name,
                        int64_t size, int64_t listed);

// Copies `name`, the piece of `pieces` whose listed size is `listed` (-1:
// any), to the end of `output`, the output at `path`. False, said, when the
// piece can't be opened, is the output itself (standard output opened onto
// it), is no longer of its listed size (it changed since it was checked),
// or the copy fails; `give_up` runs first then, before anything is said (a
// progress line is ended before a message).
bool copy_listed_piece(Session& session, const PieceList& pieces, const std::string& name,
                       int64_t listed, Stream& output, const std::string& path,
                       const std::function<void()>& give_up);

// Pieces given by name, each as typed.
class GivenPieces final : public PieceList {
 public:
  explicit GivenPieces(const std::vector<std::string>& names) : names_(names) {}
  bool rewind(Session&) override {
    next_ = 0;
    return true;
  }
  bool next(Session&, std::string& name, int64_t& size) override;
  bool failed() const override { return false; }

 private:
  const std::vector<std::string>& names_;
  size_t next_ = 0;
};

// The pieces a split's manifest lists, read from the manifest itself each
// time they are gone through: a join of any number of pieces keeps none
// of their names. A manifest with a line that is not a piece's name and
// size, or with no piece, fails at that line, before its first piece is
// given.
class ManifestPieces final : public PieceList {
 public:
  explicit ManifestPieces(std::string manifest) : manifest_(std::move(manifest)) {}
  const std::string& manifest() const { return manifest_; }
  bool rewind(Session& session) override;
  bool next(Session& session, std::string& name, int64_t& size) override;
  bool failed() const override { return failed_; }
  std::string_view listed_in() const override { return manifest_; }
  // The piece next() gave last, as the manifest lists it.
  const ManifestPiece& listed() const { return listed_; }

  // A line longer than this holds no piece's name and size.
  static constexpr size_t LINE_AT_MOST = 64 * 1024;

 private:
  // Reads the next line into line_, without its line end; false at the end
  // of the manifest or when a read fails (failed_ then set, said).
  bool read_line(Session& session);
  // The next piece of the manifest, checked or not; false at its end or at
  // a fault (said).
  bool next_listed(Session& session);

  std::string manifest_;
  Stream stream_;
  std::string line_;
  bool line_too_long_ = false;
  size_t line_number_ = 0;
  bool checked_ = false;  // every line has been read once and is sound
  bool failed_ = false;
  ManifestPiece listed_;
};
