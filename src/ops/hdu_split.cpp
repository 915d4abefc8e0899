// The command line's split: every HDU of a file into its header
// (NAME.N.hdr) and, where it has one, its data area (NAME.N.dat), and the
// manifest NAME.parts that join takes to put them back.
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "files/file_copy.h"
#include "files/name_block.h"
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

// Where one HDU stands in its file: all a split keeps of it.
struct HduSpan {
  int64_t header_offset;
  int64_t header_length;
  int64_t data_offset;
  int64_t data_length;
};

// The outputs of one file, put in place together once every one is
// complete: a split that fails before that leaves every output name as it
// was. Each output's file is closed as soon as its bytes are written.
class SplitOutputs {
 public:
  // Opens the next output at `path`, from `source`; false when it can't be
  // made (reported).
  bool open(Session& session, const std::string& path, const Stream& source) {
    paths_.push_back(path);
    return open_output(session, writing_, path, path, StreamMode::write_binary, {&source});
  }
  Stream& writing() { return writing_; }

  // The output being written is complete; false (reported) when its bytes
  // could not all be written.
  bool finish(Session& session) {
    if (writing_.close_into(group_)) return true;
    report_cant_write(session, std::string(paths_.back()));
    return false;
  }

  // Puts every output in place, in file order; false (reported) when one
  // could not be, and then none that follows it is.
  bool commit(Session& session) {
    if (!group_.commit()) {
      report_cant_open(session, paths_.at(group_.failed_at()));
      return false;
    }
    for (size_t i = 0; i < paths_.size(); ++i) output_made(session, paths_.at(i));
    return true;
  }

 private:
  Stream writing_;
  OutputGroup group_;
  NameBlock paths_;
};

// Copies one piece of the source into a new output of the group and adds
// its line to the manifest.
bool write_piece(Session& session, Stream& source, const std::string& source_name,
                 SplitOutputs& outputs, const std::string& piece, int64_t offset, int64_t length,
                 std::string& manifest) {
  const std::string path = ask_output_path(session, "", piece);
  if (!outputs.open(session, path, source)) return false;
  const CopyResult result = source.seek(offset)
                                ? copy_span(source, outputs.writing(), length, session.progress)
                                : CopyResult::read_failed;
  if (result == CopyResult::read_failed) {
    report_cant_read(session, source_name);
    return false;
  }
  if (result == CopyResult::write_failed) {
    report_cant_write(session, path);
    return false;
  }
  manifest += manifest_line(piece, length);
  return outputs.finish(session);
}

}  // namespace

void split_hdus(Session& session) {
  const std::string name = ask_name(session, "");
  Stream source;
  if (!open_source(session, source, name)) return;
  // The whole file is walked first: nothing is made of one that is not
  // sound to its end.
  std::vector<HduSpan> spans;
  {
    HduWalk walk(source);
    Hdu hdu;
    while (walk.next(hdu)) {
      spans.push_back({hdu.header_offset, hdu.header_length, hdu.data_offset, hdu.data_length});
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

  SplitOutputs outputs;
  std::string manifest;
  if (session.progress) session.progress->begin(source.file_size());
  bool written = true;
  for (size_t i = 0; written && i < spans.size(); ++i) {
    const HduSpan& span = spans[i];
    written = write_piece(session, source, name, outputs, numbered_piece_name(name, i, "hdr"),
                          span.header_offset, span.header_length, manifest);
    if (written && span.data_length > 0) {
      written = write_piece(session, source, name, outputs, numbered_piece_name(name, i, "dat"),
                            span.data_offset, span.data_length, manifest);
    }
  }
  if (session.progress) {
    const int failure = errno;
    session.progress->end();
    errno = failure;
  }
  // A split that stops here leaves every output as it was: the group is
  // discarded with `outputs`.
  if (!written) return;
  const std::string manifest_path =
      ask_output_path(session, "", stem + std::string(MANIFEST_EXTENSION));
  if (!outputs.open(session, manifest_path, source)) return;
  if (!outputs.writing().write(manifest.data(), manifest.size())) {
    report_cant_write(session, manifest_path);
    return;
  }
  if (outputs.finish(session)) outputs.commit(session);
}
