#pragma once
#include <array>

struct Session;

// How many inputs an operation takes on the command line.
inline constexpr int EACH_INPUT = 1;  // one input per run, for any number of inputs
// Every input in one run: the operation takes them all, at least one.
inline constexpr int ALL_INPUTS = 0;
// A join: two or more pieces in order, or one NAME.parts.
inline constexpr int PIECES_OR_MANIFEST = -1;

// The operations: the menu's eleven first, in menu order (the menu's
// dispatch table), then those of the command line only. The command line's
// list of operations is this one table.
struct OperationRow {
  int choice;        // the menu number; 0 for the command line's own
  const char* name;  // the command line's name for it
  void (*run)(Session&);
  int pieces;          // EACH_INPUT, ALL_INPUTS, PIECES_OR_MANIFEST, or 2 or 3:
                       // a join of exactly that many pieces
  const char* inputs;  // what it takes, for the help
  const char* makes;   // what it makes, for the help
  // What the command line runs instead of `run`; nullptr: `run`.
  void (*run_from_command_line)(Session&) = nullptr;
  // Whether FILE[N], FILE[NAME,VER] and -e choose an HDU of each input.
  bool chooses_hdu = false;
  // Whether --json asks it for a JSON document instead of columns.
  bool prints_json = false;
  // Whether one run makes one output, which -o may name.
  bool makes_one_output = true;
  // Whether -q asks it to print only what is wrong.
  bool takes_quiet = false;
  // Whether a run makes its outputs only as its last act, all in one
  // commit: what the run's last input makes is then never looked up again,
  // and is not remembered (a split of 50,000 HDUs makes 100,001 outputs).
  bool makes_outputs_last = false;
};

extern const std::array<OperationRow, 14> OPERATIONS;
// The menu's choices are the first rows, 1 to MENU_CHOICES.
inline constexpr int MENU_CHOICES = 11;
