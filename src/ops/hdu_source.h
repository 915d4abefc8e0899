#pragma once
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "console/diagnostic.h"
#include "fits/hdu.h"
#include "fits/hdu_choice.h"
#include "fits/hdu_walk.h"

class Stream;
enum class StreamMode;
struct Session;

// What the operations on the HDUs of a file share: the HDU a run chose,
// the walk's faults said with the file's name, and the names of the pieces.

// An input of the command line as it names a file and an HDU of it.
struct HduRequest {
  std::string file;
  std::optional<HduChoice> choice;  // none: the file as a whole
};
// FILE[N], FILE[NAME] or FILE[NAME,VER] choose that HDU of FILE, unless a
// file stands at the whole name, which is then meant as it is; any other
// name is a file, with the choice of `for_every_input`.
HduRequest hdu_request(const std::string& argument,
                       const std::optional<HduChoice>& for_every_input);

// The HDU chosen for the input last asked for; nullptr: the file as a whole
// (always, from the menu).
const HduChoice* chosen_hdu(const Session& session);

// Says what went wrong, in a message of its own, and sets the failure flag.
void report_message(Session& session, std::string_view message);
// Says that something is wrong with the file NAME ("NAME: WHAT") and sets
// the failure flag.
void report_about_file(Session& session, std::string_view name, std::string_view what);

// A message as the command line says it, without the program's name: the
// text, then the reason when there is one.
std::string with_reason(std::string_view text, const Reason& reason);

// Says why a walk through the file NAME stopped: a read ("Can't read NAME"
// and its reason) or the file's content.
void report_walk_fault(Session& session, std::string_view name, const WalkFault& fault);
// The same, as the text of the message, for an output that shows it too.
std::string walk_fault_text(std::string_view name, const WalkFault& fault);

// How a walk through the HDUs a choice means ended.
struct ChosenWalk {
  std::optional<WalkFault> fault;         // a fault of the file stopped the walk
  std::optional<std::string> not_chosen;  // why no one HDU answers the choice
  bool stopped = false;                   // the HDU's handler stopped it
};
// Walks every HDU of the open source, so that a fault anywhere in the file
// is found, and hands `each` the HDUs meant: without a choice every HDU, as
// the walk meets it; with one, the HDU chosen once the walk is over, since
// only then is it known to be the only one. `each` returns false to stop.
ChosenWalk walk_chosen_hdus(Stream& source, const HduChoice* choice,
                            const std::function<bool(const Hdu&)>& each);

// Walks every HDU of the open source and gives the one the choice means;
// else says why not (the fault, no such HDU, or several) and gives nothing.
std::optional<Hdu> find_chosen_hdu(Session& session, Stream& source, std::string_view name,
                                   const HduChoice& choice);

// The HDU a command line chose, and where its piece goes: named with the
// HDU's number and `extension`, in the directory asked with `prompt`.
struct ChosenPiece {
  Hdu hdu;
  std::string path;
};
// Finds the HDU the choice means and opens its piece as `output`; else says
// why not (the walk, the choice or the output) and gives nothing.
std::optional<ChosenPiece> open_chosen_piece(Session& session, Stream& source,
                                             const std::string& name, const HduChoice& choice,
                                             std::string_view prompt, std::string_view extension,
                                             StreamMode mode, Stream& output);

// The last component of a path as this host splits it.
std::string last_component(const std::string& path);
// The path of a piece a manifest lists: in the manifest's directory.
std::string piece_beside(const std::string& manifest, const std::string& piece);

// The part of an input's name that names its pieces: its last component
// without its extension (from its last '.', when that is not the name's
// first character; a ".gz" goes with the extension before it).
std::string piece_stem(std::string_view input);
// The name of a piece of HDU `number`: x.fits, 3, "hdr" give x.3.hdr.
std::string numbered_piece_name(std::string_view input, size_t number, std::string_view extension);
