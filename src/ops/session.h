#pragma once

class CommandInterpreter;
class CopyProgress;
class FrontEnd;

// What an operation reaches the outside world through.
struct Session {
  // Where its answers come from and its messages go: the menu or the
  // command line.
  FrontEnd& front;
  CommandInterpreter& interpreter;
  // Set where a person watches the long copies: the report of how far
  // each has got.
  CopyProgress* progress = nullptr;
};
