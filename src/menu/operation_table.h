#pragma once
#include <array>

struct Session;

// The eleven operations, in menu order: the menu's dispatch table and the
// command line's list of operations are this one table.
struct OperationRow {
  int choice;        // the menu number
  const char* name;  // the command line's name for it
  void (*run)(Session&);
  int pieces;          // 1: one input per run, for any number of inputs;
                       // 2 or 3: a join of exactly that many pieces
  const char* inputs;  // what it takes, for the help
  const char* makes;   // what it makes, for the help
};

extern const std::array<OperationRow, 11> OPERATIONS;
