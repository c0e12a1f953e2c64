#pragma once
#include <cstdio>

class Fl_Widget;
class Fl_Window;
class Query;

// The documentation window: the manual in the viewer, a search line, and the prompt line the
// option editors ask in. Made on first use and kept, hidden when closed.

// With out: writes the page to it. Else shows the window, scrolled to line when not negative.
void show_manual_cb(int line, FILE* out);
// After an option changed: the page is made again and the view stays where it was.
void update_help();
void set_help_fontsize();
void set_help_sbattr();
// The viewer's top line, -1 when the window was never shown.
int get_help_topline();
// Where the window is for the state file: false when it is not open.
bool help_location(int& line, int& x, int& y);
// Moves a shown window (the place the state file kept).
void move_help_window(int x, int y);
// The search line's status text (null clears it back to the key summary).
void help_status_label(const char* text);
Query* help_query();
Fl_Window* help_window();   // null until shown once

// "Save HTML": the page as NUVEK.html in the home directory, then the pictures in /tmp. The
// button reads "Saved" and is disabled once the page is whole on disk; a failure says why in
// label and leaves the button as it was.
void save_manual_cb(Fl_Widget* button, Fl_Widget* label);
