// Choices 1 and 2: the primary header of a FITS file, byte for byte (.HDR)
// or one card per line (.TXT).
#include "files/output_name.h"
#include "fits/header_scanner.h"
#include "ops/operation_support.h"
#include "ops/operations.h"
#include "ops/session.h"

namespace {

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

void extract_header(Session& session, const HeaderExtraction& kind) {
  std::string name = ask_name(session, "Enter file name (i.e. a:spect008.fit): ");
  Stream source;
  if (!open_source(session, source, name)) return;
  std::string output_name = name;
  derive_output_name(output_name, kind.extension);
  const std::string path = ask_output_path(session, kind.directory_prompt, output_name);
  const std::string& shown = kind.message_shows_full_path ? path : output_name;

  Stream output;
  if (!open_output(session, output, path, shown, kind.output_mode, {&source})) return;
  const HeaderScan scan = scan_header(source, kind.action, &output);
  if (!whole_header_read(session, scan, name, &output)) return;
  finish_output(session, output, shown, path);
}

}  // namespace

void create_hdr(Session& session) { extract_header(session, HDR); }
void create_txt(Session& session) { extract_header(session, TXT); }
