// Faults across every menu choice, through the real program: bad and odd
// sources, outputs that can't be made, a file-size limit at several sizes,
// names of every length and byte, shell metacharacters, and the end of
// input at every prompt. Each case checks the whole transcript, the outcome
// line, every file in the directory afterwards with its bytes, and that
// every file there before is unchanged.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "extraction_dialogue.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

constexpr int TIME_LIMIT_SECONDS = 30;
const std::string ENTER;  // the directory answer Enter: the current directory

// ---------------------------------------------------------------------------
// The choices: their prompts, their outputs and how messages name them.

enum class Kind { header, text, data, split, join, from_text };

struct Choice {
  int number;
  Kind kind;
  std::vector<std::string> prompts;       // one per source
  std::vector<std::string> source_names;  // the standard names of the sources
  std::string dir_prompt;
  std::vector<std::string> extensions;  // of the outputs, in the order written
  bool compressed = false;              // for a split: 9 rather than 7
  // Whether "Can't open"/"Can't write" name the output with its directory;
  // per output.
  std::vector<bool> shows_directory;
};

const std::vector<Choice>& choices() {
  static const std::vector<Choice> all = {
      {1, Kind::header, {FITS_PROMPT}, {"x.fit"}, HDR_DIR_PROMPT, {"hdr"}, false, {false}},
      {2, Kind::text, {FITS_PROMPT}, {"x.fit"}, TXT_DIR_PROMPT, {"txt"}, false, {true}},
      {3, Kind::data, {FITS_PROMPT}, {"x.fit"}, IMG_DIR_PROMPT, {"img"}, false, {true}},
      {4, Kind::data, {FITS_PROMPT}, {"x.fit"}, IBG_DIR_PROMPT, {"ibg"}, false, {true}},
      {5, Kind::data, {FITS_PROMPT}, {"x.fit"}, DAT_DIR_PROMPT, {"dat"}, false, {true}},
      {6,
       Kind::join,
       {JOIN_HDR_PROMPT, JOIN_DATA_PROMPT},
       {"x.hdr", "x.img"},
       FIT_DIR_PROMPT,
       {"fit"},
       false,
       {true}},
      {7,
       Kind::split,
       {SPLIT_PROMPT},
       {"x.fit"},
       TAB_SPLIT_DIR_PROMPT,
       {"hdr", "hdx", "tab"},
       false,
       {false, true, true}},
      {8,
       Kind::join,
       {PIECE_HDR_PROMPT, PIECE_HDX_PROMPT, PIECE_TAB_PROMPT},
       {"x.hdr", "x.hdx", "x.tab"},
       FIT_DIR_PROMPT,
       {"fit"},
       false,
       {true}},
      {9,
       Kind::split,
       {SPLIT_PROMPT},
       {"x.fit"},
       IMQ_SPLIT_DIR_PROMPT,
       {"hdr", "hdx", "imq"},
       true,
       {false, true, true}},
      {10,
       Kind::join,
       {PIECE_HDR_PROMPT, PIECE_HDX_PROMPT, PIECE_IMQ_PROMPT},
       {"x.hdr", "x.hdx", "x.imq"},
       FIT_DIR_PROMPT,
       {"fit"},
       false,
       {true}},
      {11, Kind::from_text, {TXT_PROMPT}, {"x.txt"}, HDR_DIR_PROMPT, {"hdr"}, false, {false}},
  };
  return all;
}

const Choice& choice(int number) { return choices()[static_cast<size_t>(number - 1)]; }

// ---------------------------------------------------------------------------
// Source contents, with what a header scan of each finds.

struct Content {
  std::string name;
  std::string bytes;
  size_t header = 0;           // bytes of the primary header, to the end of END's block
  bool header_end = false;     // whether it has END (else the scan takes every byte)
  size_t extension = 0;        // the same for the extension header, when a card follows
  bool extension_end = false;  //   the primary header
  bool table = false;          // "TABLE" in the first card after the primary
  bool compress = false;       // "COMPRESS" there
};

std::string cards_of(const std::string& prefix, size_t n) {
  std::string cards;
  for (size_t i = 0; i < n; ++i) cards += card(prefix + std::to_string(i));
  return cards;
}

const std::string PRIMARY =
    header_of({"SIMPLE  =                    T", "BITPIX  =                    8",
               "NAXIS   =                    0", "EXTEND  =                    T", "END"});
const std::string EXTENSION = header_of(
    {"XTENSION= 'BINTABLE'           / TABLE, COMPRESSED", "BITPIX  =                    8",
     "NAXIS   =                    2", "NAXIS1  =                   10",
     "NAXIS2  =                  500", "PCOUNT  =                    0",
     "GCOUNT  =                    1", "TFIELDS =                    1", "END"});
const std::string EXTENSION_DATA = pattern_bytes(5000, 3);

// A primary header, an extension header and 5000 bytes of data that hold
// CR, LF, 0x1A and NUL bytes.
Content standard_fits() {
  return {"standard", PRIMARY + EXTENSION + EXTENSION_DATA, 2880, true, 2880, true, true, true};
}

bool has_end_card(const std::string& bytes) {
  for (size_t at = 0; at + 3 <= bytes.size(); at += 80) {
    std::string three = bytes.substr(at, 3);
    for (char& c : three) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (three == "END") return true;
  }
  return false;
}

