#include "console/windows_console.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "console/batch_turn.h"
#include "console/diagnostic.h"
#include "console/front_end.h"
#include "files/host_files.h"
#include "files/output_name.h"
#include "files/output_target.h"
#include "files/unfinished_outputs.h"
#include "files/windows_unicode.h"

namespace {

// The interpreter's command tail holds 125 characters: a blank, "/c", a
// blank and the line.
constexpr size_t MAX_LINE = 121;

bool is_file(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(widen(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::optional<std::string> environment(const wchar_t* name) {
  DWORD size = ::GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return std::nullopt;
  std::wstring value(size, L'\0');
  size = ::GetEnvironmentVariableW(name, value.data(), size);
  value.resize(size);
  return narrow(value);
}

// What a name ends with after its last '\', '/' or ':'.
std::string_view last_component(std::string_view path) {
  const size_t at = path.find_last_of("\\/:");
  return at == std::string_view::npos ? path : path.substr(at + 1);
}

struct Found {
  std::optional<std::string> path;
  std::string looked_for;  // for the message when nothing could be started
};

// COMSPEC, with ".com" and then ".exe" tried when its last component has
// no '.'; else command.com from the current directory, else from the first
// PATH entry that holds it. When nothing is found, what COMSPEC named is
// what was looked for; command.com only when COMSPEC is not set.
Found find_interpreter() {
  Found found;
  std::optional<std::string> comspec = environment(L"COMSPEC");
  if (comspec && !comspec->empty()) {
    if (last_component(*comspec).find('.') == std::string_view::npos) {
      for (const char* extension : {".com", ".exe"}) {
        if (is_file(*comspec + extension)) {
          found.path = *comspec + extension;
          return found;
        }
      }
    } else if (is_file(*comspec)) {
      found.path = *comspec;
      return found;
    }
  }
  found.looked_for = comspec && !comspec->empty() ? *comspec : "command.com";
  if (is_file("command.com")) {
    found.path = "command.com";
    return found;
  }
  const std::string path = environment(L"PATH").value_or("");
  for (size_t start = 0; start <= path.size();) {
    size_t end = path.find(';', start);
    if (end == std::string::npos) end = path.size();
    std::string entry = path.substr(start, end - start);
    if (!entry.empty()) {
      if (entry.back() != '\\' && entry.back() != '/') entry.push_back('\\');
      entry += "command.com";
      if (is_file(entry)) {
        found.path = entry;
        return found;
      }
    }
    start = end + 1;
  }
  return found;
}

// The interpreter running now, if any.
PVOID volatile g_interpreter = nullptr;

// An inheritable copy of one of this process's standard handles, for the
// interpreter; none when there is none.
HANDLE inheritable(HANDLE h) {
  HANDLE copy = nullptr;
  if (h == nullptr || h == INVALID_HANDLE_VALUE ||
      !::DuplicateHandle(::GetCurrentProcess(), h, ::GetCurrentProcess(), &copy, 0, TRUE,
                         DUPLICATE_SAME_ACCESS)) {
    return nullptr;
  }
  return copy;
}

// Starts the interpreter with "/c" and the line on this process's console
// and waits until it ends. False, with what was looked for, when no
// interpreter could be started.
bool start_and_wait(std::string_view line, std::string& looked_for, bool output_to_error) {
  const Found found = find_interpreter();
  looked_for = found.looked_for;
  if (!found.path) return false;
  looked_for = *found.path;
  std::wstring command_line = L"\"" + widen(*found.path) + L"\" /c " + widen(line);

  // The interpreter writes where this program writes. It gets the console
  // as its input, but never the program's piped input, which holds the
  // answers still to be read.
  HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode;
  HANDLE child_input = nullptr;
  if (::GetConsoleMode(input, &mode)) {
    child_input = inheritable(input);
  } else {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    child_input = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                OPEN_EXISTING, 0, nullptr);
    if (child_input == INVALID_HANDLE_VALUE) child_input = nullptr;
  }
  HANDLE child_output =
      inheritable(::GetStdHandle(output_to_error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE));
  HANDLE child_error = inheritable(::GetStdHandle(STD_ERROR_HANDLE));

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = child_input;
  startup.hStdOutput = child_output;
  startup.hStdError = child_error;
  PROCESS_INFORMATION process{};
  const BOOL started = ::CreateProcessW(widen(*found.path).c_str(), command_line.data(), nullptr,
                                        nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
  for (HANDLE h : {child_input, child_output, child_error}) {
    if (h) ::CloseHandle(h);
  }
  if (!started) return false;
  ::CloseHandle(process.hThread);
  // The handle stays where the console's Ctrl-C handler finds it, so that
  // an interrupted run ends the interpreter before it removes what the
  // interpreter was writing.
  ::InterlockedExchangePointer(&g_interpreter, process.hProcess);
  ::WaitForSingleObject(process.hProcess, INFINITE);
  if (::InterlockedExchangePointer(&g_interpreter, nullptr)) ::CloseHandle(process.hProcess);
  return true;
}

// A name as the batch line carries it once read back: '\\' for '/'.
std::string batch_form(std::string name) {
  for (char& c : name) {
    if (c == '/') c = '\\';
  }
  return name;
}

// The size of the file at a name; -1 when it can't be opened.
int64_t size_of(const std::string& path) {
  OpenedFile file;
  if (!host_open(path, FileAccess::read, FileCreation::must_exist, file)) return -1;
  const int64_t size = host_size(file.handle);
  host_close(file.handle);
  return size;
}

constexpr std::string_view NO_WINDOWS_NAME = "No Windows file name holds < > | \" * ?";
constexpr std::string_view NOT_IN_CODE_PAGE =
    "The batch file's code page holds no such name exactly";

// The code page the interpreter reads the batch file in.
UINT batch_code_page() { return console_input_code_page(); }

// Why a name can't be written in the batch file; empty when it can.
std::string_view why_not_written(const std::string& name) {
  if (name.empty() || name.find_first_of("<>|\"*?") != std::string::npos) return NO_WINDOWS_NAME;
  // A name the code page holds only as a nearest fit, or not at all, would
  // be read back as another name: another file copied, or written.
  std::string bytes;
  if (!to_code_page_exactly(name, batch_code_page(), bytes)) return NOT_IN_CODE_PAGE;
  return {};
}

// How one name is written in the batch file (still as UTF-8); false when it
// can't be.
bool write_batch_name(const std::string& name, std::string& line) {
  if (!why_not_written(name).empty()) return false;
  const bool quoted = name.find_first_of(" \t&^,;=()+") != std::string::npos;
  if (quoted) line.push_back('"');
  for (char c : name) {
    // The interpreter's copy reads a '/' as the start of a switch: the
    // same directory is written with this host's own '\'.
    line.push_back(c == '/' ? '\\' : c);
    if (c == '%') line.push_back('%');
  }
  if (quoted) line.push_back('"');
  return true;
}

}  // namespace

void end_interpreter() {
  HANDLE process = ::InterlockedExchangePointer(&g_interpreter, nullptr);
  if (!process) return;
  // Within the few seconds the system gives a handler at a console's
  // closing: the interpreter's files are closed once it has gone.
  ::TerminateProcess(process, 1);
  ::WaitForSingleObject(process, 2000);
  ::CloseHandle(process);
}

namespace {

constexpr std::string_view TOO_LONG_FOR_A_LINE =
    "A line of the batch file holds at most 8000 characters";

// One name as written in the batch file, in its code page; false when it
// can't be written there.
bool batch_bytes(const std::string& name, std::string& bytes) {
  std::string written;
  return write_batch_name(name, written) && to_code_page_exactly(written, batch_code_page(), bytes);
}

}  // namespace

std::optional<std::string> WindowsInterpreter::copy_command(const std::vector<std::string>& sources,
                                                            const std::string& destination,
                                                            SourceReading reading,
                                                            std::string& refused) const {
  too_long_.clear();
  // The interpreter writes the copy into a hidden file beside the output,
  // which the program puts in place once the copy is checked, as it does
  // every output: the output's name never holds a partial copy.
  // Only the hidden file's name, in the output's directory, goes into the
  // line: the output's own name needs no code page, only to be a name.
  const std::string hidden = hidden_file_name(directory_of(host_path(destination)));
  std::string to_hidden;
  if (why_not_written(destination) == NO_WINDOWS_NAME || !batch_bytes(hidden, to_hidden)) {
    refused = destination;
    return std::nullopt;
  }
  const bool binary = reading == SourceReading::binary;
  // The hidden file's name, twice in a line that appends (once in the
  // menu's one line), leaves room for a piece's name.
  const size_t taken = binary ? std::string_view("copy /b + ").size() + 2 * to_hidden.size()
                              : std::string_view("copy /b ").size() + to_hidden.size();
  if (taken >= MAX_BATCH_LINE) {
    refused = destination;
    too_long_ = destination;
    return std::nullopt;
  }
  to_hidden.insert(0, binary ? " " : "/b ");
  // A line of the batch file that the interpreter would cut would have its
  // rest carried out as a command of its own: a copy without a destination
  // writes onto the first piece, and the rest of a name could be any
  // command. The names go into as many lines as they need.
  std::string batch;
  std::string line = binary ? "copy /b " : "copy ";
  bool line_has_sources = false;
  std::string name;
  for (const std::string& source : sources) {
    if (!batch_bytes(source, name)) {
      refused = source;
      return std::nullopt;
    }
    const size_t plus = line_has_sources ? 1 : 0;
    if (line.size() + plus + name.size() + to_hidden.size() > MAX_BATCH_LINE) {
      // The menu's form is one line; and a name that does not fit in the
      // first line on its own fits in none.
      if (!binary || !line_has_sources) {
        refused = source;
        too_long_ = source;
        return std::nullopt;
      }
      batch += line + to_hidden + "\r\n";
      // The next line appends to what the lines before made.
      line = "copy /b " + to_hidden.substr(1) + "+";
      line_has_sources = false;
      if (line.size() + name.size() + to_hidden.size() > MAX_BATCH_LINE) {
        refused = source;
        too_long_ = source;
        return std::nullopt;
      }
    } else if (line_has_sources) {
      line += '+';
    }
    line += name;
    line_has_sources = true;
  }
  batch += line + to_hidden;
  pending_output_ = destination;
  pending_hidden_ = hidden;
  return batch;
}

std::string_view WindowsInterpreter::why_refused(const std::string& name) const {
  if (!too_long_.empty() && name == too_long_) return TOO_LONG_FOR_A_LINE;
  return why_not_written(name);
}

namespace {

// One copy line as the interpreter reads it, and whether it reads every
// source as binary ("copy /b A+B DEST") or the menu's way ("copy A+B/b
// DEST").
struct BatchCopyLine {
  CopyLine copy;
  bool binary = false;
};

std::optional<BatchCopyLine> parse_one_line(std::string_view content) {
  constexpr std::string_view verb = "copy ";
  constexpr std::string_view binary_switch = "/b ";
  if (content.find_first_of(std::string_view("\n\r\0", 3)) != std::string_view::npos ||
      !content.starts_with(verb)) {
    return std::nullopt;
  }
  content.remove_prefix(verb.size());
  BatchCopyLine parsed;
  parsed.binary = content.starts_with(binary_switch);
  if (parsed.binary) content.remove_prefix(binary_switch.size());
  CopyLine& line = parsed.copy;
  std::string name;
  bool quoted = false;
  bool in_destination = false;
  for (size_t i = 0; i < content.size(); ++i) {
    const char c = content[i];
    if (c == '%') {
      // A batch file reads "%%" as one '%'; the program writes no other '%'.
      if (i + 1 >= content.size() || content[i + 1] != '%') return std::nullopt;
      name.push_back('%');
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (quoted) {
      name.push_back(c);
    } else if (in_destination) {
      // After "/b " the rest is the destination; after the binary form's
      // sources a blank would begin another argument.
      if (parsed.binary && c == ' ') return std::nullopt;
      name.push_back(c);
    } else if (c == '+') {
      if (name.empty()) return std::nullopt;
      line.sources.push_back(std::move(name));
      name.clear();
    } else if (parsed.binary ? c == ' ' : content.substr(i).starts_with(binary_switch)) {
      if (name.empty()) return std::nullopt;
      line.sources.push_back(std::move(name));
      name.clear();
      in_destination = true;
      if (!parsed.binary) i += binary_switch.size() - 1;
    } else {
      name.push_back(c);
    }
  }
  if (quoted || !in_destination || name.empty()) return std::nullopt;
  line.destination = std::move(name);
  return parsed;
}

}  // namespace

std::optional<CopyLine> parse_batch_copy_line(std::string_view content) {
  std::optional<CopyLine> whole;
  for (;;) {
    const size_t end = content.find("\r\n");
    std::optional<BatchCopyLine> line = parse_one_line(content.substr(0, end));
    if (!line) return std::nullopt;
    if (!whole) {
      whole = std::move(line->copy);
    } else {
      std::vector<std::string>& more = line->copy.sources;
      if (!line->binary || line->copy.destination != whole->destination || more.size() < 2 ||
          more.front() != whole->destination) {
        return std::nullopt;
      }
      whole->sources.insert(whole->sources.end(), more.begin() + 1, more.end());
    }
    if (end == std::string_view::npos) return whole;
    content.remove_prefix(end + 2);
  }
}

bool WindowsInterpreter::run_command(std::string_view line) {
  if (line.size() > MAX_LINE) return false;
  if (line == COPY_BATCH_FILE) return run_copy_batch_file(nullptr);
  std::string looked_for;
  if (start_and_wait(line, looked_for, front_.interpreter_output_to_error())) return true;
  // No interpreter ran the batch file's own "del": the program removes it.
  if (line == std::string("del ") + COPY_BATCH_FILE) ::DeleteFileA(COPY_BATCH_FILE);
  return false;
}

bool WindowsInterpreter::run_batch_file(BatchFile& batch) {
  const bool copied = run_copy_batch_file(&batch);
  // This run held the file so that no one could delete it, the
  // interpreter's "del" included.
  batch.hand_over();
  run_command(std::string("del ") + COPY_BATCH_FILE);
  return copied;
}

void WindowsInterpreter::say_failed(std::string_view what, std::string_view name,
                                    const Reason& reason) {
  const std::string message = std::string(what).append(name);
  front_.failed({.message = message, .reason = reason});
}

bool WindowsInterpreter::run_copy_batch_file(const BatchFile* own) {
  std::string content;
  {
    OpenedFile batch;
    if (host_open(COPY_BATCH_FILE, FileAccess::read, FileCreation::must_exist, batch)) {
      char buffer[512];
      int64_t n;
      while ((n = host_read(batch.handle, buffer, sizeof buffer)) > 0) content.append(buffer, n);
      host_close(batch.handle);
    }
  }
  // The line carried out is the one this run wrote, or none; its copy makes
  // the hidden file this run named in it. The run's turn over the batch
  // file lasts until the interpreter has ended and deleted it, since the
  // interpreter reads the file as it goes.
  std::optional<CopyLine> copy;
  if (own && content == own->line()) {
    copy = parse_batch_copy_line(from_code_page(content, batch_code_page()));
  }
  if (!copy || pending_hidden_.empty() || copy->destination != batch_form(pending_hidden_)) {
    say_failed("Can't open ", COPY_BATCH_FILE, Reason::none());
    return false;
  }
  const std::string hidden = pending_hidden_;
  const std::string output = pending_output_;
  pending_hidden_.clear();
  // What the copy must come to: the interpreter's copy reads the sources
  // before "/b" in its text mode, which ends a file at its first 0x1A, and
  // it reports that copy as done.
  int64_t expected = 0;
  for (const std::string& source : copy->sources) {
    const int64_t size = size_of(host_path(source));
    if (size < 0) {
      say_failed("Can't open ", source, Reason::from_errno());
      return false;
    }
    expected += size;
  }
  // The hidden file is made here, and known to the Ctrl-C clean-up by its
  // identity. It is not held open while the interpreter runs: its copy
  // opens its destination unshared.
  // What killed runs left in the output's directory goes first, as before
  // any output is made there. This run's turn keeps the sweeps of other
  // joins from this directory off the file it makes, which no handle holds
  // while the interpreter copies.
  remove_abandoned_hidden_files(directory_of(hidden));
  OpenedFile made;
  if (!host_open(hidden, FileAccess::read, FileCreation::must_be_new, made)) {
    say_failed("Can't write ", output, Reason::from_errno());
    return false;
  }
  host_close(made.handle);
  const int tracked = track_unfinished_output(hidden, NO_FILE, made.identity);
  std::string looked_for;
  const bool started =
      start_and_wait(COPY_BATCH_FILE, looked_for, front_.interpreter_output_to_error());
  const bool whole = started && size_of(hidden) == expected;
  FileIdentity now;
  // Put in place only when the file at the hidden name is still the one
  // made here, whole.
  const bool same = host_identity(hidden, now) && now == made.identity;
  const bool placed =
      whole && same && host_rename(hidden, host_path(output), front_.replaces_outputs());
  const Reason why = Reason::from_errno();
  untrack_unfinished_output(tracked);
  if (placed) return true;
  if (same) ::DeleteFileW(widen(hidden).c_str());
  if (!started) {
    say_failed("Can't open ", looked_for, Reason{0, "No command interpreter could be started"});
  } else if (!whole || !same) {
    say_failed("Can't write ", output, Reason{0, "The copy does not hold the pieces' bytes"});
  } else {
    say_failed("Can't write ", output, why);
  }
  return false;
}
