#pragma once
#include <memory>
#include <string>
#include <vector>

#include "console/command_interpreter.h"
#include "console/terminal.h"

class FrontEnd;
class CopyProgress;

// The console and the command interpreter of the host the program runs on;
// each platform's own files make them.

// Makes sure standard input, output and error are open before any file is:
// a program started with one closed would otherwise open its first file
// under that number, and its messages would land in it. A closed standard
// output still fails every write, as a closed one does.
void keep_standard_streams();

// The program's arguments after its own name, as the program keeps names:
// as given on POSIX; on Windows from the UTF-16 command line, as UTF-8.
std::vector<std::string> host_arguments(int argc, char** argv);

std::unique_ptr<Terminal> make_host_terminal();
// The interpreter speaks through `front`; `progress` shows its long copies
// where it copies by itself.
std::unique_ptr<CommandInterpreter> make_host_interpreter(Terminal& terminal, FrontEnd& front,
                                                          CopyProgress* progress = nullptr);
