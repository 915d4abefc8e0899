// The command line's split: every HDU of a file into its header
// (NAME.N.hdr) and, where it has one, its data area (NAME.N.dat), and the
// manifest NAME.parts that join takes to put them back.
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "files/file_copy.h"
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
// complete: a split that fails leaves every output name as it was.
class SplitOutputs {
 public:
  struct Output {
    std::string path;
    std::unique_ptr<Stream> stream;
  };

  // A new output at `path`, from `source`; nullptr when it can't be made
  // (reported).
  Stream* add(Session& session, const std::string& path, const Stream& source) {
    auto stream = std::make_unique<Stream>();
    if (!open_output(session, *stream, path, path, StreamMode::write_binary, {&source})) {
      return nullptr;
    }
    outputs_.push_back({path, std::move(stream)});
    return outputs_.back().stream.get();
  }

  // Gives up every output: each name keeps what it held.
  void discard() {
    for (Output& output : outputs_) output.stream->discard();
    outputs_.clear();
  }

  // Puts every output in place, in file order; false (reported) when one
  // could not be, and then none that follows it is.
  bool commit(Session& session) {
    for (size_t i = 0; i < outputs_.size(); ++i) {
      if (!outputs_[i].stream->close()) {
        outputs_[i].stream->discard();
        report_cant_write(session, outputs_[i].path);
        for (size_t j = i + 1; j < outputs_.size(); ++j) outputs_[j].stream->discard();
        outputs_.clear();
        return false;
      }
    }
    for (const Output& output : outputs_) output_made(session, output.path);
    outputs_.clear();
    return true;
  }

  ~SplitOutputs() { discard(); }

 private:
  std::vector<Output> outputs_;
};

// Copies one piece of the source into a new output of the group and adds
// its line to the manifest.
bool write_piece(Session& session, Stream& source, const std::string& source_name,
                 SplitOutputs& outputs, const std::string& piece, int64_t offset, int64_t length,
                 std::string& manifest) {
  const std::string path = ask_output_path(session, "", piece);
  Stream* output = outputs.add(session, path, source);
  if (!output) return false;
  CopyResult result = source.seek(offset) ? copy_span(source, *output, length, session.progress)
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
  return true;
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
  if (!written) {
    outputs.discard();
    return;
  }
  const std::string manifest_path =
      ask_output_path(session, "", stem + std::string(MANIFEST_EXTENSION));
  Stream* list = outputs.add(session, manifest_path, source);
  if (!list) return;
  if (!list->write(manifest.data(), manifest.size()) || !list->flush()) {
    report_cant_write(session, manifest_path);
    return;
  }
  outputs.commit(session);
}
