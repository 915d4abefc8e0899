#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "console/diagnostic.h"
#include "files/file_copy.h"
#include "files/output_file.h"
#include "files/output_target.h"
#include "files/stream.h"

struct Session;

// Each says, through the session's front end, that the operation gave up,
// naming the file, and so sets creation_failed. The menu prints the
// message; the command line adds the reason (by default, the one the last
// failed call left in errno).
void report_cant_open(Session& session, std::string_view name,
                      const Reason& reason = Reason::from_errno());
void report_cant_read(Session& session, std::string_view name,
                      const Reason& reason = Reason::from_errno());
void report_cant_write(Session& session, std::string_view name,
                       const Reason& reason = Reason::from_errno());
// The source is not what the operation takes (a header without END, a text
// that would make no valid header): the message, which names it, and no
// reason of the system's.
void report_refused(Session& session, std::string_view message);

struct HeaderScan;

// Whether a scan of a header of `source` (named `source_name`) read the
// whole header. If not, `output` (when given) is discarded and what went
// wrong is reported: "Can't read" with the source's reason, or "There is no
// END card in" when the source ended first.
bool whole_header_read(Session& session, const HeaderScan& scan, const Stream& source,
                       std::string_view source_name, Stream* output);

// The next input name: at the menu, read after the prompt.
std::string ask_name(Session& session, std::string_view prompt);

// The output path for `name`: at the menu, the directory dialogue with its
// prompt; on the command line, its directory.
std::string ask_output_path(Session& session, std::string_view prompt, const std::string& name);

// A name as the files are opened by: the menu's names are in the DOS form,
// the command line's are this host's own paths.
std::string path_on_host(const Session& session, std::string_view name);

// The name a source given as "-" has on the command line: standard input.
inline constexpr std::string_view STANDARD_STREAM_NAME = "-";

// Opens a source read-only; "Can't open" with the name as typed on failure.
// On the command line, "-" is standard input.
bool open_source(Session& session, Stream& source, const std::string& name,
                 StreamMode mode = StreamMode::read_binary);

// Opens a FITS source. On the command line a gzip-compressed one is read
// decoded, and a source that does not begin with SIMPLE = T is refused as
// no FITS file; the menu reads any file as it stands.
bool open_fits_source(Session& session, Stream& source, const std::string& name);

// Why a source's read failed, for "Can't read".
Reason read_reason(const Stream& source);

// The output's name for the input `name`: the menu's DOS rule (the last
// three characters replaced), or the command line's own.
std::string output_name_for(const Session& session, const std::string& name, std::string_view ext);

// Opens an output at `path` (as composed; the host form is derived here),
// refusing one that is the same file as any of `inputs` before it is
// opened, and one that exists when the session does not replace outputs;
// "Can't open" with `shown_name` on failure (with the path, on the command
// line).
bool open_output(Session& session, Stream& output, const std::string& path,
                 std::string_view shown_name, StreamMode mode,
                 const std::vector<const Stream*>& inputs);

// Whether an output that exists may be replaced (always, from the menu).
ExistingOutput existing_output(const Session& session);

// Closes a finished output at `path`; on a failed write, says so as
// open_output does and removes the output.
bool finish_output(Session& session, Stream& output, std::string_view shown_name,
                   const std::string& path);

// The outputs of an operation that makes several: each is finished into
// the set, complete but not yet under its name, and commit() puts them all
// in place once every one is complete. A set not committed leaves every
// target as it was.
class OutputSet {
 public:
  // As finish_output, but the output waits for the others.
  bool finish(Session& session, Stream& output, std::string_view shown_name,
              const std::string& path);
  // Puts every output in place and says each is made; a rename that fails
  // is reported as "Can't write" with that output's name, and sets the flag.
  bool commit(Session& session);

 private:
  OutputGroup group_;
  struct Names {
    std::string shown;
    std::string path;
    FileIdentity identity;
  };
  std::vector<Names> names_;
};

// An output at `path` is complete (the command line lists it when asked).
// `identity`, where given, is that of the file made (else it is looked up).
void output_made(Session& session, const std::string& path, const FileIdentity* identity = nullptr);

// Copies everything from the source's position to its end, in pieces of
// COPY_CHUNK_SIZE through one buffer, with the session's progress report.
CopyResult copy_rest(Session& session, Stream& source, Stream& output);

// Clears the screen and shows the two progress lines before a long copy;
// the first differs in one capital letter between the extractions and the
// splits. The command line shows neither.
void announce_long_copy(Session& session, std::string_view started_line);

// A message of the menu's that reports neither success nor failure; the
// command line, where success is silent, leaves it out.
void tell(Session& session, std::string_view text);

// The compressed split's own message for a copy that a read ended: the
// menu's line; on the command line, with the source's name and reason.
void report_error_reading(Session& session, std::string_view source_name,
                          const Reason& reason = Reason::from_errno());

// A split whose source has no extension of the kind: the menu's two lines
// (the second is `missing_message`, without its line end); on the command
// line, which file it was and what was made. Either way the split counts as
// failed.
void report_no_extension(Session& session, std::string_view missing_message,
                         std::string_view source_name, std::string_view made_path,
                         std::string_view extension_path, std::string_view data_path);
