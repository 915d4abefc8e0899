#pragma once

class Dialogue;
class CommandInterpreter;

// What an operation reaches the outside world through.
struct Session {
  Dialogue& dialogue;
  CommandInterpreter& interpreter;
};
