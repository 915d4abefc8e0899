/*
 * Turns program arguments into runs of one operation and an exit status. The arguments are parsed
 * into a CommandLine that asks for help, the version, a run, or reports a mistake, and the
 * operation table decides which options and how many files are accepted. A run then gives the
 * operation a front end that answers its questions from the parsed options, and calls it once per
 * file or once for the whole list. Failures come back through creation_failed, and the exit status
 * also takes in whether standard output could be written.
 */
#include "menu/command_line.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string_view>

#include "console/made_outputs.h"
#include "console/command_interpreter.h"
#include "console/diagnostic.h"
#include "console/front_end.h"
#include "console/host_console.h"
#include "console/terminal.h"
#include "files/host_files.h"
#include "files/output_file.h"
#include "files/output_name.h"
#include "files/progress.h"
#include "menu/operation_table.h"
#include "ops/hdu_source.h"
#include "ops/session.h"
#include "version.h"

namespace {

// "-" as a FILE is standard input; as the value of -o, standard output.
constexpr const char* STANDARD_STREAM = "-";

// Starts from a fresh CommandLine, so the options read before the mistake are dropped and a caller
// can rely on nothing but the action and the error text.
CommandLine wrong(std::string error) {
  CommandLine line;
  line.action = CommandLine::Action::wrong;
  line.error = std::move(error);
  return line;
}

// A row whose choice is not above 0 has no menu number and is found by its name alone. Numbers are
// compared as text, so "3" finds choice 3 while "03" finds nothing. The pointer is to the table's
// own row, and null means no such operation.
const OperationRow* find_operation(const std::string& word) {
  for (const OperationRow& row : OPERATIONS) {
    if (word == row.name || (row.choice > 0 && word == std::to_string(row.choice))) return &row;
  }
  return nullptr;
}

// The answers of one run of an operation come from the arguments, its
// messages go to standard error, and the outputs it makes are listed on
// standard output when asked.
class ArgumentsFront final : public FrontEnd {
 public:
  // The line must be one parsed as a run: its operation is dereferenced here, and that is null
  // until a row has been found. The table's flags are copied along with the options, so the
  // methods need neither the line nor the row later.
  ArgumentsFront(Terminal& terminal, const CommandLine& line)
      : terminal_(terminal),
        directory_(line.directory),
        output_(line.output),
        force_(line.force),
        verbose_(line.verbose),
        chooses_hdu_(line.operation->chooses_hdu),
        makes_outputs_last_(line.operation->makes_outputs_last),
        json_(line.json),
        quiet_(line.quiet),
        seals_(line.checksum || line.datasum),
        writes_datasum_(line.datasum) {
    // The text already passed parse_hdu_choice when the option was read, so the choice is filled
    // here. Left empty, it means only the names themselves can choose an HDU.
    if (!line.hdu.empty()) for_every_input_ = parse_hdu_choice(line.hdu);
  }

  // The names of the next run, in the order the operation asks for them;
  // `last`: no run follows it.
  void begin_run(std::vector<std::string> names, bool last) {
    // Call this before each run: it replaces the names and starts handing them out from the first
    // again, while the record of outputs made carries over from the earlier runs.
    names_ = std::move(names);
    next_ = 0;
    // A record of outputs serves only to catch a later output falling on the same file. When no
    // run follows and the operation makes its outputs last, nothing is left to compare, so the
    // lookups are spared.
    remembers_outputs_ = !(last && makes_outputs_last_);
  }

