/*
 * Stands between the operations and the session's front end, which supplies names, paths and
 * settings and takes the failures. The functions that open or finish a stream report their own
 * failure and return false, so a caller has just to stop. An output goes from open_output through
 * the caller's writing to finish_output, or to OutputSet::finish and then commit. Once in place it
 * is passed to the front end as made, and open_output asks there before a later output takes the
 * same file.
 */
#include "ops/operation_support.h"

#include <cerrno>

#include "console/front_end.h"
#include "fits/card.h"
#include "fits/card_value.h"
#include "fits/header_scanner.h"
#include "ops/session.h"

namespace {

// "WHAT NAME": at the menu with the name it shows, on the command line with
// the path, so that a message about a file in another directory says which.
void report(Session& session, std::string_view what, std::string_view shown, std::string_view path,
            const Reason& reason) {
  // Both forms are built and handed over together; the choice between them is the front end's.
  const std::string message = std::string(what).append(shown);
  const std::string with_paths = std::string(what).append(path);
  session.front.failed({message, with_paths, reason});
}

}  // namespace

void report_cant_open(Session& session, std::string_view name, const Reason& reason) {
  report(session, "Can't open ", name, name, reason);
}
void report_cant_read(Session& session, std::string_view name, const Reason& reason) {
  report(session, "Can't read ", name, name, reason);
}
void report_cant_write(Session& session, std::string_view name, const Reason& reason) {
  report(session, "Can't write ", name, name, reason);
}

// No reason goes with the message: the content was refused, and errno would say something
// unrelated.
void report_refused(Session& session, std::string_view message) {
  session.front.failed({message, {}, Reason::none()});
}

// True when the scan ended at END without a read error. Otherwise the output, if there is one, is
// discarded and the failure reported, so the caller must not finish it.
bool whole_header_read(Session& session, const HeaderScan& scan, const Stream& source,
                       std::string_view source_name, Stream* output) {
  if (!scan.read_failed && scan.found_end) return true;
  // Taken before the discard, which may change errno.
  const Reason reason = read_reason(source);
  if (output) output->discard();
  // Asked first: a scan cut short by a failed read may not have reached an END card that is there.
  if (scan.read_failed) {
    report_cant_read(session, source_name, reason);
  } else {
    // Whatever came before, a source without END holds no header to take.
    report_refused(session, "There is no END card in " + std::string(source_name));
  }
  return false;
}

std::string ask_name(Session& session, std::string_view prompt) {
  return session.front.ask_name(prompt);
}

std::string ask_output_path(Session& session, std::string_view prompt, const std::string& name) {
  return session.front.ask_output_path(prompt, name);
}

std::string path_on_host(const Session& session, std::string_view name) {
  return session.front.path_on_host(name);
}

ExistingOutput existing_output(const Session& session) {
  return session.front.replaces_outputs() ? ExistingOutput::replace : ExistingOutput::keep;
}

// Opens a file or standard input for reading. The name must be tested for standard input before it
// is turned into a host path.
bool open_source(Session& session, Stream& source, const std::string& name, StreamMode mode) {
  if (session.front.is_standard_input(name)) {
    if (source.open_standard_input(mode)) return true;
    // Data typed at a terminal are no FITS file nor header text.
    report_cant_open(
        session, name,
        errno == ENOTTY ? Reason{0, STANDARD_INPUT_IS_A_TERMINAL} : Reason::from_errno());
    return false;
  }
  if (source.open(path_on_host(session, name), mode)) return true;
  report_cant_open(session, name);
  return false;
}

Reason read_reason(const Stream& source) {
  // A move that failed without a read (a seek) left its own errno.
  if (!source.read_failed()) return Reason::from_errno();
  // A problem described in words comes before an error number. A failed read that left no number
  // is given EIO, so that the reason is never "no error".
  if (source.read_problem() != nullptr) return Reason{0, source.read_problem()};
  return Reason{source.read_errno() != 0 ? source.read_errno() : EIO, {}};
}

// Opens a source and, where the front end asks for it, makes sure that it begins as a FITS file
// does. The first card is peeked at, not read, so the caller still finds it in the stream.
bool open_fits_source(Session& session, Stream& source, const std::string& name) {
  if (!open_source(session, source, name)) return false;
  if (!session.front.checks_fits_sources()) return true;
  Card first;
  size_t length = 0;
  // Decoding comes before the peek, as the first bytes of a compressed file are no card. If it
  // fails, length stays 0 and the source is turned down below, as unreadable or as no FITS file.
  if (source.decode_if_compressed()) length = source.peek(first.data(), first.size());
  if (source.read_failed()) {
    report_cant_read(session, name, read_reason(source));
    return false;
  }
  // A whole card is needed: a file of 79 bytes fails here whatever they hold.
  if (length == CARD_SIZE && is_logical_true(first.data(), length, "SIMPLE")) return true;
  session.front.failed({name, {}, Reason{0, NOT_A_FITS_FILE}});
  return false;
}

std::string output_name_for(const Session& session, const std::string& name, std::string_view ext) {
  return session.front.output_name(name, ext);
}

