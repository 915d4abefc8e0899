#pragma once

struct Session;

// Shows the menu, runs the chosen operations and reports their outcome,
// until the choice is 0 or the input ends.
void main_menu(Session& session);
