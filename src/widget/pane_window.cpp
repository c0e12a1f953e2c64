#include "widget/pane_window.h"

int PaneWindow::gui_font_size = 14;
uint32_t PaneWindow::gui_background = 0xaa976d00;
