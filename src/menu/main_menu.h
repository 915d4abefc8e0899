#pragma once

class Dialogue;
struct Session;

// Shows the menu, runs the chosen operations and reports their outcome,
// until the choice is 0 or the input ends. The session's front end is the
// menu's, asking through the same dialogue.
void main_menu(Dialogue& dialogue, Session& session);
