// Choices 1 and 2: the primary header of a FITS file, byte for byte (.HDR)
// or one card per line (.TXT); from the command line, the header of any
// HDU chosen.
#include "files/file_copy.h"
#include "files/output_name.h"
#include "fits/hdu_choice.h"
#include "fits/header_scanner.h"
#include "ops/hdu_source.h"
#include "ops/operation_support.h"
#include "ops/operations.h"
#include "ops/session.h"

namespace {

// What sets the two choices apart, so that extract_header and extract_chosen_header serve both.
// The action goes to scan_header as it is, and for a chosen HDU it also decides whether the header
// is copied as one span or scanned.
struct HeaderExtraction {
  const char* extension;
  const char* directory_prompt;
  StreamMode output_mode;
  CardAction action;
  bool message_shows_full_path;  // else the file name without directory
};

constexpr HeaderExtraction HDR = {"hdr", "\nEnter PATH name for output *.HDR file name (i.e. c:): ",
                                  StreamMode::write_binary, CardAction::write, false};
constexpr HeaderExtraction TXT = {
    "txt",
    "\nEnter PATH name for output *.TXT file name (i.e. d:\\text\\ ): ", StreamMode::write_text,
    CardAction::write_as_line, true};

// The header of the HDU a command line chose, named with its number.
void extract_chosen_header(Session& session, const HeaderExtraction& kind, const std::string& name,
                           Stream& source, const HduChoice& choice) {
  Stream output;
  const std::optional<ChosenPiece> piece =
      open_chosen_piece(session, source, name, choice, kind.directory_prompt, kind.extension,
                        kind.output_mode, output);
  if (!piece) return;
  const Hdu& hdu = piece->hdu;
  const std::string& path = piece->path;
  // The header need not start where the source now stands, so the source is moved there first. A
  // failed move is handled as a failed read.
  bool read = source.seek(hdu.header_offset);
  // The header's length is known from the HDU, so a byte-for-byte output needs no look at the
  // cards.
  if (read && kind.action == CardAction::write) {
    switch (copy_span(source, output, hdu.header_length)) {
      case CopyResult::done:
        break;
      case CopyResult::read_failed:
        read = false;
        break;
      case CopyResult::write_failed:
        output.discard();
        report_cant_write(session, path);
        return;
    }
  } else if (read) {
    const HeaderScan scan = scan_header(source, kind.action, &output);
    // A scan that ended without a read error can still have stopped at another place than the
    // HDU's header length says. The text would then not be that header, so the two must agree.
    read = !scan.read_failed && scan.count == static_cast<size_t>(hdu.header_length);
  }
  if (!read) {
    // An incomplete header must not be left behind as an output.
    output.discard();
    report_cant_read(session, name);
    return;
  }
  finish_output(session, output, path, path);
}

void extract_header(Session& session, const HeaderExtraction& kind) {
  std::string name = ask_name(session, "Enter file name (i.e. a:spect008.fit): ");
  Stream source;
  if (!open_fits_source(session, source, name)) return;
  // A chosen HDU has its own way of naming and opening the output. Without one, the scan below
  // starts where the source stands after opening.
  if (const HduChoice* choice = chosen_hdu(session)) {
    extract_chosen_header(session, kind, name, source, *choice);
    return;
  }
  const std::string output_name = output_name_for(session, name, kind.extension);
  const std::string path = ask_output_path(session, kind.directory_prompt, output_name);
  const std::string& shown = kind.message_shows_full_path ? path : output_name;

  Stream output;
  // The source is handed over as an input, so that an output name leading to the same file is
  // refused before anything is written over it.
  if (!open_output(session, output, path, shown, kind.output_mode, {&source})) return;
  const HeaderScan scan = scan_header(source, kind.action, &output);
  // On false the output has been discarded and the failure reported there, so nothing is left to
  // do here.
  if (!whole_header_read(session, scan, source, name, &output)) return;
  finish_output(session, output, shown, path);
}

}  // namespace

void create_hdr(Session& session) { extract_header(session, HDR); }
void create_txt(Session& session) { extract_header(session, TXT); }
