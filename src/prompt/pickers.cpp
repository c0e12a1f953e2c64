// The symbol and emoji pickers, and the font size of a pane.
#include <FL/Fl.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Window.H>

#include <cstring>

#include "prompt/query.h"
#include "widget/drawing.h"
#include "widget/emoji_images.h"
#include "widget/events.h"
#include "widget/key_translation.h"
#include "widget/nuv_widget.h"
#include "widget/pane_window.h"

namespace {

// What one opening of a picker inserted, replayed as one insert-string step.
struct PickedBytes {
  // Kept NUL-terminated after each pick, hence the one extra byte.
  unsigned char bytes[NuvWidget::kPickedMax + 1];
  int n = 0;
  // Set only while open_picker waits in its nested loop: pick ignores any other pane, and no
  // second picker can open meanwhile.
  NuvWidget* pane = nullptr;   // the pane the picker inserts into, while it is open
};
PickedBytes picked;

void pick(NuvWidget* w, int index, bool symbol) {
  // Only indices 0 to 31 name an entry of either picker.
  if (!w || w != picked.pane || index < 0 || index >= 32) return;
  if (picked.n >= NuvWidget::kPickedMax) {
    w->message("Too many characters chosen at once");
    return;
  }
  // A symbol inserts its table code byte; emoji k inserts byte 0x80 + k, e.g. index 5 gives 0x85.
  unsigned char b = symbol ? (unsigned char)NuvWidget::utf8_symbols[index].code
                           : (unsigned char)(0x80 + index);
  // The byte goes into the pane at once when editing_preamble allows it, and is recorded either
  // way for the single step filed once the picker closes.
  if (w->editing_preamble(true)) w->insert_string(&b, 1);
  picked.bytes[picked.n++] = b;
  picked.bytes[picked.n] = 0;
  w->drawing.follow_cursor = true;
  w->redraw();
}

}  // namespace

void NuvWidget::symbol_fun(NuvWidget* w, int index) { pick(w, index, true); }
void NuvWidget::emoji_fun(NuvWidget* w, int index) { pick(w, index, false); }

bool NuvWidget::insert_symbol() { return open_picker(true); }
bool NuvWidget::insert_emoji() { return open_picker(false); }
bool NuvWidget::insert_symbol_cmd(int, void*) { return open_picker(true); }
bool NuvWidget::insert_emoji_cmd(int, void*) { return open_picker(false); }

bool NuvWidget::open_picker(bool symbols) {
  // Refused for one-line, read-only or non-editor panes, when the window's prompt already waits,
  // or while a picker is open.
  if (monoline || !edit || !edit->is_editor() || read_only) return false;
  Query* q = edit->prompt();
  if (!q || q->is_waiting() || picked.pane) return false;
  char** items;
  // Static so the array outlives this call while the Query points at it; the null at 32 ends the
  // list.
  static char* symbol_items[33];
  if (symbols) {
    for (int i = 0; i < 32; i++) symbol_items[i] = (char*)utf8_symbols[i].text;
    symbol_items[32] = nullptr;
    items = symbol_items;
  } else {
    items = (char**)emoji_images();
    if (!items) {
      message("The emoji images cannot be read");
      return false;
    }
  }
  picked.n = 0;
  picked.bytes[0] = 0;
  picked.pane = this;
  // The prompt's arrow-key hook is swapped for the picker's while the list is shown, and the list
  // font is saved to be put back.
  void (*old_history)(NuvWidget*, int) = q->history_cb;
  q->history_cb = symbols ? symbol_fun : emoji_fun;
  Query::ListFont old_font = q->list_font;
  // Symbols are listed 6 points larger than the option's size, e.g. 12 becomes 18.
  if (symbols && Query::list_font_size >= -6) q->set_list_font(Query::list_font_size + 6);
  // The trackers tell whether this pane and the prompt survived the nested loop inside show_index.
  Fl_Widget_Tracker self(this), prompt(q);
  if (symbols)
    q->show_index("\t\t\t\t\t\t\t\tChoose a symbol from the list", kQueryItems, nullptr, items,
                  true, false);
  else
    q->show_index("\t\t\t\t\t\t\tChoose an Emoji from the list", kQueryImages, nullptr, items,
                  false, false);
  // However the picker closed, its choice callback goes: the next prompt's arrows must not
  // insert characters.
  if (prompt.exists()) {
    // An old hook that was itself a picker callback is cleared rather than put back.
    q->history_cb = old_history == symbol_fun || old_history == emoji_fun ? nullptr : old_history;
    q->list_font = old_font;
  }
  picked.pane = nullptr;
  // Nothing is filed when the pane is gone or nothing was picked; otherwise all picked bytes go to
  // remember_step as one insert_string_cmd with their count.
  if (!self.exists() || picked.n == 0) return false;
  return remember_step(&NuvWidget::insert_string_cmd, picked.n, picked.bytes);
}