// Opens an output that is neither one of the inputs nor a file made before. A caller passes the
// streams it is still reading from, since writing over one would destroy what is yet to be read.
bool open_output(Session& session, Stream& output, const std::string& path,
                 std::string_view shown_name, StreamMode mode,
                 const std::vector<const Stream*>& inputs) {
  if (session.front.writes_to_standard_output()) {
    // Opened before the test, because same_file compares two open streams.
    output.open_standard_output(mode);
    // Standard output opened onto an input (x.fit >> x.fit) would read what
    // it writes for as long as the disk holds.
    for (const Stream* input : inputs) {
      if (input->same_file(output)) {
        output.discard();
        report_cant_open(session, STANDARD_STREAM_NAME, Reason{0, SAME_FILE_AS_INPUT});
        return false;
      }
    }
    return true;
  }
  const std::string host = path_on_host(session, path);
  // The file at the name is looked up once, by the open, and compared there
  // with the inputs and with the outputs made before.
  if (session.front.refused_as_made_before(host, false)) return false;
  // Lets the open put the file it finds to the front end, which knows the outputs made so far. Two
  // different names can lead to one file, so comparing names would not be enough.
  const FileTest made = [&](const FileIdentity& file) { return session.front.made_file(file); };
  if (output.open(host, mode, existing_output(session), inputs, made)) {
    return true;
  }
  if (output.open_error() == SAME_FILE_AS_AN_INPUT) {
    report(session, "Can't open ", shown_name, path, Reason{0, SAME_FILE_AS_INPUT});
    return false;
  }
  int error = output.open_error();
  if (error == SAME_FILE_AS_AN_OUTPUT_MADE) {
    // Said with the input it was made from; a file that has gone from the
    // name meanwhile still stood there.
    if (session.front.refused_as_made_before(host)) return false;
    // SAME_FILE_AS_AN_OUTPUT_MADE is a mark of the open, not a system error, so it is replaced by
    // one that can be put into words.
    error = EEXIST;
  }
  report(session, "Can't open ", shown_name, path, Reason{error, {}});
  return false;
}

// Closes an output that stands alone. Success is known only here, since the last bytes may fail to
// be written at the close; until then the output is not passed on as made.
bool finish_output(Session& session, Stream& output, std::string_view shown_name,
                   const std::string& path) {
  if (output.close()) {
    output_made(session, path, &output.identity());
    return true;
  }
  // Kept before the discard, which may replace errno with its own.
  const Reason reason = Reason::from_errno();
  output.discard();
  report(session, "Can't write ", shown_name, path, reason);
  return false;
}

// Closes one output into the group and keeps its names for commit. Nothing is announced as made
// yet, since a later output of the set can still fail.
bool OutputSet::finish(Session& session, Stream& output, std::string_view shown_name,
                       const std::string& path) {
  if (output.close_into(group_)) {
    // Added just after the group took the output, and not when that failed, so that names_ keeps
    // the group's order: commit finds the failed output's names by failed_at.
    names_.push_back({std::string(shown_name), path, output.identity()});
    return true;
  }
  const Reason reason = Reason::from_errno();
  output.discard();
  report(session, "Can't write ", shown_name, path, reason);
  return false;
}

bool OutputSet::commit(Session& session) {
  if (!group_.commit()) {
    const Names& failed = names_[group_.failed_at()];
    report(session, "Can't write ", failed.shown, failed.path, Reason::from_errno());
    return false;
  }
  // Reached when the whole group is in place. The names are then cleared, so that a second commit
  // does not announce them again.
  for (const Names& made : names_) output_made(session, made.path, &made.identity);
  names_.clear();
  return true;
}

void output_made(Session& session, const std::string& path, const FileIdentity* identity) {
  session.front.made(path, identity);
}

CopyResult copy_rest(Session& session, Stream& source, Stream& output) {
  // The stream comes first here, so this is the copy_rest for two streams and not a call of
  // itself; it adds the session's progress.
  return copy_rest(source, output, session.progress);
}

void announce_long_copy(Session& session, std::string_view started_line) {
  session.front.announce_long_copy(session.interpreter, started_line);
}

void tell(Session& session, std::string_view text) { session.front.tell(text); }

void report_error_reading(Session& session, std::string_view source_name, const Reason& reason) {
  const std::string with_name = "Error reading input file " + std::string(source_name);
  // The short message names no file; the second form does, for a front end that shows paths.
  session.front.failed({"Error reading input file.", with_name, reason});
}

// Reports two failures in this order: that the source has no extension header, then what was made
// and what was not. Neither carries a system reason, as no call failed.
void report_no_extension(Session& session, std::string_view missing_message,
                         std::string_view source_name, std::string_view made_path,
                         std::string_view extension_path, std::string_view data_path) {
  constexpr std::string_view no_extension = "ERROR -- There is no extention header";
  const std::string in_source = std::string(no_extension) + " in " + std::string(source_name);
  session.front.failed({no_extension, in_source, Reason::none()});
  const std::string what_was_made = "Created " + std::string(made_path) + " but not " +
                                    std::string(extension_path) + " and " + std::string(data_path);
  session.front.failed({missing_message, what_was_made, Reason::none()});
}
