#pragma once
#include <vector>

class Fl_Window;
class NuvWidget;

// Before a double-buffered window draws: the panes it holds that changed lay themselves out,
// and the window's damaged region shrinks to the rows that differ (plus every other damaged
// widget), so that only those are drawn into the back buffer and copied to the screen.
// Returns the panes that planned a partial drawing: finish_window_damage after the drawing.
std::vector<NuvWidget*> narrow_window_damage(Fl_Window* win);
void finish_window_damage(const std::vector<NuvWidget*>& planned);
