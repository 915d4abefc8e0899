// The command line's split: every HDU of a file into its header
// (NAME.N.hdr) and, where it has one, its data area (NAME.N.dat), and the
// manifest NAME.parts that join takes to put them back.
#include <cerrno>
#include <string>
#include <vector>

#include "files/file_copy.h"
#include "files/output_file.h"
#include "files/progress.h"
#include "files/stream.h"
#include "fits/hdu_walk.h"
#include "ops/hdu_source.h"
#include "ops/operation_support.h"
#include "ops/operations.h"
#include "ops/parts_manifest.h"
#include "ops/session.h"

namespace {

// The names of a split's outputs, worked out again from their numbers
// rather than kept: output m is the header or the data area of an HDU, in
// file order, and the one after the last piece is the manifest. Asked for
// in order, as the group's commit asks, each name costs a step.
class PieceNames {
 public:
  PieceNames(Session& session, std::string source_name)
      : session_(session), source_name_(std::move(source_name)) {}

  // The next HDU's outputs: its header, and its data area when it has one.
  void add_hdu(bool has_data) { has_data_.push_back(has_data); }
  void set_manifest(std::string path) { manifest_path_ = std::move(path); }

  std::string piece_of(size_t hdu, bool data) const {
    return numbered_piece_name(source_name_, hdu, data ? "dat" : "hdr");
  }
  std::string path_of(size_t hdu, bool data) const {
    return ask_output_path(session_, "", piece_of(hdu, data));
  }
  std::string path_of(size_t output) {
    if (output < at_output_) at_output_ = at_hdu_ = 0, at_data_ = false;
    for (; at_output_ < output && at_hdu_ < has_data_.size(); ++at_output_) {
      if (!at_data_ && has_data_[at_hdu_]) {
        at_data_ = true;
      } else {
        ++at_hdu_;
        at_data_ = false;
      }
    }
    return at_hdu_ < has_data_.size() ? path_of(at_hdu_, at_data_) : manifest_path_;
  }

 private:
  Session& session_;
  std::string source_name_;
  std::string manifest_path_;
  std::vector<bool> has_data_;  // per HDU
  // Where the last name asked for stands.
  size_t at_output_ = 0;
  size_t at_hdu_ = 0;
  bool at_data_ = false;
};

// The outputs of one file, put in place together once every one is
// complete: a split that fails before that leaves every output name as it
// was. Each piece's file is closed as soon as its bytes are written; the
// manifest is written line by line as the pieces are, and closed last.
class SplitOutputs {
 public:
  SplitOutputs(Session& session, const std::string& source_name)
      : names_(session, source_name),
        group_([this](size_t output) { return names_.path_of(output); }) {}

  PieceNames& names() { return names_; }

  // Opens the output at `path`, from `source`, into `stream`; false when
  // it can't be made (reported).
  bool open(Session& session, Stream& stream, const std::string& path, const Stream& source) {
    return open_output(session, stream, path, path, StreamMode::write_binary, {&source});
  }

  // `stream`'s output is complete; false (reported) when its bytes could
  // not all be written.
  bool finish(Session& session, Stream& stream, const std::string& path) {
    if (stream.close_into(group_)) return true;
    report_cant_write(session, path);
    return false;
  }

  // Puts every output in place, in file order; false (reported) when one
  // could not be, and then none that follows it is.
  bool commit(Session& session, size_t outputs) {
    if (!group_.commit()) {
      report_cant_open(session, names_.path_of(group_.failed_at()));
      return false;
    }
    for (size_t i = 0; i < outputs; ++i) output_made(session, names_.path_of(i));
    return true;
  }

 private:
  PieceNames names_;
  OutputGroup group_;
};

// Copies one piece of the source into a new output of the group and writes
// its line into the manifest.
bool write_piece(Session& session, Stream& source, const std::string& source_name,
                 SplitOutputs& outputs, size_t hdu, bool data, int64_t offset, int64_t length,
                 Stream& manifest, const std::string& manifest_path) {
  const std::string path = outputs.names().path_of(hdu, data);
  Stream piece;
  if (!outputs.open(session, piece, path, source)) return false;
  const CopyResult result = source.seek(offset) ? copy_span(source, piece, length, session.progress)
                                                : CopyResult::read_failed;
  if (result == CopyResult::read_failed) {
    report_cant_read(session, source_name);
    return false;
  }
  if (result == CopyResult::write_failed) {
    report_cant_write(session, path);
    return false;
  }
  const std::string line = manifest_line(outputs.names().piece_of(hdu, data), length);
  if (!manifest.write(line.data(), line.size())) {
    report_cant_write(session, manifest_path);
    return false;
  }
  return outputs.finish(session, piece, path);
}

}  // namespace

void split_hdus(Session& session) {
  const std::string name = ask_name(session, "");
  Stream source;
  if (!open_source(session, source, name)) return;
  // The whole file is walked first: nothing is made of one that is not
  // sound to its end. The pieces are made on a second walk, so that what
  // is kept of the HDUs is the same for one or for 50,000.
  {
    HduWalk walk(source);
    Hdu hdu;
    while (walk.next(hdu)) {
    }
    if (walk.failed()) {
      report_walk_fault(session, name, walk.fault());
      return;
    }
  }
  const std::string stem = piece_stem(name);
  if (!fits_in_manifest(stem)) {
    report_about_file(session, name,
                      "its pieces' names could not be read back from a manifest (a line end or "
                      "a '\\' in the name)");
    return;
  }

  SplitOutputs outputs(session, name);
  const std::string manifest_path =
      ask_output_path(session, "", stem + std::string(MANIFEST_EXTENSION));
  outputs.names().set_manifest(manifest_path);
  Stream manifest;
  if (!outputs.open(session, manifest, manifest_path, source)) return;
  if (session.progress) session.progress->begin(source.file_size());
  bool written = true;
  size_t made = 0;
  HduWalk walk(source);
  Hdu hdu;
  for (size_t i = 0; written && walk.next(hdu); ++i) {
    outputs.names().add_hdu(hdu.data_length > 0);
    written = write_piece(session, source, name, outputs, i, false, hdu.header_offset,
                          hdu.header_length, manifest, manifest_path);
    ++made;
    if (written && hdu.data_length > 0) {
      written = write_piece(session, source, name, outputs, i, true, hdu.data_offset,
                            hdu.data_length, manifest, manifest_path);
      ++made;
    }
  }
  // The file changed since the first walk.
  if (written && walk.failed()) {
    report_walk_fault(session, name, walk.fault());
    written = false;
  }
  if (session.progress) {
    const int failure = errno;
    session.progress->end();
    errno = failure;
  }
  // A split that stops here leaves every output as it was: the group is
  // discarded with `outputs`, and the manifest with `manifest`.
  if (!written) return;
  if (outputs.finish(session, manifest, manifest_path)) outputs.commit(session, made + 1);
}
