/*
 * Carries an operation's questions and messages to the console dialogue, and builds an output path
 * from the directory typed there.
 */
#include "menu/menu_front.h"

#include "console/command_interpreter.h"
#include "console/dialogue.h"
#include "files/output_name.h"

std::string MenuFront::ask_name(std::string_view prompt) {
  dialogue_.print(prompt);
  return dialogue_.read_token();
}

std::string MenuFront::ask_output_path(std::string_view prompt, const std::string& name) {
  return ask_output_dir(dialogue_, prompt, name);
}

std::string MenuFront::path_on_host(std::string_view name) const { return host_path(name); }

void MenuFront::announce_long_copy(CommandInterpreter& interpreter, std::string_view started_line) {
  interpreter.run_command("cls");
  dialogue_.print(started_line);
  dialogue_.print("For larger files it may take a while, BE PATIENT.....\n\n");
}

void MenuFront::tell(std::string_view text) { dialogue_.print(text); }

void MenuFront::say_failure(const Failure& failure) {
  std::string line(failure.message);
  line.push_back('\n');
  dialogue_.print(line);
}

std::string ask_output_dir(Dialogue& dialogue, std::string_view prompt, const std::string& name) {
  dialogue.print(prompt);
  char first = dialogue.read_key_echo();
  // Enter as the first key returns before the rest of the line is asked for.
  if (first == ENTER_KEY) return name;
  std::string directory(1, first);
  directory += dialogue.read_word_on_line();
  // The first key is already in `directory`, so `back()` has a character to look at. With the name
  // x.fit, key `a` and then `:\fit\` give `a:\fit\x.fit`, while `a` and then `:\fit` go to
  // `host_join` for the separator.
  if (is_path_separator(directory.back())) return directory + name;
  return host_join(directory, name);
}

void MenuFront::print(std::string_view text) { dialogue_.print(text); }