std::vector<Content> odd_contents() {
  std::vector<Content> all;
  // Without END there is no header: nothing is made of these by the
  // choices that scan one.
  all.push_back({"empty", ""});
  all.push_back({"one_byte", "S", 1});
  std::string partial = cards_of("COMMENT ", 3) + "COMMENT xx";
  all.push_back({"not_a_multiple_of_80", partial, partial.size()});
  std::string garbage = pattern_bytes(5000, 11);
  if (has_end_card(garbage)) throw std::logic_error("the garbage fixture holds an END card");
  all.push_back({"garbage", garbage, garbage.size()});
  all.push_back({"text", std::string("a plain text file\n") + std::string(200, 'x') + "\n", 219});
  std::string long_header = cards_of("COMMENT card ", 40) + card("END");
  all.push_back({"truncated_in_header", long_header.substr(0, 3000), 3000});
  all.push_back({"eleven_blocks_without_end", cards_of("COMMENT no end ", 396), 31680});
  // A source ending inside END's block: the header is what there is of it.
  all.push_back({"truncated_after_end", long_header.substr(0, 3300), 5760, true});
  all.push_back({"truncated_in_data", PRIMARY + EXTENSION + pattern_bytes(100, 5), 2880, true, 2880,
                 true, true, true});
  // A header of any length is read to its END.
  std::string long_primary = cards_of("HISTORY step ", 1200) + card("END");
  while (long_primary.size() % 2880 != 0) long_primary += card("");
  all.push_back({"long_header", long_primary + EXTENSION + EXTENSION_DATA, long_primary.size(),
                 true, 2880, true, true, true});
  all.push_back({"extension_without_end",
                 PRIMARY + card("XTENSION= 'BINTABLE' / COMPRESSED") + cards_of("COMMENT ", 400),
                 2880, true, 401 * 80, false, true, true});
  all.push_back({"header_only", PRIMARY, 2880, true});
  return all;
}

// What choice 11 makes of a text: read as text (CR LF is LF, 0x1A ends
// it), one card per line of its first 80 characters, blank-padded; the
// blank lines that end the text after its END line are dropped; blank
// cards to the end of the block. Or, for a text that would make no valid
// header, the refusal that names its first fault.
struct FromText {
  std::string cards;
  std::string refusal;  // empty when the cards are made
};

FromText cards_from_text(const std::string& text, const std::string& name) {
  std::string data;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\x1a') break;
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    data += text[i];
  }
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < data.size()) {
    size_t lf = data.find('\n', start);
    size_t end = lf == std::string::npos ? data.size() : lf;
    lines.push_back(data.substr(start, end - start));
    start = end + 1;
  }
  auto line_is = [&](size_t i, const std::string& what) {
    return FromText{"", "Line " + std::to_string(i + 1) + " of " + name + " is " + what + "\n"};
  };
  std::vector<std::string> cards;
  size_t end_line = 0;
  size_t block_end = 0;  // lines through END's block; 0 before END
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].size() > 80 && lines[i].find_first_not_of(' ', 80) != std::string::npos) {
      return line_is(i, "longer than 80 characters");
    }
    cards.push_back(card(lines[i].substr(0, std::min<size_t>(lines[i].size(), 80))));
    if (block_end > 0 && i >= block_end && cards.back() != card("")) {
      return line_is(i, "past the END card's block");
    }
    std::string field = cards.back().substr(0, 8);
    for (char& c : field) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (block_end == 0 && field == "END     ") {
      end_line = i;
      block_end = (i / 36 + 1) * 36;
    }
  }
  if (block_end == 0) return {"", "There is no END line in " + name + "\n"};
  while (cards.size() > end_line + 1 && cards.back() == card("")) cards.pop_back();
  FromText made;
  for (const std::string& c : cards) made.cards += c;
  while (made.cards.size() % 2880 != 0) made.cards += card("");
  return made;
}

// The standard text source of choice 11: the primary header as a .TXT.
std::string standard_text() { return as_txt(PRIMARY); }

// ---------------------------------------------------------------------------
// What a choice makes of its sources when all goes well.

struct Outcome {
  std::string printed;  // after the directory answer's echo
  bool done = true;
  std::vector<std::pair<std::string, std::string>> outputs;  // names (in the directory), bytes
};

