#pragma once
#include <string>
#include <string_view>

#include "console/front_end.h"

class Dialogue;

// The menu as a front end: each answer is asked at the console with its
// prompt, a failure's message is printed there, and the long copies are
// announced on a cleared screen.
class MenuFront final : public FrontEnd {
 public:
  explicit MenuFront(Dialogue& dialogue) : dialogue_(dialogue) {}

  std::string ask_name(std::string_view prompt) override;
  std::string ask_output_path(std::string_view prompt, const std::string& name) override;
  std::string path_on_host(std::string_view name) const override;
  bool replaces_outputs() const override { return true; }
  void made(const std::string&, const FileIdentity*) override {}
  void print(std::string_view text) override;
  void announce_long_copy(CommandInterpreter& interpreter, std::string_view started_line) override;
  void tell(std::string_view text) override;
  bool interpreter_output_to_error() const override { return false; }

 protected:
  void say_failure(const Failure& failure) override;

 private:
  Dialogue& dialogue_;
};

// The directory dialogue: the first character is a keystroke, the rest the
// next word of the key's line; Enter right after the key makes the key
// alone the directory. The host's separator is put between directory and
// name where the answer ends in none of ':', '\' and '/'. Enter alone puts nothing before
// the name, so the output lands in the current directory. The result is the
// path as the user would read it (backslashes kept).
std::string ask_output_dir(Dialogue& dialogue, std::string_view prompt, const std::string& name);
