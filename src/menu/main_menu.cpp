/*
 * Runs a console loop that shows the menu, reads a number and calls the matching row of the
 * operation table. Operations return nothing, so their outcome comes back through the global flag
 * defined here, which the loop turns into a message. End of input and a choice of 0 both leave
 * through the same closing line.
 */
#include "menu/main_menu.h"

#include <array>
#include <string_view>

#include "console/command_interpreter.h"
#include "console/dialogue.h"
#include "console/front_end.h"
#include "menu/operation_table.h"
#include "ops/session.h"

int16_t creation_failed = 0;

namespace {

// The menu, shown in one write.
constexpr std::string_view MENU_TEXT =
    "This is an utility program to manipulate fits images. Select one\n"
    "of the following:\n\n"
    "Enter  1 to create a *.HDR file with no line feeds\n"
    "Enter  2 to create a *.TXT file with line feeds\n"
    "Enter  3 to create a *.IMG file\n"
    "Enter  4 to create a *.IBG file\n"
    "Enter  5 to create a *.DAT file\n"
    "Enter  6 to create a *.FIT file\n"
    "Enter  7 to create   *.HDR, *.HDX, and *.TAB files\n"
    "Enter  8 to create a *.FIT file using the *.HDR, *.HDX, and *.TAB\n"
    "Enter  9 to create   *.HDR, *.HDX, and *.IMQ files\n"
    "Enter 10 to create a *.FIT file using the *.HDR, *.HDX, and *.IMQ\n"
    "Enter 11 to create a *.HDR file from a *.TXT file\n"
    "Enter  0 to terminate the program\n\n"
    "enter your choice:  ";

}  // namespace

void main_menu(Dialogue& dialogue, Session& session) {
  int16_t choice = 10;
  for (;;) {
    session.interpreter.run_command("cls");
    dialogue.print(MENU_TEXT);
    NumberRead read = dialogue.read_number(choice);
    // Tested before `choice` is used, so a value kept from an earlier turn can't start an
    // operation once input has ended.
    if (read == NumberRead::end_of_input) break;
    const bool calls_operation = choice >= 1 && choice <= MENU_CHOICES;
    if (!calls_operation && read == NumberRead::not_a_number) {
      // Left unread, the word would be met again by every later read.
      dialogue.skip_word();
    }
    if (calls_operation) {
      // Choice 1 is row 0 and choice 11 is row 10; the range test above keeps the index off the
      // command line's own rows.
      OPERATIONS[static_cast<size_t>(choice - 1)].run(session);
      dialogue.print(creation_failed == 0 ? "\nFile creation done." : "\n Did not create file.");
      // Nothing clears the flag before a run, so a failure left standing would be reported again
      // after the next operation.
      creation_failed = 0;
      dialogue.print(" Hit any key to continue....");
      dialogue.wait_for_key();
    }
    if (choice == 0) break;
  }
  dialogue.print("\n\nNormal End of Job.\n");
}
