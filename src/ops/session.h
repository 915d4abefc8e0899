#pragma once

class Dialogue;
class CommandInterpreter;
class CopyProgress;
class FrontEnd;

// What an operation reaches the outside world through.
struct Session {
  Dialogue& dialogue;
  CommandInterpreter& interpreter;
  // Set when the operation is run from the command line: its answers and
  // messages go there instead of through the dialogue.
  FrontEnd* front = nullptr;
  // Set where a person watches the long copies: the report of how far
  // each has got.
  CopyProgress* progress = nullptr;
};