std::string derived(std::string name, const std::string& ext) {
  name.resize(name.size() >= 3 ? name.size() - 3 : 0);
  name += ext;
  size_t slash = name.find_last_of(":\\/");
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

// sources: the names typed and the bytes of each; content: what a scan of
// the first finds (for the choices that scan).
Outcome expected_outcome(const Choice& c,
                         const std::vector<std::pair<std::string, std::string>>& sources,
                         const Content& content) {
  Outcome o;
  const std::string& first = sources.front().first;
  const std::string& bytes = sources.front().second;
  auto out = [&](size_t i) { return derived(first, c.extensions[i]); };
  const bool scans = c.kind == Kind::header || c.kind == Kind::text || c.kind == Kind::data ||
                     c.kind == Kind::split;
  if (scans && !content.header_end) {
    o.printed = no_end_card(first);
    o.done = false;
    return o;
  }
  const bool more = content.header < bytes.size();
  switch (c.kind) {
    case Kind::header:
      o.outputs = {{out(0), bytes.substr(0, content.header)}};
      break;
    case Kind::text:
      o.outputs = {{out(0), as_txt(bytes.substr(0, content.header))}};
      break;
    case Kind::data:
      o.printed = COPY_STARTED;
      o.outputs = {{out(0), more ? bytes.substr(content.header) : ""}};
      break;
    case Kind::split: {
      o.outputs = {{out(0), bytes.substr(0, content.header)}};
      const bool marked = c.compressed ? content.compress : content.table;
      o.done = false;
      if (!more || !marked) {
        o.printed = NO_EXTENSION + (c.compressed ? IMQ_NOT_SPLIT : TAB_NOT_SPLIT);
        break;
      }
      // An extension without END is no extension to split off.
      if (!content.extension_end) {
        o.printed = no_end_card(first);
        break;
      }
      const size_t data_start = content.header + content.extension;
      o.outputs.push_back({out(1), bytes.substr(content.header, content.extension)});
      o.outputs.push_back({out(2), data_start < bytes.size() ? bytes.substr(data_start) : ""});
      o.printed = SPLIT_STARTED + (c.compressed ? "End of File Reached.\n" : "");
      o.done = true;
      break;
    }
    case Kind::join: {
      std::string all;
      for (const auto& source : sources) all += source.second;
      o.outputs = {{out(0), all}};
      o.printed = COPIED;
      break;
    }
    case Kind::from_text: {
      const FromText made = cards_from_text(bytes, first);
      if (made.refusal.empty()) {
        o.outputs = {{out(0), made.cards}};
      } else {
        o.printed = made.refusal;
        o.done = false;
      }
      break;
    }
  }
  return o;
}

// The standard sources of a choice: names and bytes in prompt order.
std::vector<std::pair<std::string, std::string>> standard_sources(const Choice& c) {
  switch (c.kind) {
    case Kind::from_text:
      return {{"x.txt", standard_text()}};
    case Kind::join:
      if (c.number == 6) return {{"x.hdr", PRIMARY}, {"x.img", EXTENSION + EXTENSION_DATA}};
      return {{"x.hdr", PRIMARY}, {"x.hdx", EXTENSION}, {c.source_names[2], EXTENSION_DATA}};
    default:
      return {{"x.fit", standard_fits().bytes}};
  }
}

// ---------------------------------------------------------------------------
// Runs and the directory around them.

std::string input_for(const Choice& c, const std::vector<std::string>& names,
                      const std::string* directory) {
  std::string input = std::to_string(c.number) + "\n";
  for (const std::string& name : names) input += name + "\n";
  // A directory answer's first character is a keystroke, the rest a line.
  if (directory) input += directory->empty() ? std::string("\n") : *directory + "\n";
  return input + " 0\n";
}

// The whole transcript of one choice and 0: the prompts of the names given,
// the directory prompt and the echo of its key when reached, what the
// choice printed, and the outcome line.
std::string transcript(const Choice& c, size_t prompts_shown, const std::string* directory,
                       const std::string& printed, bool done) {
  std::string t = MENU_TEXT;
  for (size_t i = 0; i < prompts_shown; ++i) t += c.prompts[i];
  if (directory)
    t += c.dir_prompt + (directory->empty() ? std::string("\r") : directory->substr(0, 1));
  return t + printed + (done ? DONE : NOT_DONE) + MENU_TEXT + FAREWELL;
}

uint64_t checksum(const std::string& bytes) {
  uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (unsigned char b : bytes) h = (h ^ b) * 1099511628211ull;
  return h;
}

// What a directory holds, by path relative to it: the kind, the mode, and
// for a regular file its size and checksum, for a link its target. FIFOs
// are never opened.
struct Entry {
  char type;  // f, d, l, p, o
  unsigned mode;
  size_t size = 0;
  uint64_t sum = 0;
  std::string target;
  bool operator==(const Entry&) const = default;
};
using Tree = std::map<std::string, Entry>;

std::ostream& operator<<(std::ostream& os, const Entry& e) {
  return os << e.type << " mode " << std::oct << e.mode << std::dec << " size " << e.size << " sum "
            << e.sum << (e.target.empty() ? "" : " -> " + e.target);
}

Tree snapshot(const fs::path& root) {
  Tree tree;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string path = it->path().string();
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) continue;
    Entry e{'o', static_cast<unsigned>(st.st_mode & 07777)};
    if (S_ISREG(st.st_mode)) {
      std::string bytes = read_file(path);
      e.type = 'f';
      e.size = bytes.size();
      e.sum = checksum(bytes);
    } else if (S_ISDIR(st.st_mode)) {
      e.type = 'd';
    } else if (S_ISLNK(st.st_mode)) {
      e.type = 'l';
      e.mode = 0;
      e.target = fs::read_symlink(it->path()).string();
    } else if (S_ISFIFO(st.st_mode)) {
      e.type = 'p';
    }
    tree[it->path().lexically_relative(root).string()] = e;
  }
  return tree;
}

Entry file_entry(const std::string& bytes, unsigned mode = 0644) {
  return {'f', mode, bytes.size(), checksum(bytes)};
}

// Compares two trees entry by entry, naming each difference.
void expect_tree(const Tree& actual, const Tree& expected) {
  for (const auto& [path, entry] : expected) {
    auto found = actual.find(path);
    if (found == actual.end()) {
      ADD_FAILURE() << "missing afterwards: " << path;
    } else {
      EXPECT_EQ(found->second, entry) << "changed: " << path;
    }
  }
  for (const auto& [path, entry] : actual) {
    if (!expected.count(path))
      ADD_FAILURE() << "present afterwards but not expected: " << path << " (" << entry << ")";
  }
}

struct Expectation {
  std::string transcript;
  // Files made, by path relative to the directory; bytes.
  std::vector<std::pair<std::string, std::string>> outputs;
  // Files there before that the run may change: path and new entry.
  std::vector<std::pair<std::string, Entry>> changed;
};

// Runs the program in the directory and checks the transcript, the exit,
// and that afterwards the directory holds exactly what it held before plus
// the expected outputs (the mode of each new file as the umask gives it).
void run_and_check(const TempDir& dir, const std::string& input, const Expectation& expected,
                   bool as_nobody = false, std::optional<long> file_size_limit = std::nullopt) {
  const Tree before = snapshot(dir.path());
  RunOptions options;
  options.input = input;
  options.as_nobody = as_nobody;
  options.file_size_limit = file_size_limit;
  options.time_limit_seconds = TIME_LIMIT_SECONDS;
  RunResult run = run_program(options);
  ASSERT_FALSE(run.timed_out) << "the run did not end; output so far:\n" << run.output;
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.output, expected.transcript);
  Tree wanted = before;
  const mode_t mask = ::umask(0);
  ::umask(mask);
  for (const auto& [path, bytes] : expected.outputs) wanted[path] = file_entry(bytes, 0666 & ~mask);
  for (const auto& [path, entry] : expected.changed) wanted[path] = entry;
  expect_tree(snapshot(dir.path()), wanted);
}

