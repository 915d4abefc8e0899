// The command line's verify: every HDU's CHECKSUM and DATASUM checked
// against its bytes, and the file's structure by the walk through its HDUs.
// One line an HDU for a person, or one JSON document for a script.
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "console/front_end.h"
#include "files/stream.h"
#include "fits/checksum.h"
#include "fits/hdu_choice.h"
#include "fits/hdu_seal.h"
#include "fits/summing_reader.h"
#include "fits/hdu_walk.h"
#include "ops/hdu_source.h"
#include "ops/json_text.h"
#include "ops/operation_support.h"
#include "ops/operations.h"
#include "ops/session.h"

namespace {

// What the check of one HDU found: verify_hdu fills it, and verdict_line or json turns it into
// text. Both states start as absent.
struct HduVerdict {
  size_t number = 0;
  std::optional<std::string> extname;
  std::optional<int64_t> extver;
  SealState checksum = SealState::absent;
  SealState datasum = SealState::absent;
  // Summed from the data bytes as read, not taken from the DATASUM card. The JSON form shows it;
  // the line for a person does not.
  uint32_t data_sum = 0;
  // An absent card is not bad, so an HDU without either card passes.
  bool bad() const { return checksum == SealState::bad || datasum == SealState::bad; }
};

// Gathers what becomes of one input before anything is printed, so that the same result can be
// written as lines or as JSON.
struct FileVerdict {
  std::string name;  // the file, as given
  std::vector<HduVerdict> hdus;
  std::string error;  // why the file could not be verified to its end
  // Tells a file with no cards to check from one whose cards match; bad is 0 in both.
  bool any_seal = false;
  size_t bad = 0;
};

// HDU 1 of a.fits with EXTNAME SCI and EXTVER 2 begins "a.fits[1] SCI,2: CHECKSUM ". The version
// is left out when there is no name to hang it on, while json writes it on its own.
std::string verdict_line(const FileVerdict& file, const HduVerdict& hdu) {
  std::string line = file.name + "[" + std::to_string(hdu.number) + "]";
  if (hdu.extname) {
    line += " " + *hdu.extname;
    if (hdu.extver) line += "," + std::to_string(*hdu.extver);
  }
  line += ": CHECKSUM ";
  line += seal_state_name(hdu.checksum);
  line += ", DATASUM ";
  line += seal_state_name(hdu.datasum);
  return line + "\n";
}

std::string columns(const FileVerdict& file, bool quiet) {
  std::string text;
  for (const HduVerdict& hdu : file.hdus) {
    if (!quiet || hdu.bad()) text += verdict_line(file, hdu);
  }
  // Said only of a file that was gone through without an error: after a fault or a failed read,
  // cards could still stand in an HDU that was not checked.
  if (!quiet && file.error.empty() && !file.any_seal) {
    text += file.name + ": no HDU holds a CHECKSUM or DATASUM card; nothing to verify\n";
  }
  return text;
}

std::string json(const FileVerdict& file, bool quiet) {
  std::string text = "{\"file\": " + json_string(file.name) + ", \"hdus\": [";
  // Follows what has been written, not the index in hdus: with quiet the matching HDUs are
  // skipped, and the first one written may be the third of the file. It must still come without a
  // comma before it.
  bool first = true;
  for (const HduVerdict& hdu : file.hdus) {
    if (quiet && !hdu.bad()) continue;
    text += first ? "\n  " : ",\n  ";
    first = false;
    text += "{\"number\": " + std::to_string(hdu.number);
    if (hdu.extname) text += ", \"extname\": " + json_string(*hdu.extname);
    if (hdu.extver) text += ", \"extver\": " + std::to_string(*hdu.extver);
    text += std::string(", \"checksum\": \"") + seal_state_name(hdu.checksum) + "\"";
    text += std::string(", \"datasum\": \"") + seal_state_name(hdu.datasum) + "\"";
    text += ", \"data_sum\": " + std::to_string(hdu.data_sum) + "}";
  }
  // With nothing written the list closes as "[]" on one line.
  text += first ? "]" : "\n]";
  // Taken from the whole file's result, so quiet does not change it. An HDU without cards does not
  // make a file unsound; an error or one bad HDU does.
  text += std::string(", \"sound\": ") + (file.error.empty() && file.bad == 0 ? "true" : "false");
  if (!file.error.empty()) text += ", \"error\": " + json_string(file.error);
  return text + "}";
}

// Checks one HDU; false when its bytes can't be read.
bool verify_hdu(SummingReader& reader, const Hdu& hdu, FileVerdict& file) {
  HduSums sums;
  if (!sum_hdu(reader, hdu, sums)) return false;
  const HduSeal seal = seal_of(hdu);
  HduVerdict verdict;
  verdict.number = hdu.number;
  verdict.extname = hdu.extname;
  verdict.extver = hdu.extver;
  verdict.data_sum = sums.data;
  // DATASUM covers the data area alone, CHECKSUM the whole HDU. Summing header and data apart
  // gives both from one reading of the bytes: the second is the two sums added.
  verdict.datasum = datasum_state(seal, sums.data);
  verdict.checksum = checksum_state(seal, add_sums(sums.header, sums.data));
  file.any_seal = file.any_seal || seal.any();
  if (verdict.bad()) ++file.bad;
  file.hdus.push_back(std::move(verdict));
  return true;
}

// Verifies one input; what is printed comes first, the message after it.
void verify_file(Session& session, bool as_json, bool quiet, bool& first_file) {
  const std::string name = ask_name(session, "");
  const HduChoice* choice = chosen_hdu(session);
  FileVerdict file;
  file.name = name;
  std::optional<std::string> message;  // the failure to report, if any
  int read_error = 0;
  bool cant_open = false, cant_read = false;
  std::optional<WalkFault> fault;

  Stream source;
  if (!source.open(path_on_host(session, name), StreamMode::read_binary)) {
    // Kept at once, since building the messages and printing may change errno before the failure
    // is reported at the end.
    read_error = source.open_error() != 0 ? source.open_error() : errno;
    cant_open = true;
    file.error = with_reason("Can't open " + name, Reason{read_error, {}});
  } else {
    // Two threads read and sum the HDUs of the file, each its own pieces.
    SummingReader reader(source);
    // The callback keeps errno as soon as a read fails and answers false. Verdicts pushed before
    // that stay in file.hdus and are still printed.
    const ChosenWalk walked = walk_chosen_hdus(source, choice, [&](const Hdu& hdu) {
      if (verify_hdu(reader, hdu, file)) return true;
      read_error = errno;
      cant_read = true;
      return false;
    });
    if (walked.fault) {
      fault = walked.fault;
      file.error = walk_fault_text(name, *fault);
    } else if (walked.not_chosen) {
      message = walked.not_chosen;
      file.error = name + ": " + *message;
    }
    // Set last, so that a failed read replaces whatever text the walk left, in the same order of
    // precedence as the messages below.
    if (cant_read) file.error = with_reason("Can't read " + name, Reason{read_error, {}});
  }
  // The separator goes before the document, since a file can't know whether another follows it. A
  // file that could not be opened has its object too, with an empty list and its error.
  if (as_json) {
    session.front.print(std::string(first_file ? "\n" : ",\n") + json(file, quiet));
  } else {
    session.front.print(columns(file, quiet));
  }
  first_file = false;

  // At most one failure is reported for a file, the one that cut the check short before any
  // mismatch. The mismatches found until then are not lost: their verdicts were printed above.
  if (cant_open) {
    report_cant_open(session, name, Reason{read_error, {}});
  } else if (cant_read) {
    report_cant_read(session, name, Reason{read_error, {}});
  } else if (fault) {
    report_walk_fault(session, name, *fault);
  } else if (message) {
    report_about_file(session, name, *message);
  } else if (file.bad > 0) {
    report_about_file(session, file.name,
                      std::to_string(file.bad) +
                          (file.bad == 1 ? " HDU does not match its" : " HDUs do not match their") +
                          " checksum cards");
  }
}

}  // namespace

void verify_hdus(Session& session) {
  const bool as_json = session.front.json();
  const bool quiet = session.front.quiet();
  if (as_json) session.front.print("[");
  bool first_file = true;
  // Counted once before the loop, because verify_file asks for a name on each turn and the bound
  // must not move as names are taken.
  const size_t files = session.front.names_left();
  for (size_t i = 0; i < files; ++i) verify_file(session, as_json, quiet, first_file);
  // Two files give "[", then a line end and an object, then ",", a line end and an object, then a
  // line end and "]". Without files the array is "[]".
  if (as_json) session.front.print(first_file ? "]\n" : "\n]\n");
}
