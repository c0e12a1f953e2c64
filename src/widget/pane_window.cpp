/*
 * Holds the look every window shares and the hook that names the newest window. By default
 * all_panes gathers each non-null pane that pane_count and pane_at report.
 */
#include "widget/pane_window.h"

int PaneWindow::gui_font_size = 14;
uint32_t PaneWindow::gui_background = 0xaa976d00;
PaneWindow* (*PaneWindow::newest_window_hook)() = nullptr;

PaneWindow* PaneWindow::newest_window() {
  return newest_window_hook ? newest_window_hook() : nullptr;
}

std::vector<NuvWidget*> PaneWindow::all_panes() const {
  std::vector<NuvWidget*> panes;
  for (int i = 0, n = pane_count(); i < n; i++)
    if (NuvWidget* p = pane_at(i)) panes.push_back(p);
  return panes;
}