void write_sources(const std::vector<std::pair<std::string, std::string>>& sources) {
  for (const auto& [name, bytes] : sources) write_file(name, bytes);
}

std::vector<std::string> names_of(const std::vector<std::pair<std::string, std::string>>& sources) {
  std::vector<std::string> names;
  for (const auto& source : sources) names.push_back(source.first);
  return names;
}

std::string dir_prefix(const std::string& directory) {
  if (directory.empty()) return "";
  char last = directory.back();
  return (last == '/' || last == '\\' || last == ':') ? directory : directory + "/";
}

// The expectation of a run that goes as planned, into `directory`.
Expectation success(const Choice& c,
                    const std::vector<std::pair<std::string, std::string>>& sources,
                    const Content& content, const std::string& directory = "") {
  Outcome o = expected_outcome(c, sources, content);
  Expectation e;
  e.transcript = transcript(c, c.prompts.size(), &directory, o.printed, o.done);
  for (auto& [name, bytes] : o.outputs) e.outputs.push_back({dir_prefix(directory) + name, bytes});
  return e;
}

std::string choice_label(int number) { return "choice" + std::to_string(number); }

// ---------------------------------------------------------------------------
// Odd contents in every source: empty, one byte, not a multiple of 80,
// garbage, text, truncated, long headers with and without END.

struct ContentCase {
  int choice;
  Content content;
};

class OddContent : public ::testing::TestWithParam<ContentCase> {};

TEST_P(OddContent, IsTakenAsItStandsAndSourcesStayUnchanged) {
  TempDir dir;
  const Choice& c = choice(GetParam().choice);
  const Content& content = GetParam().content;
  std::vector<std::pair<std::string, std::string>> sources = standard_sources(c);
  sources.front().second = content.bytes;
  write_sources(sources);
  run_and_check(dir, input_for(c, names_of(sources), &ENTER), success(c, sources, content));
}

