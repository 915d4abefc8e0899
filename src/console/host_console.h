#pragma once
#include <memory>

#include "console/command_interpreter.h"
#include "console/terminal.h"

// The console and the command interpreter of the host the program runs on;
// each platform's own files make them.
std::unique_ptr<Terminal> make_host_terminal();
std::unique_ptr<CommandInterpreter> make_host_interpreter(Terminal& terminal);
