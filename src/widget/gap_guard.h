#pragma once

// Every event but a key typed into the pane whose line has the gap after it, and the pointer
// merely moving, first closes the gap (core/text/line_gap.cpp): whatever a button, a dialog
// or another window does, it sees the text in one piece.
void install_gap_guard();
