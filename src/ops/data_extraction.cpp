// Choices 3, 4 and 5: everything after the primary header, as a data file;
// from the command line, the data area of any HDU chosen. The three differ
// only in the extension and the prompt.
#include <cerrno>

#include "files/file_copy.h"
#include "files/progress.h"
#include "files/output_name.h"
#include "fits/hdu_choice.h"
#include "fits/header_scanner.h"
#include "ops/hdu_source.h"
#include "ops/operation_support.h"
#include "ops/operations.h"
#include "ops/session.h"

namespace {

struct DataExtraction {
  const char* extension;
  const char* directory_prompt;
};

constexpr DataExtraction IMG = {"img", "\nEnter PATH name for output *.IMG file name (i.e. d: ): "};
constexpr DataExtraction IBG = {"ibg", "\nEnter PATH name for output *.IBG file name (i.e. d: ): "};
constexpr DataExtraction DAT = {"dat", "\nEnter PATH name for output *.DAT file name (i.e. d: ): "};

// The data area of the HDU a command line chose, as padded in the file,
// named with its number.
void extract_chosen_data(Session& session, const DataExtraction& kind, const std::string& name,
                         Stream& source, const HduChoice& choice) {
  Stream output;
  const std::optional<ChosenPiece> piece =
      open_chosen_piece(session, source, name, choice, kind.directory_prompt, kind.extension,
                        StreamMode::write_binary, output);
  if (!piece) return;
  const Hdu& hdu = piece->hdu;
  const std::string& path = piece->path;
  CopyResult result = CopyResult::read_failed;
  if (source.seek(hdu.data_offset)) {
    if (session.progress) session.progress->begin(hdu.data_length);
    result = copy_span(source, output, hdu.data_length, session.progress);
    if (session.progress) {
      // Erasing the line must not lose the reason of a failure.
      const int failure = errno;
      session.progress->end();
      errno = failure;
    }
  }
  switch (result) {
    case CopyResult::done:
      finish_output(session, output, path, path);
      return;
    case CopyResult::read_failed:
      output.discard();
      report_cant_read(session, name);
      return;
    case CopyResult::write_failed:
      output.discard();
      report_cant_write(session, path);
      return;
  }
}

void extract_data(Session& session, const DataExtraction& kind) {
  std::string name = ask_name(session, "Enter file name (i.e. a:spect008.fit): ");
  Stream source;
  if (!open_fits_source(session, source, name)) return;
  if (const HduChoice* choice = chosen_hdu(session)) {
    extract_chosen_data(session, kind, name, source, *choice);
    return;
  }
  const std::string output_name = output_name_for(session, name, kind.extension);
  const std::string path = ask_output_path(session, kind.directory_prompt, output_name);

  Stream output;
  if (!open_output(session, output, path, path, StreamMode::write_binary, {&source})) return;
  // The scan leaves the source at the first byte of the data (or at its
  // end, when the source ends inside END's block).
  const HeaderScan scan = scan_header(source, CardAction::measure);
  if (!whole_header_read(session, scan, source, name, &output)) return;
  announce_long_copy(session, "File creation started......\n\n");
  switch (copy_rest(session, source, output)) {
    case CopyResult::done:
      finish_output(session, output, path, path);
      return;
    case CopyResult::read_failed:
      output.discard();
      report_cant_read(session, name, read_reason(source));
      return;
    case CopyResult::write_failed:
      output.discard();
      report_cant_write(session, path);
      return;
  }
}

}  // namespace

void create_img(Session& session) { extract_data(session, IMG); }
void create_ibg(Session& session) { extract_data(session, IBG); }
void create_dat(Session& session) { extract_data(session, DAT); }
