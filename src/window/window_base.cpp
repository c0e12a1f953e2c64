/*
 * Defines NuvBase's static options and the helpers shared by editor and comparison windows. These
 * are the mono font's cell size, fitting column and line counts to a screen's work area, a yes/no
 * prompt, and lookups over the PaneWindow list. Without a display the cell size falls back to
 * fixed values instead of being measured.
 */
#include "window/window_base.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Double_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <algorithm>
#include <cstring>

#include "core/modes/option_values.h"
#include "prompt/query.h"
#include "widget/nuv_widget.h"

uint32_t NuvBase::gui_foreground = 0x00000000;
uint32_t NuvBase::yes_no_colour = 0xffff0000;
bool NuvBase::nw_near_pointer = false;
int NuvBase::scr_w = 0;
int NuvBase::scr_h = 0;
Fl_Image* NuvBase::icons_pix[NuvBase::kNumIcons];
Fl_Image* NuvBase::lang_flag[6];

namespace {

bool display_open() { return fl_display != nullptr; }

}  // namespace

void NuvBase::fit_cells(int& columns, int& lines, int frame_w, int frame_h, int cw, int lh,
                        int x, int y) {
  int sx = 0, sy = 0, sw = 0, sh = 0;
  // Otherwise the work area used is that of the screen containing (x, y).
  if (x == -1) Fl::screen_work_area(sx, sy, sw, sh);
  else Fl::screen_work_area(sx, sy, sw, sh, Fl::screen_num(x, y));
  // With no usable work area, the counts are left unchanged.
  if (sw <= 0 || sh <= 0) return;
  // Never fewer than 2, and cw and lh count as at least 1: with sw 1920, frame_w 20 and cw 9,
  // max_columns is 211.
  const int max_columns = std::max(2, (sw - frame_w) / std::max(1, cw));
  const int max_lines = std::max(2, (sh - frame_h) / std::max(1, lh));
  // Counts are only ever lowered; smaller ones are kept.
  if (columns > max_columns) columns = max_columns;
  if (lines > max_lines) lines = max_lines;
}

int NuvBase::char_width() {
  if (!display_open()) return 8;  // the panes' own fallback without a display
  fl_font(draw_options.mono_font, NuvWidget::default_font_size);
  // The width of a space, rounded to the nearest pixel and at least 1; My_Box uses it as its
  // sideways step.
  int w = static_cast<int>(fl_width(" ") + 0.5);
  return w > 0 ? w : 1;
}

int NuvBase::line_height() {
  // Fundamental has no line spacing of its own until the modes exist.
  if (!display_open()) return NuvWidget::default_font_size > 0 ? NuvWidget::default_font_size : 1;
  fl_font(draw_options.mono_font, NuvWidget::default_font_size);
  int h = fl_height();
  return h > 0 ? h : 1;
}

void NuvBase::show() {
  if (win) win->show();
}

void NuvBase::redraw() {
  if (win) win->redraw();
}

bool NuvBase::query_yes_no(const char* question, const char* default_answer) {
  // Without a prompt line the answer counts as no.
  if (!query || !query->label_box) return false;
  query->label_box->labelcolor(static_cast<Fl_Color>(yes_no_colour));
  // The window stays while its prompt waits: closing it meanwhile only cancels the dialog.
  char* answer = query->show(question, kQueryText, nullptr, default_answer, false, false, nullptr,
                             nullptr, false);
  // Yes only when the answer starts with 'Y' or 'y'; a null answer is no.
  bool yes = answer && (answer[0] == 'Y' || answer[0] == 'y');
  // Restored after the prompt, so later prompts use the normal colour.
  query->label_box->labelcolor(static_cast<Fl_Color>(gui_foreground));
  return yes;
}

// The editor windows are the list PaneWindow::newest_window() begins.
NuvBase* NuvBase::window_of_id(int window_id) {
  // Walks from the newest window; dynamic_cast skips windows that are not NuvBase.
  for (PaneWindow* w = newest_window(); w; w = w->next_window()) {
    NuvBase* b = dynamic_cast<NuvBase*>(w);
    if (b && b->id == window_id) return b;
  }
  return nullptr;
}

NuvWidget* NuvBase::being_edited(const char* path) {
  if (!path) return nullptr;
  // Searches every pane of every window by exact strcmp on file_name; the first match, from the
  // newest window, wins.
  for (PaneWindow* w = newest_window(); w; w = w->next_window())
    for (int i = 0; NuvWidget* p = w->pane_at(i); i++)
      if (p->file_name && strcmp(p->file_name, path) == 0) return p;
  return nullptr;
}