  std::string ask_name(std::string_view) override {
    // An operation asks for no more names than it was given; were it to,
    // the empty name fails to open, as a missing one does.
    if (next_ >= names_.size()) return std::string();
    // Each call uses up one name, so an operation must ask for its names in the order they are
    // given on the command line, and names_left() falls by one each time.
    const std::string& given = names_[next_++];
    // For an operation that takes no HDU choice, brackets stay part of the file name and choice_
    // stays empty, so hdu_choice() gives null throughout.
    if (!chooses_hdu_) return given;
    HduRequest request = hdu_request(given, for_every_input_);
    // The choice belongs to the name being returned and replaces the one before it. An operation
    // must therefore read hdu_choice() before it asks for another name, as the pointer it got
    // earlier then shows the new choice.
    choice_ = std::move(request.choice);
    return request.file;
  }
  const HduChoice* hdu_choice() const override { return choice_ ? &*choice_ : nullptr; }
  size_t names_left() const override { return names_.size() - next_; }
  bool json() const override { return json_; }
  bool quiet() const override { return quiet_; }
  bool seals_joins() const override { return seals_; }
  bool writes_datasum() const override { return writes_datasum_; }
  std::string output_name(const std::string& input, std::string_view ext) const override {
    return script_output_name(input, ext);
  }
  // A name from -o is used exactly as given, with the suggested name ignored. Otherwise the
  // suggested name goes into the -d directory, or stays relative to the current one. The parser
  // refuses -o together with -d, so the order of the two tests settles no conflict.
  std::string ask_output_path(std::string_view, const std::string& name) override {
    if (!output_.empty()) return output_;
    return directory_.empty() ? name : host_join(directory_, name);
  }
  std::string path_on_host(std::string_view name) const override { return std::string(name); }
  bool is_standard_input(std::string_view name) const override { return name == STANDARD_STREAM; }
  bool writes_to_standard_output() const override { return output_ == STANDARD_STREAM; }
  bool checks_fits_sources() const override { return true; }
  bool replaces_outputs() const override { return force_; }
  void print(std::string_view text) override { terminal_.write_out(text); }
  void made(const std::string& path, const FileIdentity* identity) override {
    // The output is recorded whether or not its path is printed: the check against making a file
    // twice must work without --verbose too.
    if (remembers_outputs_) remember(path, identity);
    // Standard output holds the output itself and nothing else.
    if (verbose_ && !writes_to_standard_output()) terminal_.write_out(path + '\n');
  }
  // Two inputs whose outputs fall on one file (names that differ only in
  // what naming drops): the second would replace what the first made.
  bool refused_as_made_before(const std::string& path, bool look_up) override {
    // The path is looked up on the host as well as compared by name, since two different paths can
    // lead to one file. The lookup is skipped while no input has been recorded, and a path at
    // which no file is found is compared by its name only.
    FileIdentity identity;
    std::optional<FileIdentity> found;
    if (look_up && !inputs_.empty() && host_identity(path, identity)) found = identity;
    const std::optional<uint32_t> earlier = made_.input_of(path, found);
    if (!earlier) return false;
    // The number that made_ gives back is an index into inputs_, so the message can name the input
    // that made the file first beside the one that would replace it.
    const std::string text = "Can't open " + path + ": made from " + inputs_[*earlier] +
                             " earlier in this run, not made again from " + current_input();
    failed({text, text, Reason::none()});
    return true;
  }
  // Compares by the file's identity alone, so it finds a file this run made under whatever path it
  // is reached. Outputs left unrecorded by begin_run() are not found.
  bool made_file(const FileIdentity& identity) const override {
    return made_.input_of_file(identity).has_value();
  }
  // Success is silent here, and so is the screen the menu clears.
  void announce_long_copy(CommandInterpreter&, std::string_view) override {}
  void tell(std::string_view) override {}
  bool interpreter_output_to_error() const override { return true; }

 protected:
  void say_failure(const Failure& failure) override {
    // The text that carries paths is preferred, since a script's user has only the message to tell
    // which of many files failed. The plain message stands in when there is no such text.
    const std::string_view text = failure.with_paths.empty() ? failure.message : failure.with_paths;
    terminal_.write_err(diagnostic(text, failure.reason));
  }

