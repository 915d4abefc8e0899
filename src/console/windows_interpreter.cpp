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
#include "files/unfinished_outputs.h"

namespace {

// The interpreter's command tail holds 125 characters: a blank, "/c", a
// blank and the line.
constexpr size_t MAX_LINE = 121;

bool is_file(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::optional<std::string> environment(const char* name) {
  DWORD size = ::GetEnvironmentVariableA(name, nullptr, 0);
  if (size == 0) return std::nullopt;
  std::string value(size, '\0');
  size = ::GetEnvironmentVariableA(name, value.data(), size);
  value.resize(size);
  return value;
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
// PATH entry that holds it.
Found find_interpreter() {
  Found found;
  std::optional<std::string> comspec = environment("COMSPEC");
  if (comspec && !comspec->empty()) {
    found.looked_for = *comspec;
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
  found.looked_for = "command.com";
  if (is_file("command.com")) {
    found.path = "command.com";
    return found;
  }
  const std::string path = environment("PATH").value_or("");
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
  std::string command_line = "\"" + *found.path + "\" /c ";
  command_line.append(line);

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
    child_input = ::CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                OPEN_EXISTING, 0, nullptr);
    if (child_input == INVALID_HANDLE_VALUE) child_input = nullptr;
  }
  HANDLE child_output =
      inheritable(::GetStdHandle(output_to_error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE));
  HANDLE child_error = inheritable(::GetStdHandle(STD_ERROR_HANDLE));

  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = child_input;
  startup.hStdOutput = child_output;
  startup.hStdError = child_error;
  PROCESS_INFORMATION process{};
  const BOOL started = ::CreateProcessA(found.path->c_str(), command_line.data(), nullptr, nullptr,
                                        TRUE, 0, nullptr, nullptr, &startup, &process);
  for (HANDLE h : {child_input, child_output, child_error}) {
    if (h) ::CloseHandle(h);
  }
  if (!started) return false;
  ::WaitForSingleObject(process.hProcess, INFINITE);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return true;
}

// A file that stood at the destination before the copy: moved aside to a
// hidden name beside it while the interpreter writes the new one, and put
// back when that copy fails or is cut short, so that a failed join leaves
// it as it was. Fixed buffers: the Ctrl-C handler reads them.
char g_set_aside_from[MAX_PATH * 2];
char g_set_aside_to[MAX_PATH * 2];
volatile LONG g_have_set_aside = 0;

std::string hidden_name_beside(const std::string& path) {
  size_t at = path.find_last_of("\\/");
  if (at == std::string::npos && path.size() >= 2 && path[1] == ':') at = 1;
  const std::string directory = at == std::string::npos ? "" : path.substr(0, at + 1);
  char part[32];
  std::snprintf(part, sizeof part, ".fitsparts-%lx-%lx", ::GetCurrentProcessId(), ::GetTickCount());
  return directory + part;
}

bool set_aside(const std::string& destination) {
  if (::GetFileAttributesA(destination.c_str()) == INVALID_FILE_ATTRIBUTES) return true;
  const std::string hidden = hidden_name_beside(destination);
  if (destination.size() >= sizeof g_set_aside_from || hidden.size() >= sizeof g_set_aside_to ||
      !::MoveFileExA(destination.c_str(), hidden.c_str(), 0)) {
    return false;
  }
  std::snprintf(g_set_aside_from, sizeof g_set_aside_from, "%s", hidden.c_str());
  std::snprintf(g_set_aside_to, sizeof g_set_aside_to, "%s", destination.c_str());
  ::InterlockedExchange(&g_have_set_aside, 1);
  return true;
}

// The copy is whole: what stood before goes.
void drop_set_aside() {
  if (::InterlockedExchange(&g_have_set_aside, 0)) ::DeleteFileA(g_set_aside_from);
}

// The size of the file at a name; -1 when it can't be opened.
int64_t size_of(const std::string& path) {
  OpenedFile file;
  if (!host_open(path, FileAccess::read, FileCreation::must_exist, file)) return -1;
  const int64_t size = host_size(file.handle);
  host_close(file.handle);
  return size;
}

// How one name is written in the batch file; false when it can't be.
bool write_batch_name(const std::string& name, std::string& line) {
  if (name.empty() || name.find_first_of("<>|\"*?") != std::string::npos) return false;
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

void put_back_set_aside_output() {
  if (::InterlockedExchange(&g_have_set_aside, 0)) {
    ::MoveFileExA(g_set_aside_from, g_set_aside_to, MOVEFILE_REPLACE_EXISTING);
  }
}

std::optional<std::string> WindowsInterpreter::copy_command(const std::vector<std::string>& sources,
                                                            const std::string& destination,
                                                            std::string& refused) const {
  std::string command = "copy ";
  for (size_t i = 0; i < sources.size(); ++i) {
    if (i > 0) command += '+';
    if (!write_batch_name(sources[i], command)) {
      refused = sources[i];
      return std::nullopt;
    }
  }
  command += "/b ";
  if (!write_batch_name(destination, command)) {
    refused = destination;
    return std::nullopt;
  }
  return command;
}

std::optional<CopyLine> parse_batch_copy_line(std::string_view content) {
  constexpr std::string_view verb = "copy ";
  if (content.find_first_of(std::string_view("\n\r\0", 3)) != std::string_view::npos ||
      !content.starts_with(verb)) {
    return std::nullopt;
  }
  content.remove_prefix(verb.size());
  CopyLine line;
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
    } else if (quoted || in_destination) {
      name.push_back(c);
    } else if (c == '+') {
      if (name.empty()) return std::nullopt;
      line.sources.push_back(std::move(name));
      name.clear();
    } else if (content.substr(i).starts_with("/b ")) {
      if (name.empty()) return std::nullopt;
      line.sources.push_back(std::move(name));
      name.clear();
      in_destination = true;
      i += 2;
    } else {
      name.push_back(c);
    }
  }
  if (quoted || !in_destination || name.empty()) return std::nullopt;
  line.destination = std::move(name);
  return line;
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
  // The line carried out is the one this run wrote, or none. The run's turn
  // over the batch file lasts until the interpreter has ended and deleted
  // it, since the interpreter reads the file as it goes.
  std::optional<CopyLine> copy;
  if (!own || content == own->line()) copy = parse_batch_copy_line(content);
  if (!copy) {
    say_failed("Can't open ", COPY_BATCH_FILE, Reason::none());
    return false;
  }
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
  const std::string destination = host_path(copy->destination);
  // The interpreter writes the destination itself. It is made empty here
  // first, so that Ctrl-C while the interpreter copies finds it by its
  // identity and removes it; what stood there before is set aside.
  OpenedFile made;
  if (!set_aside(destination) ||
      !host_open(destination, FileAccess::write, FileCreation::must_be_new, made)) {
    put_back_set_aside_output();
    say_failed("Can't write ", copy->destination, Reason::from_errno());
    return false;
  }
  host_close(made.handle);
  const int tracked = track_unfinished_output(destination, NO_FILE, made.identity);
  std::string looked_for;
  const bool started =
      start_and_wait(COPY_BATCH_FILE, looked_for, front_.interpreter_output_to_error());
  untrack_unfinished_output(tracked);
  const bool whole = started && size_of(destination) == expected;
  if (!whole) {
    ::DeleteFileA(destination.c_str());
    put_back_set_aside_output();
    if (started) {
      say_failed("Can't write ", copy->destination,
                 Reason{0, "The copy does not hold the pieces' bytes"});
    } else {
      say_failed("Can't open ", looked_for, Reason{0, "No command interpreter could be started"});
    }
    return false;
  }
  drop_set_aside();
  return true;
}