bool NuvWidget::pop_key(int key, int modifiers) {
  if (monoline) return false;
  // The Windows keys come as Super; a pop key named Meta matches them too.
  if (key == 0xffeb) key = 0xffe7;
  if (key == 0xffec) key = 0xffe8;
  // Ctrl and Shift become bits above the key code so that one integer matches a configured pop
  // key, e.g. Ctrl with key 0x61 gives 0x40061.
  int value = key | (modifiers & kKeyCtrl ? 0x40000 : 0) | (modifiers & kKeyShift ? 0x20000 : 0);
  if (event_options.pop_symbol && value == event_options.pop_symbol) {
    insert_symbol();
    // The key counts as handled even when the picker refuses to open.
    return true;
  }
  if (event_options.pop_emoji && value == event_options.pop_emoji) {
    insert_emoji();
    return true;
  }
  return false;
}

// --- font size -------------------------------------------------------------------------------

void NuvWidget::set_font_size_1(int size) {
  // Sizes below 1 become 1; the tab width and font metrics are then recomputed from the new size.
  font_size = size < 1 ? 1 : size;
  set_tab_equiv(tab_equiv);
  font_metrics();
  redraw();
}

void NuvWidget::set_font_size(int size) {
  // Columns and visible rows are read before the size changes, so the window is resized to keep
  // the same text area.
  int cols = n_cols, rows = n_visible;
  set_font_size_1(size);
  Fl_Window* win = window();
  if (!win || monoline) return;
  win = win->top_window();
  int gutter = with_line_number ? number_width() + 10 : 0;
  int lift = draw_options.lift_always_visible ? draw_options.lift_width : 0;
  // One blank's width is the tab width divided by the tab equivalence, kept from dividing by zero,
  // e.g. 64 pixels over 8 gives 8.
  int blank = tab_width_px / (tab_equiv > 0 ? tab_equiv : 1);
  // E.g. 80 columns of 8 pixels with no gutter, lift or x offset give 652 pixels.
  int W = gutter + x() + lift + blank * cols + 12;
  // One GUI-font line is added for the prompt, plus a 12-pixel margin.
  int H = line_height * rows + PaneWindow::gui_font_size + 12;
  int X = win->x(), Y = win->y();
  // The window stays on its screen: moved back, then cut, when it would pass the edge.
  int sx, sy, sw, sh;
  // The work area of the screen holding the window's top-left corner.
  Fl::screen_work_area(sx, sy, sw, sh, X, Y);
  if (W > sw) W = sw;
  if (H > sh) H = sh;
  // E.g. on a screen 1920 wide starting at 0, X 1500 with W 600 moves X to 1320.
  if (X + W > sx + sw) X = sx + sw - W;
  if (Y + H > sy + sh) Y = sy + sh - H;
  if (X < sx) X = sx;
  if (Y < sy) Y = sy;
  win->resize(X, Y, W, H);
}
