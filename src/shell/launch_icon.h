#pragma once

class Fl_Window;

// The launch icon: a small border-less window kept above the others. A click opens an empty
// editor window, a right click shows the About window, and files dropped on it open in one new
// window, the first in its pane and each further one in a tab of its own. Its glyph is drawn
// with the toolkit (there are no image files in the tree).
//
// `width`, `x`, `y` as read from the launch-icon geometry: width -1 when none was given, a
// stored position X + 1 for +X, -(X + 1) for -X, 0 when absent.
void show_launch_icon_window(int width, int height, int x, int y);
Fl_Window* launch_icon_window();   // null until shown

// What a drop on the icon does with the dropped text (a text/uri-list or names one a line):
// opens the new window and its files; the new window, or null when the text held no name.
class NuvEdit;
NuvEdit* open_dropped_files(const char* text, int len);
