#pragma once
#include <string>
#include <string_view>

// Why something failed, as the command line says it after the message: the
// system's reason for an error number, or one of this system's own.
struct Reason {
  int error = 0;         // an errno value; 0 for none
  std::string_view own;  // used when there is no error number

  // The error number that the last failed call left.
  static Reason from_errno();
  static Reason none() { return {}; }
  std::string text() const;
};

inline constexpr std::string_view SAME_FILE_AS_INPUT = "Is the same file as the input";
inline constexpr std::string_view STANDARD_INPUT_IS_A_TERMINAL =
    "Standard input is a terminal; give the data through a pipe or a file";
inline constexpr std::string_view NOT_A_FITS_FILE =
    "not a FITS file (it does not begin with SIMPLE = T)";

// One message of the command line, on standard error: "fitsparts: TEXT",
// then ": REASON" where there is one, then a line end. The name is always
// the program's own, whatever path it was started by.
std::string diagnostic(std::string_view text, const Reason& reason = Reason::none());
