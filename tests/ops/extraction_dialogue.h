#pragma once
// One menu choice run through the real program: the answers it is fed and
// the transcript it must print, for the operations that take one source name
// and one output directory.
#include <string>

#include "test_support.h"

inline const std::string FITS_PROMPT = "Enter file name (i.e. a:spect008.fit): ";
inline const std::string TXT_PROMPT = "Enter file name (i.e. a:spect008.txt): ";
inline const std::string HDR_DIR_PROMPT = "\nEnter PATH name for output *.HDR file name (i.e. c:): ";
inline const std::string TXT_DIR_PROMPT =
    "\nEnter PATH name for output *.TXT file name (i.e. d:\\text\\ ): ";
inline const std::string IMG_DIR_PROMPT = "\nEnter PATH name for output *.IMG file name (i.e. d: ): ";
inline const std::string IBG_DIR_PROMPT = "\nEnter PATH name for output *.IBG file name (i.e. d: ): ";
inline const std::string DAT_DIR_PROMPT = "\nEnter PATH name for output *.DAT file name (i.e. d: ): ";
inline const std::string COPY_STARTED =
    "File creation started......\n\nFor larger files it may take a while, BE PATIENT.....\n\n";
inline const std::string DONE = "\nFile creation done. Hit any key to continue....";
inline const std::string NOT_DONE = "\n Did not create file. Hit any key to continue....";

// The answers for one choice: the choice, the source name, the directory
// (empty: Enter; else its first character as a keystroke and the rest as
// the next line, so it needs at least two characters), and a key for the
// wait after the outcome line.
inline std::string choice_input(int choice, const std::string& name, const std::string& directory = "") {
  std::string input = std::to_string(choice) + "\n" + name + "\n";
  input += directory.empty() ? std::string("\n") : directory + "\n";
  return input + " ";
}

// What the program prints for that choice, from its first prompt through
// the key wait: the prompts, the echoed first key of the directory answer,
// what the operation printed, and the outcome line.
inline std::string choice_transcript(const std::string& source_prompt, const std::string& dir_prompt,
                                     const std::string& directory, const std::string& printed,
                                     bool done) {
  return source_prompt + dir_prompt + (directory.empty() ? std::string("\r") : directory.substr(0, 1)) +
         printed + (done ? DONE : NOT_DONE);
}

// A whole run of the program for the given choices, ending with 0.
inline RunResult run_choices(const std::string& choices, RunOptions options = {}) {
  options.input = choices + "0\n";
  return run_program(options);
}

// The transcript of a whole run: the menu before each choice and the end.
inline std::string run_transcript(std::initializer_list<std::string> choices) {
  std::string all;
  for (const std::string& c : choices) all += MENU_TEXT + c;
  return all + MENU_TEXT + FAREWELL;
}