std::vector<ContentCase> content_cases() {
  std::vector<ContentCase> cases;
  for (const Choice& c : choices()) {
    for (const Content& content : odd_contents()) cases.push_back({c.number, content});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryChoice, OddContent, ::testing::ValuesIn(content_cases()),
                         [](const auto& info) {
                           return choice_label(info.param.choice) + "_" + info.param.content.name;
                         });

// ---------------------------------------------------------------------------
// Sources that can't be read: refused with "Can't open" and the name at
// once, nothing made, nothing blocks.

struct BadSource {
  const char* label;
  bool as_nobody;
  // Makes the bad source in place of `name`; returns the name to type.
  std::function<std::string(const std::string& name)> make;
};

const std::vector<BadSource>& bad_sources() {
  static const std::vector<BadSource> all = {
      {"missing", false,
       [](const std::string& name) {
         ::unlink(name.c_str());
         return name;
       }},
      {"unreadable_mode_000", true,
       [](const std::string& name) {
         ::chmod(name.c_str(), 0);
         return name;
       }},
      {"dangling_link", false,
       [](const std::string& name) {
         ::unlink(name.c_str());
         fs::create_symlink("nowhere/at/all", name);
         return name;
       }},
      {"directory", false,
       [](const std::string& name) {
         ::unlink(name.c_str());
         fs::create_directory(name);
         return name;
       }},
      {"fifo", false,
       [](const std::string& name) {
         ::unlink(name.c_str());
         if (::mkfifo(name.c_str(), 0666) != 0) throw std::runtime_error("mkfifo");
         return name;
       }},
      {"fifo_as_nobody", true,
       [](const std::string& name) {
         ::unlink(name.c_str());
         if (::mkfifo(name.c_str(), 0666) != 0) throw std::runtime_error("mkfifo");
         return name;
       }},
      {"dev_null", false, [](const std::string&) { return std::string("/dev/null"); }},
      {"dev_zero", false, [](const std::string&) { return std::string("/dev/zero"); }},
  };
  return all;
}

struct BadSourceCase {
  int choice;
  size_t source;  // which source is bad
  size_t kind;    // into bad_sources()
};

class UnreadableSource : public ::testing::TestWithParam<BadSourceCase> {};

TEST_P(UnreadableSource, IsRefusedAtOnceAndNothingIsMade) {
  TempDir dir;
  const Choice& c = choice(GetParam().choice);
  const BadSource& bad = bad_sources()[GetParam().kind];
  if (bad.as_nobody) SKIP_UNLESS_ROOT();
  std::vector<std::pair<std::string, std::string>> sources = standard_sources(c);
  write_sources(sources);
  std::vector<std::string> names = names_of(sources);
  const size_t at = GetParam().source;
  names[at] = bad.make(names[at]);
  names.resize(at + 1);  // the run stops asking after the bad one
  Expectation e;
  e.transcript = transcript(c, at + 1, nullptr, "Can't open " + names[at] + "\n", false);
  run_and_check(dir, input_for(c, names, nullptr), e, bad.as_nobody);
}

std::vector<BadSourceCase> bad_source_cases() {
  std::vector<BadSourceCase> cases;
  for (const Choice& c : choices()) {
    for (size_t kind = 0; kind < bad_sources().size(); ++kind) {
      cases.push_back({c.number, 0, kind});
      if (c.prompts.size() > 1) cases.push_back({c.number, c.prompts.size() - 1, kind});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryChoice, UnreadableSource, ::testing::ValuesIn(bad_source_cases()),
                         [](const auto& info) {
                           return choice_label(info.param.choice) + "_source" +
                                  std::to_string(info.param.source + 1) + "_" +
                                  bad_sources()[info.param.kind].label;
                         });

// ---------------------------------------------------------------------------
// Outputs that can't be made: refused with "Can't open" and the name as the
// choice shows it; what came before stays complete, nothing after is made,
// the thing in the way is unchanged.

struct BadOutput {
  const char* label;
  bool as_nobody;
  bool whole_directory;   // the fault is the directory, so the first output meets it
  std::string directory;  // the answer at the directory prompt
  // Puts the fault in place of the output at `path`.
  std::function<void(const std::string& path)> make;
};

const std::vector<BadOutput>& bad_outputs() {
  static const std::vector<BadOutput> all = {
      {"missing_directory", false, true, "nodir", [](const std::string&) {}},
      {"read_only_directory", true, true, "ro",
       [](const std::string&) {
         fs::create_directory("ro");
         ::chmod("ro", 0555);
       }},
      {"existing_read_only_file", true, false, "",
       [](const std::string& path) {
         write_file(path, "old bytes that stay\n");
         ::chmod(path.c_str(), 0444);
       }},
      {"onto_a_directory", false, false, "",
       [](const std::string& path) { fs::create_directory(path); }},
      // A FIFO or a device is written as a stream; a socket takes no
      // output at all.
      {"onto_a_socket", false, false, "",
       [](const std::string& path) {
         const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         if (fd < 0 || path.size() >= sizeof address.sun_path) throw std::runtime_error("socket");
         path.copy(address.sun_path, path.size());
         if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
           throw std::runtime_error("bind");
         ::close(fd);
       }},
      {"directory_is_a_file", false, true, "afile",
       [](const std::string&) { write_file("afile", "a plain file\n"); }},
  };
  return all;
}

struct BadOutputCase {
  int choice;
  size_t output;
  size_t kind;
};

class UnwritableOutput : public ::testing::TestWithParam<BadOutputCase> {};

TEST_P(UnwritableOutput, IsRefusedAndOnlyCompleteOutputsRemain) {
  TempDir dir;
  const Choice& c = choice(GetParam().choice);
  const BadOutput& bad = bad_outputs()[GetParam().kind];
  if (bad.as_nobody) SKIP_UNLESS_ROOT();
  std::vector<std::pair<std::string, std::string>> sources = standard_sources(c);
  write_sources(sources);
  const size_t at = GetParam().output;
  Outcome good = expected_outcome(c, sources, standard_fits());
  const std::string path = dir_prefix(bad.directory) + good.outputs[at].first;
  bad.make(path);

  Expectation e;
  std::string printed;
  // A split's outputs are put in place together: when one can't be made,
  // none is. Any other choice has one output.
  EXPECT_TRUE(c.kind == Kind::split || at == 0);
  const std::string shown = c.shows_directory[at] ? path : good.outputs[at].first;
  e.transcript =
      transcript(c, c.prompts.size(), &bad.directory, "Can't open " + shown + "\n", false);
  run_and_check(dir, input_for(c, names_of(sources), &bad.directory), e, bad.as_nobody);
}

std::vector<BadOutputCase> bad_output_cases() {
  std::vector<BadOutputCase> cases;
  for (const Choice& c : choices()) {
    for (size_t kind = 0; kind < bad_outputs().size(); ++kind) {
      size_t outputs = bad_outputs()[kind].whole_directory ? 1 : c.extensions.size();
      for (size_t at = 0; at < outputs; ++at) cases.push_back({c.number, at, kind});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryChoice, UnwritableOutput, ::testing::ValuesIn(bad_output_cases()),
                         [](const auto& info) {
                           return choice_label(info.param.choice) + "_" +
                                  choice(info.param.choice).extensions[info.param.output] + "_" +
                                  bad_outputs()[info.param.kind].label;
                         });

// An existing output that is a link to a file is followed: the file it
// names gets the output, and the link stays.
class OutputThroughLink : public ::testing::TestWithParam<BadOutputCase> {};

TEST_P(OutputThroughLink, WritesTheFileItNames) {
  TempDir dir;
  const Choice& c = choice(GetParam().choice);
  std::vector<std::pair<std::string, std::string>> sources = standard_sources(c);
  write_sources(sources);
  const size_t at = GetParam().output;
  Expectation e = success(c, sources, standard_fits());
  write_file("target", "old content of the target, longer than nothing\n");
  fs::create_symlink("target", e.outputs[at].first);
  e.changed.push_back({e.outputs[at].first, Entry{'l', 0, 0, 0, "target"}});
  e.outputs[at].first = "target";
  run_and_check(dir, input_for(c, names_of(sources), &ENTER), e);
}

std::vector<BadOutputCase> link_cases() {
  std::vector<BadOutputCase> cases;
  for (const Choice& c : choices()) {
    for (size_t at = 0; at < c.extensions.size(); ++at) cases.push_back({c.number, at, 0});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryChoice, OutputThroughLink, ::testing::ValuesIn(link_cases()),
                         [](const auto& info) {
                           return choice_label(info.param.choice) + "_" +
                                  choice(info.param.choice).extensions[info.param.output];
                         });

// An existing output that is a dangling link is followed too: the run makes
// the file it names. When the output then fails, that file is removed
// again (it was this run's) and the link stays as it was.
Expectation under_limit(const Choice& c,
                        const std::vector<std::pair<std::string, std::string>>& sources,
                        long limit);

struct DanglingCase {
  int choice;
  size_t output;
  std::optional<long> limit;  // one under which that very output fails
};

class OutputThroughDanglingLink : public ::testing::TestWithParam<DanglingCase> {};

TEST_P(OutputThroughDanglingLink, MakesTheFileItNamesOrNothing) {
  TempDir dir;
  const Choice& c = choice(GetParam().choice);
  std::vector<std::pair<std::string, std::string>> sources = standard_sources(c);
  write_sources(sources);
  const size_t at = GetParam().output;
  Expectation e = GetParam().limit ? under_limit(c, sources, *GetParam().limit)
                                   : success(c, sources, standard_fits());
  const std::string link = derived(sources.front().first, c.extensions[at]);
  fs::create_symlink("made_through_link", link);
  e.changed.push_back({link, Entry{'l', 0, 0, 0, "made_through_link"}});
  for (auto& output : e.outputs) {
    if (output.first == link) output.first = "made_through_link";
  }
  run_and_check(dir, input_for(c, names_of(sources), &ENTER), e, false, GetParam().limit);
}

std::vector<DanglingCase> dangling_cases() {
  std::vector<DanglingCase> cases;
  for (const Choice& c : choices()) {
    for (size_t at = 0; at < c.extensions.size(); ++at)
      cases.push_back({c.number, at, std::nullopt});
    cases.push_back({c.number, 0, 0});
    // A join's output fails in the copy, after the batch file is written.
    if (c.kind == Kind::join) cases.push_back({c.number, 0, 1000});
    if (c.kind == Kind::split) cases.push_back({c.number, 2, 2880});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryChoice, OutputThroughDanglingLink,
                         ::testing::ValuesIn(dangling_cases()), [](const auto& info) {
                           return choice_label(info.param.choice) + "_" +
                                  choice(info.param.choice).extensions[info.param.output] +
                                  (info.param.limit
                                       ? "_failing_at_" + std::to_string(*info.param.limit)
                                       : std::string("_complete"));
                         });

// ---------------------------------------------------------------------------
// A file-size limit (RLIMIT_FSIZE, SIGXFSZ ignored): the first output beyond
// it gives "Can't write" and is removed, and nothing after it is made; the
// outputs before it are made whole, but for a split's, which are made
// together or not at all. The copy batch file of the joins
// is written under the limit too.

struct LimitCase {
  int choice;
  long limit;
  const char* label;
};

// What a run of a choice on its standard sources gives under the limit.
Expectation under_limit(const Choice& c,
                        const std::vector<std::pair<std::string, std::string>>& sources,
                        long limit) {
  Outcome good = expected_outcome(c, sources, standard_fits());
  Expectation e;
  std::string printed;
  bool done = true;
  if (c.kind == Kind::join) {
    std::string batch = "copy ";
    for (size_t i = 0; i < sources.size(); ++i) batch += (i ? "+" : "") + sources[i].first;
    batch += "/b " + good.outputs[0].first;
    if (static_cast<long>(batch.size()) > limit) {
      printed = "Can't write copycmnd.bat\n";
      done = false;
    } else if (static_cast<long>(good.outputs[0].second.size()) > limit) {
      printed = "Can't write " + good.outputs[0].first + "\n";
      done = false;
    } else {
      printed = good.printed;
      e.outputs = good.outputs;
    }
  } else {
    for (size_t i = 0; i < good.outputs.size() && done; ++i) {
      if (static_cast<long>(good.outputs[i].second.size()) <= limit) {
        e.outputs.push_back(good.outputs[i]);
        continue;
      }
      done = false;
      // The data are written after the progress lines.
      const bool data_output = c.kind == Kind::data || (c.kind == Kind::split && i == 2);
      printed = (data_output ? good.printed.substr(0, COPY_STARTED.size()) : std::string()) +
                "Can't write " + good.outputs[i].first + "\n";
    }
    if (done) printed = good.printed;
    // A split's outputs take their names together: one that fails leaves
    // none made.
    if (!done && c.kind == Kind::split) e.outputs.clear();
  }
  e.transcript = transcript(c, c.prompts.size(), &ENTER, printed, done);
  return e;
}

class FileSizeLimit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(FileSizeLimit, OutputIsCompleteOrAbsent) {
  TempDir dir;
  const Choice& c = choice(GetParam().choice);
  std::vector<std::pair<std::string, std::string>> sources = standard_sources(c);
  write_sources(sources);
  run_and_check(dir, input_for(c, names_of(sources), &ENTER),
                under_limit(c, sources, GetParam().limit), false, GetParam().limit);
}

std::vector<LimitCase> limit_cases() {
  // The standard outputs: headers of 2880 bytes, a .TXT of 2916, extension
  // data of 5000, a data file of 7880, a joined file of 10760.
  const std::vector<std::pair<long, const char*>> limits = {
      {0, "before_the_first_byte"},
      {1000, "inside_a_header"},
      {2880, "at_the_block_edge"},
      {2881, "one_past_the_block_edge"},
      {4000, "inside_the_data"},
      {5000, "at_the_end_of_the_extension_data"},
      {7879, "one_short_of_the_data_file"},
      {7880, "at_the_end_of_the_data_file"},
      {10759, "one_short_of_the_joined_file"},
      {10760, "at_the_end_of_the_joined_file"},
  };
  std::vector<LimitCase> cases;
  for (const Choice& c : choices()) {
    for (const auto& [limit, label] : limits) cases.push_back({c.number, limit, label});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryChoice, FileSizeLimit, ::testing::ValuesIn(limit_cases()),
                         [](const auto& info) {
                           return choice_label(info.param.choice) + "_" + info.param.label;
                         });

// ---------------------------------------------------------------------------
// A failure leaves every output that existed as it was: outputs are made
// beside their names and put in place only when complete. Each choice meets
// a failure before its copy (a full device at the first byte, a source
// whose reads fail at the scan, for a join a current directory where its
// batch file can't be made) and during it (a full device inside the data, a
// piece whose reads fail). A split's outputs already complete when a later
// one fails replace nothing: all of them are as they were.

enum class Failure { device_full_at_once, device_full_inside, reads_fail, batch_file_cant_be_made };

struct SurvivalCase {
  int choice;
  Failure failure;
  long limit = 0;
};

const char* failure_label(Failure f) {
  switch (f) {
    case Failure::device_full_at_once:
      return "device_full_at_the_first_byte";
    case Failure::device_full_inside:
      return "device_full_inside_the_outputs";
    case Failure::reads_fail:
      return "reads_of_a_source_fail";
    case Failure::batch_file_cant_be_made:
      return "batch_file_cant_be_made";
  }
  return "?";
}

constexpr unsigned EXISTING_MODE = 0640;

class ExistingOutputs : public ::testing::TestWithParam<SurvivalCase> {};

TEST_P(ExistingOutputs, SurviveAFailure) {
  const Failure failure = GetParam().failure;
  if (failure == Failure::batch_file_cant_be_made) SKIP_UNLESS_ROOT();
  TempDir dir;
  const Choice& c = choice(GetParam().choice);
  std::vector<std::pair<std::string, std::string>> sources = standard_sources(c);
  std::string directory;
  std::optional<long> limit;
  bool as_nobody = false;
  Expectation e;
  if (failure == Failure::reads_fail) {
    // A source that opens but can't be read: a join's last piece, else the
    // source of the scan.
    const size_t at = c.kind == Kind::join ? sources.size() - 1 : 0;
    sources[at].first = "/proc/self/mem";
  }
  const std::string& first = sources.front().first;
  std::vector<std::string> outputs;
  for (const std::string& ext : c.extensions) outputs.push_back(derived(first, ext));
  for (const auto& source : sources) {
    if (!source.first.starts_with("/proc/")) write_file(source.first, source.second);
  }
  if (failure == Failure::batch_file_cant_be_made) {
    directory = "out/";
    fs::create_directory("out");
    ASSERT_EQ(::chmod("out", 0777), 0);
  }
  for (const std::string& output : outputs) {
    const std::string path = directory + output;
    write_file(path, "an earlier run's " + path + "\n");
    ASSERT_EQ(
        ::chmod(path.c_str(), failure == Failure::batch_file_cant_be_made ? 0666 : EXISTING_MODE),
        0);
  }
  switch (failure) {
    case Failure::device_full_at_once:
    case Failure::device_full_inside: {
      limit = GetParam().limit;
      Expectation under = under_limit(c, sources, *limit);
      e.transcript = under.transcript;
      for (const auto& [path, bytes] : under.outputs)
        e.changed.push_back({path, file_entry(bytes, EXISTING_MODE)});
      break;
    }
    case Failure::reads_fail: {
      const std::string said =
          c.kind == Kind::join ? "Can't open /proc/self/mem\n" : "Can't read /proc/self/mem\n";
      e.transcript = transcript(c, c.prompts.size(), &directory, said, false);
      break;
    }
    case Failure::batch_file_cant_be_made:
      as_nobody = true;
      ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
      e.transcript =
          transcript(c, c.prompts.size(), &directory, "Can't open copycmnd.bat\n", false);
      break;
  }
  ASSERT_NE(e.transcript.find(NOT_DONE), std::string::npos) << "each case is a failure";
  run_and_check(dir, input_for(c, names_of(sources), &directory), e, as_nobody, limit);
}

std::vector<SurvivalCase> survival_cases() {
  std::vector<SurvivalCase> cases;
  for (const Choice& c : choices()) {
    cases.push_back({c.number, Failure::device_full_at_once, 0});
    // Inside the first output; for the choices with data, inside the data
    // too (past the headers of a split, which are then complete).
    cases.push_back({c.number, Failure::device_full_inside, 1000});
    if (c.kind == Kind::data || c.kind == Kind::split || c.kind == Kind::join) {
      cases.push_back({c.number, Failure::device_full_inside, 4000});
    }
    cases.push_back({c.number, Failure::reads_fail});
    if (c.kind == Kind::join) cases.push_back({c.number, Failure::batch_file_cant_be_made});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryChoice, ExistingOutputs, ::testing::ValuesIn(survival_cases()),
                         [](const auto& info) {
                           std::string label = choice_label(info.param.choice) + "_" +
                                               failure_label(info.param.failure);
                           if (info.param.failure == Failure::device_full_inside)
                             label += "_at_" + std::to_string(info.param.limit);
                           return label;
                         });

// ---------------------------------------------------------------------------
// Names of every length and with every byte a word can hold; shell
// metacharacters in names and directory answers, which no shell ever sees.

struct NameCase {
  const char* label;
  std::string name;            // the first source's name as typed
  bool add_extension = false;  // followed by the standard source's extension
  std::string directory;       // the directory answer
  bool make_directory = false;
};

std::string bytes_between(int from, int to) {
  std::string s;
  for (int b = from; b <= to; ++b) s += static_cast<char>(b);
  return s;
}

const std::vector<NameCase>& name_cases() {
  static const std::vector<NameCase> all = {
      {"one_character", "a"},
      {"two_characters", "ab"},
      {"three_characters", "abc"},
      {"seventy_nine_characters", std::string(79, 'n')},
      {"eighty_characters", std::string(80, 'n')},
      {"two_hundred_fifty_five_characters", std::string(255, 'n')},
      {"control_bytes", bytes_between(0x01, 0x08) + bytes_between(0x0E, 0x1F) + "\x7f", true},
      {"high_bytes_first_half", bytes_between(0x80, 0xBF), true},
      {"high_bytes_second_half", bytes_between(0xC0, 0xFF), true},
      {"command_substitution", "$(touch${IFS}pwned)", true},
      {"backquotes", "`touch${IFS}pwned`", true},
      {"semicolons", ";touch${IFS}pwned;", true},
      {"pipe_ampersand_redirection", "a|touch${IFS}pwned&b>pwned", true},
      {"directory_with_command_substitution", "x", true, "$(touch${IFS}pwned)", true},
      {"directory_with_backquotes_and_semicolon", "x", true, "`touch${IFS}pwned`;a|b&c>pwned",
       true},
      {"directory_with_control_and_high_bytes", "x", true,
       "d" + bytes_between(0x01, 0x08) + bytes_between(0x80, 0x90), true},
  };
  return all;
}

struct NameRun {
  int choice;
  size_t name;
};

class OddNames : public ::testing::TestWithParam<NameRun> {};

TEST_P(OddNames, AreTakenAsTypedAndStartNoShell) {
  TempDir dir;
  const Choice& c = choice(GetParam().choice);
  const NameCase& n = name_cases()[GetParam().name];
  std::vector<std::pair<std::string, std::string>> sources = standard_sources(c);
  const std::string& standard = sources.front().first;
  sources.front().first = n.name + (n.add_extension ? standard.substr(standard.find('.')) : "");
  write_sources(sources);
  if (n.make_directory) fs::create_directory(n.directory);
  // The whole tree is compared afterwards: a file "pwned" would show.
  run_and_check(dir, input_for(c, names_of(sources), &n.directory),
                success(c, sources, standard_fits(), n.directory));
}

std::vector<NameRun> name_runs() {
  std::vector<NameRun> runs;
  for (const Choice& c : choices()) {
    for (size_t i = 0; i < name_cases().size(); ++i) runs.push_back({c.number, i});
  }
  return runs;
}

INSTANTIATE_TEST_SUITE_P(EveryChoice, OddNames, ::testing::ValuesIn(name_runs()),
                         [](const auto& info) {
                           return choice_label(info.param.choice) + "_" +
                                  name_cases()[info.param.name].label;
                         });

// Names too long for the host: refused with the whole name in the message.
struct TooLongCase {
  int choice;
  bool in_directory;  // the directory answer is too long, not the name
  size_t length;
};

class TooLongNames : public ::testing::TestWithParam<TooLongCase> {};

TEST_P(TooLongNames, AreRefusedWithTheWholeName) {
  TempDir dir;
  const Choice& c = choice(GetParam().choice);
  std::vector<std::pair<std::string, std::string>> sources = standard_sources(c);
  write_sources(sources);
  std::vector<std::string> names = names_of(sources);
  Expectation e;
  if (GetParam().in_directory) {
    const std::string directory(GetParam().length, 'd');
    Outcome good = expected_outcome(c, sources, standard_fits());
    const std::string path = directory + "/" + good.outputs[0].first;
    const std::string shown = c.shows_directory[0] ? path : good.outputs[0].first;
    e.transcript = transcript(c, c.prompts.size(), &directory, "Can't open " + shown + "\n", false);
    run_and_check(dir, input_for(c, names, &directory), e);
  } else {
    names = {std::string(GetParam().length, 'n') + ".fit"};
    e.transcript = transcript(c, 1, nullptr, "Can't open " + names[0] + "\n", false);
    run_and_check(dir, input_for(c, names, nullptr), e);
  }
}

std::vector<TooLongCase> too_long_cases() {
  std::vector<TooLongCase> cases;
  for (const Choice& c : choices()) {
    for (size_t length : {252u, 4096u, 10000u}) {
      cases.push_back({c.number, false, length});
      cases.push_back({c.number, true, length});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryChoice, TooLongNames, ::testing::ValuesIn(too_long_cases()),
                         [](const auto& info) {
                           return choice_label(info.param.choice) +
                                  (info.param.in_directory ? "_directory_" : "_name_") +
                                  std::to_string(info.param.length);
                         });

// ---------------------------------------------------------------------------
// The end of input at every prompt ends the run: a name read there is the
// empty name, a keystroke is Enter, the key wait returns, and the menu ends
// as after 0.

struct EndCase {
  int choice;
  size_t answers;  // names answered before the input ends
  bool mid_line;   // the input ends inside the last answer, with no LF
};

class InputEnds : public ::testing::TestWithParam<EndCase> {};

TEST_P(InputEnds, AtAnyPromptTheRunEnds) {
  TempDir dir;
  const Choice& c = choice(GetParam().choice);
  std::vector<std::pair<std::string, std::string>> sources = standard_sources(c);
  write_sources(sources);
  const size_t answers = GetParam().answers;
  std::string input = std::to_string(c.number) + (GetParam().mid_line && answers == 0 ? "" : "\n");
  for (size_t i = 0; i < answers && i < sources.size(); ++i) {
    input += sources[i].first;
    if (!(GetParam().mid_line && i + 1 == answers)) input += "\n";
  }
  Expectation e;
  std::string t = MENU_TEXT;
  if (answers < sources.size()) {
    // The name read at the end of input is the empty name.
    for (size_t i = 0; i <= answers; ++i) t += c.prompts[i];
    t += "Can't open \n" + NOT_DONE;
  } else {
    // Past the names, the directory key is Enter and all goes well.
    e = success(c, sources, standard_fits());
    t = e.transcript.substr(
        0, e.transcript.size() - std::string(MENU_TEXT).size() - std::string(FAREWELL).size());
  }
  e.transcript = t + MENU_TEXT + FAREWELL;
  run_and_check(dir, input, e);
}

std::vector<EndCase> end_cases() {
  std::vector<EndCase> cases;
  for (const Choice& c : choices()) {
    for (size_t answers = 0; answers <= c.prompts.size(); ++answers) {
      cases.push_back({c.number, answers, false});
      cases.push_back({c.number, answers, true});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryChoice, InputEnds, ::testing::ValuesIn(end_cases()),
                         [](const auto& info) {
                           return choice_label(info.param.choice) + "_after_" +
                                  std::to_string(info.param.answers) + "_answers" +
                                  (info.param.mid_line ? "_inside_the_line" : "");
                         });

}  // namespace