 private:
  Terminal& terminal_;
  std::string directory_;
  std::string output_;
  bool force_;
  bool verbose_;
  // An operation that takes several files is represented by its first one, in messages and in the
  // record of outputs.
  std::string current_input() const { return names_.empty() ? std::string() : names_.front(); }
  // The identity handed over by the caller is used when there is one, and otherwise the file now
  // at the path is looked up. If that fails too, the output is still recorded, by path alone.
  void remember(const std::string& path, const FileIdentity* identity) {
    std::optional<FileIdentity> found;
    FileIdentity at_path;
    if (identity != nullptr) {
      found = *identity;
    } else if (host_identity(path, at_path)) {
      found = at_path;
    }
    // Each input is kept once, however many outputs it makes.
    if (inputs_.empty() || inputs_.back() != current_input()) inputs_.push_back(current_input());
    // The entry just added or found at the back of inputs_ is the current input, so its index is
    // size() - 1. Entries must not be removed or reordered, or the stored indexes would name the
    // wrong input.
    made_.add(path, found, static_cast<uint32_t>(inputs_.size() - 1));
  }

  // The outputs this run made, and from which input.
  MadeOutputs made_;
  std::vector<std::string> inputs_;  // of made_
  bool remembers_outputs_ = true;
  bool chooses_hdu_;
  bool makes_outputs_last_;
  bool json_;
  bool quiet_;
  bool seals_;
  bool writes_datasum_;
  std::optional<HduChoice> for_every_input_;
  std::optional<HduChoice> choice_;  // of the name last handed out
  std::vector<std::string> names_;
  size_t next_ = 0;
};

}  // namespace

