#pragma once
#include <functional>

class Fl_Window;

// Draws a double-buffered window whose panes changed a few rows: the panes lay themselves out,
// the damaged region shrinks to the rows that differ (plus every other damaged widget), `draw`
// paints only those into the back buffer, and only they are copied to the screen. False when
// the window is to be drawn as the toolkit does it (exposed, wholly damaged, no pane planned).
bool draw_window_damage(Fl_Window* win, const std::function<void()>& draw);
