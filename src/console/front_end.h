#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "console/diagnostic.h"
#include "files/host_files.h"
#include "files/output_name.h"

class CommandInterpreter;
struct HduChoice;

// 1 when the last operation gave up. Only FrontEnd::failed sets it; the
// menu, which defines it, reads and clears it after each outcome report,
// and the command line after each input's run.
extern int16_t creation_failed;

// A failure as the front ends say it. `message` is the menu's words,
// without the line end. The command line's messages stand on their own on
// standard error, among those of other inputs: where `with_paths` is given
// it says that instead (the same words, naming each file by its path), then
// the reason.
struct Failure {
  std::string_view message;
  std::string_view with_paths = {};
  Reason reason = Reason::none();
};

// Where an operation's answers come from and its messages go: the menu's
// dialogue at the console, or the command line's arguments and standard
// error. The operations and the command interpreters speak only through
// it, and never ask which one it is.
class FrontEnd {
 public:
  virtual ~FrontEnd() = default;

  // The next input name, in the order the operation asks for its inputs;
  // the menu prints the prompt and reads a word.
  virtual std::string ask_name(std::string_view prompt) = 0;

  // Where the output named `name` goes; the menu asks for the directory
  // with the prompt.
  virtual std::string ask_output_path(std::string_view prompt, const std::string& name) = 0;

  // A name as the files are opened by: the menu's names are in the DOS
  // form, the command line's are this host's own paths.
  virtual std::string path_on_host(std::string_view name) const = 0;

  // The name of the output made from the input `input`, with the extension
  // `ext` (three letters): by the menu's rule, the last three characters
  // replaced and the directories dropped.
  virtual std::string output_name(const std::string& input, std::string_view ext) const {
    std::string name = input;
    derive_output_name(name, ext);
    return name;
  }

  // Whether the input `name` stands for this process's standard input (the
  // command line's "-"); the menu has only files.
  virtual bool is_standard_input(std::string_view name) const {
    (void)name;
    return false;
  }

  // Whether the run's one output goes to standard output instead of a file.
  virtual bool writes_to_standard_output() const { return false; }

  // Whether a FITS source must be one: read decoded when it is compressed
  // with gzip, refused when it does not begin with SIMPLE = T. The menu
  // reads any file as it stands.
  virtual bool checks_fits_sources() const { return false; }

  // Whether an output that already exists may be replaced; when not, it is
  // left as it is and the input fails.
  virtual bool replaces_outputs() const = 0;

  // The operation gave up, or did less than asked: says so and sets
  // creation_failed. The one way a failure is reported.
  void failed(const Failure& failure) {
    say_failure(failure);
    creation_failed = 1;
  }

  // An output is complete at `path`; `identity`, where given, is that of
  // the file it is (else it is looked up).
  virtual void made(const std::string& path, const FileIdentity* identity = nullptr) = 0;

  // Whether the output at `path` (this host's form) is one this run already
  // made from another input: it is then not made again, and this says so,
  // naming both inputs, and sets creation_failed. The menu's operations
  // each make their own outputs, and never are. Without `look_up`, by the
  // name alone: the output's open, which looks the name up anyway, then
  // asks made_file() of the file it finds there.
  virtual bool refused_as_made_before(const std::string& path, bool look_up = true) {
    (void)path;
    (void)look_up;
    return false;
  }
  // Whether the file of `identity` is one this run made, for an output's
  // open to refuse.
  virtual bool made_file(const FileIdentity& identity) const {
    (void)identity;
    return false;
  }

  // What an operation prints as its result (a listing): the menu's screen,
  // or standard output.
  virtual void print(std::string_view text) = 0;

  // The HDU chosen of the input last named (FILE[N], FILE[NAME,VER] or
  // -e); nullptr when the file is meant as a whole, as at the menu.
  virtual const HduChoice* hdu_choice() const { return nullptr; }
  // How many names of this run are still to be asked for; the menu asks
  // for each by its prompt.
  virtual size_t names_left() const { return 0; }
  // Whether what the operation prints is asked for as JSON, for scripts.
  virtual bool json() const { return false; }
  // Whether a join checks and sets anew the CHECKSUM cards of the file it
  // makes (and, with writes_datasum, its DATASUM cards from the data).
  virtual bool seals_joins() const { return false; }
  virtual bool writes_datasum() const { return false; }
  // Whether only what is wrong is to be printed.
  virtual bool quiet() const { return false; }

  // Before a long copy: the menu clears the screen (through the command
  // interpreter) and shows the first line and the plea for patience.
  virtual void announce_long_copy(CommandInterpreter& interpreter,
                                  std::string_view started_line) = 0;

  // A message that reports neither success nor failure; the command line,
  // where success is silent, leaves it out.
  virtual void tell(std::string_view text) = 0;

  // Whether what the command interpreter prints of its own goes to
  // standard error, leaving standard output to the paths the command line
  // lists.
  virtual bool interpreter_output_to_error() const = 0;

 protected:
  virtual void say_failure(const Failure& failure) = 0;
};