// Goes through the arguments once, sorting them into options and words, then checks the words and
// options against the operation's row. The first mistake met ends the parsing, so the order of the
// checks decides which message is shown. Only a line that passes every check gets Action::run.
CommandLine parse_command_line(const std::vector<std::string>& args) {
  CommandLine line;
  std::vector<std::string> words;
  bool options_ended = false;
  // The options that take a value, the value in the same argument
  // (--dir=out, -dout) or the next: what the value must be, and where it
  // goes. A directory or an output that is empty is a mistake, not the
  // current one.
  struct ValueOption {
    char letter;
    std::string_view name;
    std::string_view needs;  // for the message when it is missing or wrong
    // Returns false to refuse a value, and then stores nothing. An option given twice keeps its
    // last value, because each accepted one overwrites the one before.
    std::function<bool(const std::string&)> take;
  };
  const ValueOption value_options[] = {
      {'e', "--hdu", "an HDU (N, NAME or NAME,VER)",
       [&](const std::string& value) {
         // Parsed here only to refuse a bad choice as a usage mistake before any work starts. The
         // text is what is kept, and ArgumentsFront parses it again.
         if (!parse_hdu_choice(value)) return false;
         line.hdu = value;
         return true;
       }},
      {'d', "--dir", "a directory",
       [&](const std::string& value) {
         if (value.empty()) return false;
         line.directory = value;
         return true;
       }},
      {'o', "--output", "a file name",
       [&](const std::string& value) {
         if (value.empty()) return false;
         line.output = value;
         return true;
       }},
  };
  // Takes the value `in_argument` holds, or else the next argument; false
  // when there is none or it is not one the option takes.
  auto take_value = [&](const ValueOption& option, const std::string* in_argument,
                        size_t& i) -> bool {
    // A value inside the argument wins even when it is empty, so "--dir=" is refused instead of
    // swallowing the next argument. Taking the next argument moves the caller's index past it, so
    // it is not read again as an option or a file. It is taken whatever it begins with, which lets
    // "-o -" name standard output.
    const std::string* given =
        in_argument ? in_argument : (i + 1 < args.size() ? &args[++i] : nullptr);
    return given && option.take(*given);
  };
  auto value_option_named = [&](const std::string& name) -> const ValueOption* {
    for (const ValueOption& option : value_options)
      if (option.name == name) return &option;
    return nullptr;
  };
  auto value_option_lettered = [&](char letter) -> const ValueOption* {
    for (const ValueOption& option : value_options)
      if (option.letter == letter) return &option;
    return nullptr;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" has fewer than two characters and so counts as a word, which is how standard
    // input gets among the files. Options may stand before, between or after the words: "split
    // x.fits -f" and "-f split x.fits" parse alike.
    if (options_ended || arg.size() < 2 || arg[0] != '-') {
      words.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    if (arg.starts_with("--")) {
      // Splits at the first '=' only, so "--dir=a=b" gives the name "--dir" and the value "a=b".
      // Without an '=' the find gives npos, and substr then takes the whole argument as the name.
      const size_t equals = arg.find('=');
      const std::string name = arg.substr(0, equals);
      const bool has_value = equals != std::string::npos;
      const std::string value = has_value ? arg.substr(equals + 1) : std::string();
      if (name == "--help" || name == "--version" || name == "--force" || name == "--verbose" ||
          name == "--sync" || name == "--json" || name == "--quiet" || name == "--checksum" ||
          name == "--datasum") {
        if (has_value) return wrong("option '" + name + "' takes no value");
        if (name == "--help") line.action = CommandLine::Action::help;
        if (name == "--version") line.action = CommandLine::Action::version;
        // The action stays wrong until help, version or a complete run is settled, so any other
        // value here means one of the first two was just asked for. They return at once and later
        // arguments are not looked at, while a mistake before them has already been reported.
        if (line.action != CommandLine::Action::wrong) return line;
        if (name == "--force") line.force = true;
        if (name == "--verbose") line.verbose = true;
        if (name == "--sync") line.sync = true;
        if (name == "--json") line.json = true;
        if (name == "--quiet") line.quiet = true;
        if (name == "--checksum") line.checksum = true;
        if (name == "--datasum") line.datasum = true;
      } else if (const ValueOption* option = value_option_named(name)) {
        if (!take_value(*option, has_value ? &value : nullptr, i)) {
          return wrong("option '" + name + "' needs " + std::string(option->needs));
        }
      } else {
        return wrong("unknown option '" + name + "'");
      }
      continue;
    }
    // A cluster of short options: -fv, -dout, -fd out.
    for (size_t k = 1; k < arg.size(); ++k) {
      const char letter = arg[k];
      if (letter == 'h') {
        line.action = CommandLine::Action::help;
        return line;
      }
      if (letter == 'f') {
        line.force = true;
      } else if (letter == 'v') {
        line.verbose = true;
      } else if (letter == 'q') {
        line.quiet = true;
      } else if (const ValueOption* option = value_option_lettered(letter)) {
        // What follows the letter in the cluster is its value. In "-fdout", f sets force and d
        // finds the rest "out"; in "-fd out" the rest is empty, so the next argument is used.
        // Either way the cluster is finished, hence the break below: the letters of "out" must not
        // be read as options.
        const std::string rest = arg.substr(k + 1);
        if (!take_value(*option, rest.empty() ? nullptr : &rest, i)) {
          return wrong(std::string("option '-") + letter + "' needs " + std::string(option->needs));
        }
        break;
      } else {
        return wrong(std::string("unknown option '-") + letter + "'");
      }
    }
  }
  if (words.empty()) return wrong("no operation given");
  // The first word is the operation wherever it stands among the options, and the words after it
  // are the files in their given order, which is the order a join uses.
  line.operation = find_operation(words.front());
  if (!line.operation) return wrong("unknown operation '" + words.front() + "'");
  line.files.assign(words.begin() + 1, words.end());
  const OperationRow& row = *line.operation;
  if ((row.pieces == EACH_INPUT || row.pieces == ALL_INPUTS) && line.files.empty()) {
    // The kind of file is taken from the row's inputs text up to its first '.', or the whole text
    // when it has none, so a change of that column in the table changes this message too.
    return wrong(std::string(row.name) + " needs at least one " +
                 std::string(row.inputs).substr(0, std::string(row.inputs).find('.')) + " file");
  }
  // A single file is accepted only as a manifest, recognised by its ".parts" ending in exactly
  // that case. No files at all are refused by the same test, as the size is then neither two or
  // more nor one.
  if (row.pieces == PIECES_OR_MANIFEST && line.files.size() < 2 &&
      !(line.files.size() == 1 && line.files[0].ends_with(".parts"))) {
    return wrong(std::string(row.name) + " takes two or more pieces, or one NAME.parts");
  }
  // A pieces value above 1 is an exact count: with 3, both two and four files are refused.
  if (row.pieces > 1 && line.files.size() != static_cast<size_t>(row.pieces)) {
    return wrong(std::string(row.name) + " takes " + std::to_string(row.pieces) + " files (" +
                 row.inputs + "), not " + std::to_string(line.files.size()));
  }
  if (!line.hdu.empty() && !row.chooses_hdu) {
    // The operations are listed by hand here, as in the help text, while the test goes by the
    // row's flag. A change of chooses_hdu in the table needs both texts changed with it.
    return wrong(std::string("option '-e' does not go with ") + row.name +
                 ": it chooses an HDU for list, verify, hdr, txt, img, ibg and dat");
  }
  if (line.json && !row.prints_json) {
    return wrong(std::string("option '--json' does not go with ") + row.name +
                 ": it is for list and verify");
  }
  // A join is told by how it takes its files: pieces or a manifest, or a fixed count above 1. A
  // new operation with a fixed count would therefore accept the sum options as well.
  const bool joins = row.pieces == PIECES_OR_MANIFEST || row.pieces > 1;
  if ((line.checksum || line.datasum) && !joins) {
    return wrong(std::string("option '") + (line.datasum ? "--datasum" : "--checksum") +
                 "' does not go with " + row.name + ": it is for join, join-tab and join-imq");
  }
  if (line.quiet && !row.takes_quiet) {
    return wrong(std::string("option '-q' does not go with ") + row.name + ": it is for verify");
  }
  // Counts every file given as "-", even one after "--", since that marker ends the options but
  // does not change what "-" means as a file.
  const size_t from_standard_input = std::count(line.files.begin(), line.files.end(), "-");
  if (from_standard_input > 1) return wrong("standard input ('-') can be read only once");
  // What prints what it finds (list, verify) makes no file for -o or -d to
  // name, and reads its files by name.
  if (row.prints_json && !line.output.empty()) {
    return wrong(std::string("option '-o' does not go with ") + row.name + ": it makes no file");
  }
  if (row.prints_json && from_standard_input > 0) {
    return wrong(std::string(row.name) + " reads files by name, not standard input ('-')");
  }
  if (!line.output.empty()) {
    if (!line.directory.empty())
      return wrong("-o names the output itself: give -o or -d, not both");
    if (!row.makes_one_output) {
      return wrong(std::string(row.name) + " makes more than one file; -o names one");
    }
    // Operations that take 2, 3 or a free number of pieces turn all of them into one output, so
    // several files are right for them. For the others, several files would mean several outputs
    // under the one name.
    if (row.pieces != 2 && row.pieces != 3 && row.pieces != PIECES_OR_MANIFEST &&
        line.files.size() > 1) {
      return wrong("-o names one output: give " + std::string(row.name) + " one file, not " +
                   std::to_string(line.files.size()));
    }
  } else if (from_standard_input > 0) {
    // Outputs are otherwise named after their input, and "-" offers no name. The operations that
    // print their findings were refused standard input above, so this advice to give -o does not
    // reach them.
    return wrong("standard input ('-') has no name to name the output after: give -o");
  }
  line.action = CommandLine::Action::run;
  return line;
}

std::string help_text() {
  std::string text =
      "Usage: fitsparts\n"
      "       fitsparts OPERATION [OPTION]... FILE...\n"
      "       fitsparts -h | --help\n"
      "       fitsparts --version\n"
      "\n"
      "Takes FITS files apart into pieces and joins the pieces back. With no\n"
      "argument it shows its menu. With an OPERATION it does that work on the\n"
      "FILEs, asks nothing and reads nothing from standard input.\n"
      "\n"
      "Operations (the menu number or the name):\n";
  // The list is built from the same table that find_operation() searches, so a new row shows up in
  // the help by itself.
  for (const OperationRow& row : OPERATIONS) {
    char entry[160];
    const std::string number = row.choice > 0 ? std::to_string(row.choice) : "";
    // The row is cut, not overrun, if it exceeds the buffer. With the name within 10 characters
    // and the inputs within 12, the columns before the last take 30, which leaves 128 for the
    // makes text beside the line feed and the closing null.
    std::snprintf(entry, sizeof entry, "  %2s  %-10s %-12s %s\n", number.c_str(), row.name,
                  row.inputs, row.makes);
    text += entry;
  }
  text +=
      "\n"
      "NAME is the (first) input's last component with its extension (from its\n"
      "last '.', unless that is its first character) dropped, and a .gz with it:\n"
      "x.fits, x.fit and x.fits.gz give x.hdr, run7 gives run7.hdr. Only '/'\n"
      "separates directories (on Windows '\\' and ':' too). One-input operations\n"
      "do each FILE in turn; a failure does not stop the rest. A join takes its\n"
      "pieces in order and writes copycmnd.bat in the current directory to make\n"
      "NAME.fit.\n"
      "\n"
      "A FITS FILE must begin with SIMPLE = T; one compressed with gzip is read\n"
      "as it decompresses (x.fits.gz), and its outputs are not compressed. A\n"
      "FILE given as - is standard input (a pipe or a file, not a terminal),\n"
      "read once from start to end; it needs -o. A join with a piece from\n"
      "standard input or its output on standard output copies the pieces\n"
      "itself, without copycmnd.bat.\n"
      "\n"
      "FILE[N] (0 is the primary), FILE[NAME] or FILE[NAME,VER] (EXTNAME in any\n"
      "case, EXTVER 1 where absent) chooses one HDU of FILE for list, verify,\n"
      "hdr, txt, img, ibg and dat, unless a file stands at the whole name. hdr, txt and\n"
      "img, ibg or dat then make that HDU's header, its header as text or its\n"
      "data area, named after FILE's name without its extension and the HDU's\n"
      "number: x.fits[SCI,2] gives x.3.hdr when SCI,2 is HDU 3. split makes\n"
      "x.N.hdr and x.N.dat of every HDU N of x.fits and the manifest x.parts\n"
      "(each piece's name and size, one a line); join x.parts joins the pieces it\n"
      "lists, found beside it, once each has its listed size.\n"
      "\n"
      "verify checks each HDU's DATASUM against its data and its CHECKSUM against\n"
      "the whole HDU (ok, bad or absent, one line an HDU), and the file's\n"
      "structure; it fails when a sum present is wrong or the structure unsound.\n"
      "\n"
      "Options:\n"
      "  -d, --dir=DIR   put the outputs in DIR, which must exist (default: the\n"
      "                  current directory)\n"
      "  -o, --output=FILE  name the output FILE, for a run that makes one: one\n"
      "                  FILE of an operation with one output, or a join; - is\n"
      "                  standard output, which then holds only its bytes\n"
      "  -f, --force     replace outputs that already exist\n"
      "  -v, --verbose   print the path of each file made, one a line\n"
      "      --sync      put each output on the device before it takes its name\n"
      "                  and before the run ends (slower; not the default)\n"
      "  -e, --hdu=HDU   choose that HDU (N, NAME or NAME,VER) of every FILE that\n"
      "                  names none of its own\n"
      "      --json      list, verify: one JSON document, every number exact\n"
      "  -q, --quiet     verify: print only the HDUs whose sums are bad\n"
      "      --checksum  joins: check each HDU's data against its DATASUM (a\n"
      "                  mismatch refuses the join) and set its CHECKSUM anew\n"
      "      --datasum   joins: as --checksum, but set DATASUM from the data\n"
      "  -h, --help      print this help and exit\n"
      "      --version   print the version and exit\n"
      "  --              end of the options: every later argument is a FILE\n"
      "\n"
      "Messages go to standard error. Exit status:\n"
      "  0  every output was made\n"
      "  1  at least one input did not give its outputs\n"
      "  2  the command line was wrong; nothing was done\n";
  return text;
}

std::string version_text() { return std::string("fitsparts ") + FITSPARTS_VERSION + "\n"; }

// Works in a fixed order: parse, answer help or a mistake, check the directory, set up what holds
// for the whole run, then run the operation. Both ways out with EXIT_USAGE for a wrong line come
// before any output is made.
int run_command_line(const std::vector<std::string>& args, Terminal& terminal) {
  const CommandLine line = parse_command_line(args);
  switch (line.action) {
    case CommandLine::Action::help:
      terminal.write_out(help_text());
      return status_after_output(terminal, EXIT_ALL_MADE, EXIT_USAGE);
    case CommandLine::Action::version:
      terminal.write_out(version_text());
      return status_after_output(terminal, EXIT_ALL_MADE, EXIT_USAGE);
    case CommandLine::Action::wrong:
      terminal.write_err(diagnostic(line.error) + "Try 'fitsparts --help'.\n");
      return EXIT_USAGE;
    case CommandLine::Action::run:
      break;
  }
  // Outputs can go only into a directory that exists: anything else is a
  // mistake in the command line, found before anything is done.
  if (!line.directory.empty()) {
    if (const int error = host_directory_error(line.directory)) {
      terminal.write_err(
          diagnostic("output directory '" + line.directory + "'", Reason{error, {}}) +
          "Try 'fitsparts --help'.\n");
      return EXIT_USAGE;
    }
  }

  // The progress of long copies is for a person: only where standard error
  // is a terminal.
  CopyProgress progress([&terminal](std::string_view text) { terminal.write_err(text); },
                        [&terminal] { return terminal.error_columns(); },
                        [&terminal] { return terminal.continued_since_asked(); });
  // Null turns the progress display off, so messages sent to a file or a pipe are not mixed with
  // it. The interpreter and the session share the one object.
  CopyProgress* shown_progress = terminal.error_is_terminal() ? &progress : nullptr;
  // Asked for once, it holds for every output of the run, whoever writes
  // it (an operation, or the copy a join's batch file carries out).
  sync_outputs(line.sync);
  ArgumentsFront front(terminal, line);
  std::unique_ptr<CommandInterpreter> interpreter =
      make_host_interpreter(terminal, front, shown_progress);
  Session session{front, *interpreter, shown_progress};

  bool all_made = true;
  auto run = [&](std::vector<std::string> names, bool last) {
    front.begin_run(std::move(names), last);
    // Operations return nothing here and report failure through this counter, so it has to be 0
    // before each run. all_made is only ever set to false, which lets later files still be done
    // without hiding an earlier failure.
    creation_failed = 0;
    (line.operation->run_from_command_line ? line.operation->run_from_command_line
                                           : line.operation->run)(session);
    if (creation_failed != 0) all_made = false;
    creation_failed = 0;
  };
  if (line.operation->pieces == EACH_INPUT) {
    // Each file gets a run of its own, and the flag is true for the final one: with three files,
    // only when i is 2. The front end keeps its record of outputs across these runs, so two inputs
    // cannot quietly make the same file.
    for (size_t i = 0; i < line.files.size(); ++i) run({line.files[i]}, i + 1 == line.files.size());
  } else {
    run(line.files, true);
  }
  return status_after_output(terminal, all_made ? EXIT_ALL_MADE : EXIT_SOME_FAILED,
                             EXIT_SOME_FAILED);
}

// Call this last, after everything has been written, since it can report only an error that has
// already happened. The larger of the two statuses is returned, so a failed write can make a
// result worse but does not replace a graver one.
int status_after_output(Terminal& terminal, int status, int on_write_error) {
  const int error = terminal.output_error();
  if (error == 0) return status;
  terminal.write_err(diagnostic("write error", Reason{error, {}}));
  return std::max(status, on_write_error);
}
