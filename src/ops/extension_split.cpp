// Choices 7 and 9: a primary header followed by one table or compressed
// extension, split into .HDR, .HDX and .TAB or .IMQ in one directory.
#include <cstring>

#include "files/output_name.h"
#include "fits/header_scanner.h"
#include "ops/operation_support.h"
#include "ops/operations.h"
#include "ops/session.h"

namespace {

struct ExtensionSplit {
  const char* directory_prompt;
  const char* marker;
  // A keyword whose logical value T anywhere in the extension header also
  // takes it (nullptr: none). Tile-compressed images are binary tables
  // that say so only by ZIMAGE, not in their first card.
  const char* logical_keyword;
  const char* missing_message;  // second line, after the error line, without its line end
  const char* data_extension;
  bool reports_end_of_file;
};

constexpr ExtensionSplit TABLE = {
    "\nEnter PATH name for output *.HDR, *.XHD, and *.TAB file name (i.e. c:): ",
    "TABLE",
    nullptr,
    "\nCreated *.HDR but not *.XHD and *.TAB",
    "tab",
    false};
constexpr ExtensionSplit COMPRESSED = {
    "\nEnter PATH name for output *.HDR, *.XHD, and *.IMQ file name (i.e. c:): ",
    "COMPRESS",
    "ZIMAGE",
    "\nCreated *.HDR but not *.XHD and *.IMQ",
    "imq",
    true};

// The marker may stand anywhere in the card, read as a string that ends at
// its first NUL byte.
bool card_has_marker(const Card& card, size_t length, const char* marker) {
  const char* begin = card.data();
  const void* nul = std::memchr(begin, '\0', length);
  std::string_view text(begin, nul ? static_cast<const char*>(nul) - begin : length);
  return text.find(marker) != std::string_view::npos;
}

void replace_extension(std::string& path, const char* extension) {
  path.replace(path.size() - 3, 3, extension);
}

// Writes one header of the source, from its position, into a new file that
// waits in `outputs` for the others; a header that ends without END makes
// none.
bool write_header_file(Session& session, Stream& source, const std::string& source_name,
                       const std::string& path, std::string_view shown, HeaderScan& scan,
                       OutputSet& outputs) {
  Stream output;
  if (!open_output(session, output, path, shown, StreamMode::write_binary, {&source})) return false;
  scan = scan_header(source, CardAction::write, &output);
  if (!scan.read_failed && !scan.found_end) {
    // A header that never ends is no usable extension: what is already
    // complete (the primary .HDR, for the extension's header) is made, as
    // for a source without an extension.
    output.discard();
    if (!outputs.commit(session)) return false;
  }
  if (!whole_header_read(session, scan, source, source_name, &output)) return false;
  return outputs.finish(session, output, shown, path);
}

void split_extension(Session& session, const ExtensionSplit& kind) {
  std::string name = ask_name(session, "Enter file name (i.e. a:irstu001.fit): ");
  Stream source;
  if (!open_fits_source(session, source, name)) return;
  const std::string hdr_name = output_name_for(session, name, "hdr");
  std::string path = ask_output_path(session, kind.directory_prompt, hdr_name);

  // The three outputs take their names together, once all are complete: a
  // split that fails half-way leaves every earlier output as it was.
  OutputSet outputs;
  HeaderScan primary;
  if (!write_header_file(session, source, name, path, hdr_name, primary, outputs)) return;
  const int64_t extension_start = static_cast<int64_t>(primary.extent);
  // The scan left the source after the primary header: the extension, if
  // any, says what it is in its first card. Without a card there (the
  // source ends with the header) there is no extension at all.
  Card first;
  const size_t first_length = source.read(first.data(), CARD_SIZE);
  if (first_length == 0 && source.read_failed()) {
    report_cant_read(session, name, read_reason(source));
    return;
  }
  bool taken = first_length > 0 && card_has_marker(first, first_length, kind.marker);
  if (first_length > 0 && !taken && kind.logical_keyword != nullptr) {
    if (!source.seek(extension_start)) {
      report_cant_read(session, name, read_reason(source));
      return;
    }
    const HeaderLookup lookup = find_logical_true(source, kind.logical_keyword);
    if (lookup.read_failed) {
      report_cant_read(session, name, read_reason(source));
      return;
    }
    taken = lookup.found;
  }
  if (!taken) {
    // The .HDR is made, as the message says, but the split was not.
    if (!outputs.commit(session)) return;
    std::string extension_path = path;
    replace_extension(extension_path, "hdx");
    std::string data_path = path;
    replace_extension(data_path, kind.data_extension);
    report_no_extension(session, kind.missing_message, name, path, extension_path, data_path);
    return;
  }

  replace_extension(path, "hdx");
  HeaderScan extension;
  if (!source.seek(extension_start)) {
    report_cant_read(session, name, read_reason(source));
    return;
  }
  if (!write_header_file(session, source, name, path, path, extension, outputs)) return;

  replace_extension(path, kind.data_extension);
  Stream data;
  if (!open_output(session, data, path, path, StreamMode::write_binary, {&source})) return;
  // The scan left the source at the first byte of the data; when the
  // extension's header runs to the end of the source, at its end, and the
  // data file stays empty.
  announce_long_copy(session, "File Creation started......\n\n");
  switch (copy_rest(session, source, data)) {
    case CopyResult::done:
      if (!outputs.finish(session, data, path, path) || !outputs.commit(session)) return;
      if (kind.reports_end_of_file) tell(session, "End of File Reached.\n");
      return;
    case CopyResult::read_failed:
      data.discard();
      if (kind.reports_end_of_file) {
        report_error_reading(session, name, read_reason(source));
      } else {
        report_cant_read(session, name, read_reason(source));
      }
      return;
    case CopyResult::write_failed:
      data.discard();
      report_cant_write(session, path);
      return;
  }
}

}  // namespace

void split_table(Session& session) { split_extension(session, TABLE); }
void split_compressed(Session& session) { split_extension(session, COMPRESSED); }
