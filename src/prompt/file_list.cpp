/*
 * Draws the list part of a Query prompt (file names, items or images in columns with a scroll
 * lift) and handles its mouse and keys. Every layout number comes from the Query; the list changes
 * only scroll and key_choice and writes the chosen answer back. Item i sits in column i /
 * total_rows at row i % total_rows, and only rows scroll to scroll+visible_rows-1 are drawn. The
 * hover position and drag state are static, shared by all lists.
 */
#include <FL/Fl.H>
#include <FL/Fl_Image.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <sys/stat.h>

#include <cstring>

#include "prompt/file_list.h"
#include "prompt/query.h"
#include "widget/key_codes.h"
#include "widget/nuv_widget.h"
#include "widget/pane_window.h"

// Hover position: prev_c is the first index of the hovered column (c*total_rows) and prev_l is its
// visible row; -1 means none.
int FileList::prev_c = -1;
int FileList::prev_l = -1;
int FileList::button = 0;
// While dragging, the distance from the lift's top to the point where it was grabbed.
int FileList::lift_offset = 0;

namespace {

const Fl_Color kCream = 0xf5f0e900;

bool light_background() { return draw_options.mono_background_colour >= 0x80808001; }

}  // namespace

FileList::FileList(int x, int y, int w, int h, Query* q) : Fl_Box(x, y, w, h), query(q) {
  // Registers with its Query so the Query can show it; it stays hidden until then.
  if (q) q->file_list = this;
  clear_visible();   // shown by its Query
}

FileList::~FileList() {
  // Unlinks only if the Query still points at this list.
  if (query && query->file_list == this) query->file_list = nullptr;
}

// Centres the content_width-wide panel in the box.
int FileList::content_x() const { return x() + (w() - query->content_width) / 2; }

// There is no lift for images or when all rows fit. For example, h=220 gives a 200-pixel track;
// total_rows 40, visible_rows 10 and scroll 15 give a top at y+85 and a length of 50.
bool FileList::lift_extent(int& top, int& length) const {
  const Query* q = query;
  if (!q || q->dialog_type == kQueryImages || q->n_items <= 0 || q->total_rows <= 0 ||
      q->total_rows <= q->visible_rows)
    return false;
  int track = h() - 20;
  if (track <= 0) return false;
  top = y() + 10 + q->scroll * track / q->total_rows;
  length = q->visible_rows * track / q->total_rows;
  return true;
}

bool FileList::over_lift(int px, int py) const {
  int top, length;
  if (!lift_extent(top, length)) return false;
  int right = content_x() + query->content_width;
  // A 10-pixel band around the lift line drawn at right-12.
  return px >= right - 16 && px <= right - 6 && py >= top && py <= top + length;
}

// Returns the item index under the point and sets column_offset and row in the form used by prev_c
// and prev_l. Only the drawn width of a name counts, so a click past its end misses.
int FileList::hit(int px, int py, int& column_offset, int& row) const {
  const Query* q = query;
  if (!q || q->n_items <= 0 || q->total_rows <= 0) return -1;
  int x0 = content_x();
  for (int r = 0; r < q->visible_rows; r++) {
    int top = y() + r * q->row_height + 5;
    if (py < top || py >= top + q->row_height) continue;
    for (int c = 0; c < q->columns; c++) {
      int i = c * q->total_rows + q->scroll + r;
      if (i >= q->n_items) continue;
      int left = x0 + 4 + c * q->column_width;
      int width = q->dialog_type == kQueryImages
                      ? ((Fl_Image*)q->list[i])->w()
                      : q->shown_name_width((const char*)q->list[i] + 1);
      if (px >= left && px < left + width) {
        column_offset = c * q->total_rows;
        row = r;
        return i;
      }
    }
  }
  return -1;
}

void FileList::draw() {
  fl_color((Fl_Color)PaneWindow::gui_background);
  fl_rectf(x(), y(), w(), h());
  Query* q = query;
  if (!q || q->n_items <= 0 || q->total_rows <= 0) return;
  bool light = light_background();
  Fl_Color fill = light ? kCream : FL_BLACK;
  Fl_Color name_colour = light ? FL_BLACK : kCream;
  int x0 = content_x();
  int cw = q->content_width;
  fl_color(fill);
  fl_rectf(x0, y() + 2, cw, h() - 4);
  fl_color(4);
  fl_line_style(FL_SOLID, 2);
  fl_rect(x0, y() + 2, cw, h() - 4);
  fl_line_style(0);
  // Clips names to the panel until fl_pop_clip at the end.
  fl_push_clip(x0, y() + 2, cw - 6, h() - 4);

  bool images = q->dialog_type == kQueryImages;
  if (!images) fl_font(q->list_font.font, q->list_font.size);
  // Holds the kind whose colour is set, so the colour changes only when the kind does; -1 forces
  // it to be set again.
  int last_kind = -1;
  for (int r = 0; r < q->visible_rows; r++) {
    int top = y() + r * q->row_height + 5;
    for (int c = 0; c < q->columns; c++) {
      int i = c * q->total_rows + q->scroll + r;
      if (i >= q->n_items) continue;
      int left = x0 + 4 + c * q->column_width;
      bool hovered = prev_c == c * q->total_rows && prev_l == r;
      if (images) {
        Fl_Image* img = (Fl_Image*)q->list[i];
        if (hovered) {
          fl_color(name_colour);
          fl_rectf(left - 2, top, img->w() + 4, img->h() + 2);
        }
        img->draw(left, top + 1);
        continue;
      }
      const unsigned char* rec = q->list[i];
      const char* name = (const char*)rec + 1;
      int n = (int)strnlen(name, (size_t)Query::kShownNameBytes);
      // Kinds above 4 are drawn as plain files.
      int kind = rec[0] <= 4 ? (int)rec[0] : (int)Query::kKindFile;
      if (hovered) {
        fl_color(name_colour);
        fl_rectf(left - 2, top, q->shown_name_width(name) + 4, q->row_height);
        fl_color(light ? (Fl_Color)3 : (Fl_Color)0x80000000);
        // The hover colours replace the kind colour, so the next entry must set its own.
        last_kind = -1;
        fl_font(q->list_font.font, q->list_font.size);
      } else if (kind != last_kind) {
        fl_color(kind == Query::kKindFile ? name_colour : (Fl_Color)Query::fsel_text_colours[kind]);
        last_kind = kind;
      }
      fl_draw(name, n, left, top + q->list_font.line_height - q->list_font.descent);
      if (hovered) last_kind = -1;
    }
  }

  int top, length;
  if (!images && lift_extent(top, length)) {
    int lx = x0 + cw - 12;
    fl_color(29);
    fl_line_style(FL_SOLID, 8);
    fl_line(lx, y() + 10, lx, y() + h() - 10);
    // The drawn lift length is kept between 2 and h-10 pixels.
    if (length > h() - 10) length = h() - 10;
    if (length < 2) length = 2;
    // 2 while dragging, 1 with the pointer over the lift, 0 otherwise.
    uint32_t colour = lift_state == 2   ? draw_options.lift_motion_colour
                      : lift_state == 1 ? draw_options.active_lift_colour
                                        : draw_options.lift_colour;
    fl_color((Fl_Color)colour);
    fl_line(lx, top, lx, top + length);
    fl_line_style(0);
    fl_pie(lx - 4, top - 4, 9, 9, 0, 360);
    fl_pie(lx - 4, top + length - 4, 9, 9, 0, 360);
  }
  fl_pop_clip();
}

int FileList::handle(int event) {
  Query* q = query;
  switch (event) {
    case FL_PUSH:
      button_pressed(Fl::event_x(), Fl::event_y());
      // The whole Query is redrawn because choose may change its entry.
      if (query) query->redraw();
      return 1;
    case FL_RELEASE:
      button_released(Fl::event_x(), Fl::event_y());
      return 1;
    case FL_ENTER:
      // Takes focus on entry, so keys come here while the pointer is over the list.
      take_focus();
      return 1;
    case FL_LEAVE:
      prev_c = prev_l = -1;
      redraw();
      return 1;
    case FL_FOCUS:
    case FL_UNFOCUS:
      return 1;
    case FL_KEYDOWN: {
      if (!q) return 1;
      int key = Fl::event_length() ? (unsigned char)Fl::event_text()[0] : Fl::event_key();
      // Without index_answer, keys go to the text entry; an ASCII key other than '/' or '~' clears
      // first_key.
      if (!q->index_answer) {
        if (key < 128 && key != '/' && key != '~') q->first_key = false;
        if (q->entry->visible()) q->entry->take_focus();
        q->entry->handle(FL_KEYDOWN);
      } else if (key == keys::kCtrlG) {
        q->cancel();
      } else if (q->dialog_type != kQueryItems) {
      } else if (key == FL_Up || key == FL_Down || key == keys::kCtrlP || key == keys::kCtrlN) {
        move_choice(key == FL_Up || key == keys::kCtrlP ? -1 : 1);
      } else if (key == '\r' || (q->other_key && key == q->other_key && q->n_items > 0)) {
        // Return chooses the entry picked with the arrows, or the first one
        const int chosen = q->key_choice >= 0 ? q->key_choice : 0;
        q->other_key_chosen = key != '\r';
        q->index = chosen;
        q->confirm();
        q->index = chosen;
      }
      return 1;
    }
    case FL_KEYUP: {
      if (!q) return 1;
      // The whole key symbol: a character's (0x0100FFE8 is U+FFE8) is no modifier key.
      int key = Fl::event_key();
      // A release the key repeat makes while the key is held is no release.
      if (Fl::get_key(key)) return 1;
      if (key == 0xffeb) key = 0xffe7;   // Super as Meta, as the pop keys take them
      if (key == 0xffec) key = 0xffe8;
      // Only the low 16 bits of the configured pop key are compared; releasing it closes the
      // symbol or emoji picker, and history_cb is cleared after the cancel.
      bool symbol = event_options.pop_symbol && key == (event_options.pop_symbol & 0xffff) &&
                    q->dialog_type == kQueryItems;
      bool emoji = event_options.pop_emoji && key == (event_options.pop_emoji & 0xffff) &&
                   q->dialog_type == kQueryImages;
      if (symbol || emoji) {
        q->cancel();
        q->history_cb = nullptr;
      }
      return 1;
    }
    case FL_MOVE:
      mouse_moved(Fl::event_x(), Fl::event_y());
      return 1;
    case FL_DRAG:
      mouse_drag(Fl::event_x(), Fl::event_y());
      return 1;
    case FL_MOUSEWHEEL:
      // Scroll stays within 0 to total_rows-visible_rows (0..30 for 40 and 10); with nothing to
      // scroll, 0 lets the event go elsewhere.
      if (q && q->n_items > 0 && q->total_rows > q->visible_rows) {
        int s = q->scroll + Fl::event_dy();
        int last = q->total_rows - q->visible_rows;
        q->scroll = s < 0 ? 0 : s > last ? last : s;
        redraw();
        return 1;
      }
      return 0;
    default:
      return 0;
  }
}

void FileList::mouse_moved(int px, int py) {
  Query* q = query;
  if (!q || !visible()) return;
  // During a lift drag, scroll follows the pointer: with y=0, h=220 (track 200), total_rows 40,
  // lift_offset 5 and py=115, scroll becomes (115-5-10)*40/200 = 20.
  if (button == 1 && lift_state == 2 && q->total_rows > q->visible_rows) {
    int track = h() - 20;
    if (track > 0) {
      int s = (py - (y() + lift_offset) - 10) * q->total_rows / track;
      int last = q->total_rows - q->visible_rows;
      q->scroll = s < 0 ? 0 : s > last ? last : s;
    }
    redraw();
    return;
  }
  // Otherwise only the hover is updated, with a redraw when it changes or when the pointer is off
  // every entry.
  lift_state = over_lift(px, py) ? 1 : 0;
  int c, r;
  if (hit(px, py, c, r) >= 0) {
    if (c != prev_c || r != prev_l) {
      prev_c = c;
      prev_l = r;
      redraw();
    }
  } else {
    prev_c = prev_l = -1;
    redraw();
  }
}

void FileList::move_choice(int step) {
  Query* q = query;
  if (!q || q->n_items <= 0 || q->total_rows <= 0) return;
  // The first step goes to the first entry (down) or the last (up); steps past either end are
  // ignored.
  int i = q->key_choice < 0 ? (step > 0 ? 0 : q->n_items - 1) : q->key_choice + step;
  if (i < 0 || i >= q->n_items) return;
  q->key_choice = i;
  // The chosen entry is shown as the hovered one, scrolled into view.
  const int row = i % q->total_rows;
  if (row < q->scroll) q->scroll = row;
  else if (row >= q->scroll + q->visible_rows) q->scroll = row - q->visible_rows + 1;
  // For example, with total_rows 8 and i=13, the column starts at 8 and the row is 5 minus scroll.
  prev_c = i / q->total_rows * q->total_rows;
  prev_l = row - q->scroll;
  redraw();
}

void FileList::mouse_drag(int px, int py) { mouse_moved(px, py); }

void FileList::button_released(int px, int py) {
  // Releasing the button ends a lift drag.
  button = 0;
  lift_state = over_lift(px, py) ? 1 : 0;
  redraw();
}

void FileList::button_pressed(int px, int py) {
  button = Fl::event_button();
  Query* q = query;
  if (button != 1 || !q || !visible()) return;
  int top, length;
  int right = content_x() + q->content_width;
  // A press on the lift starts a drag; above it pages up by visible_rows-1 and below it pages
  // down, so with 10 visible rows and scroll 0 the scroll becomes 9.
  if (lift_extent(top, length) && px >= right - 16 && px <= right - 6) {
    int last = q->total_rows - q->visible_rows;
    if (py >= top && py <= top + length) {
      lift_state = 2;
      lift_offset = py - top;
    } else if (py < top) {
      if (q->scroll > 0) {
        int s = q->scroll - q->visible_rows + 1;
        q->scroll = s > 0 ? s : 0;
      }
    } else if (q->scroll < last) {
      int s = q->scroll + q->visible_rows - 1;
      q->scroll = s < last ? s : last;
    }
    redraw();
    return;
  }
  int c, r;
  int i = hit(px, py, c, r);
  if (i >= 0) choose(i);
}

// Acts on a picked entry according to the dialog type; item and file choices go into the answer
// and the entry field.
void FileList::choose(int i) {
  Query* q = query;
  NuvWidget* pane = q->owner ? q->owner->current_pane() : nullptr;   // for the pickers' callbacks
  switch (q->dialog_type) {
    case kQueryImages:
      q->index = i;
      // A picker's history_cb takes the choice in place of confirm.
      if (q->history_cb) q->history_cb(pane, i);
      else q->confirm();
      break;
    case kQueryItems: {
      const char* item = (const char*)q->list[i] + 1;
      // The copy is cut to fit answer with its terminating zero.
      size_t n = strnlen(item, sizeof q->answer - 1);
      memcpy(q->answer, item, n);
      q->answer[n] = 0;
      q->entry->value((const unsigned char*)q->answer);
      q->entry->redraw();
      // Without auto_confirm, the choice only fills the entry.
      if (!q->auto_confirm) break;
      q->index = i;
      if (q->history_cb) q->history_cb(pane, i);
      else q->confirm();
      break;
    }
    case kQueryFileName: {
      const char* name = (const char*)q->list[i] + 1;
      // The picked name replaces what follows the last '/': "src/ma" with "main.cpp" gives
      // "src/main.cpp".
      char* slash = strrchr(q->answer, '/');
      size_t keep = slash ? (size_t)(slash - q->answer) + 1 : 0;
      size_t n = strlen(name);
      // The 2 covers the trailing '/' a directory gets and the terminating zero.
      if (keep + n + 2 > sizeof q->answer) break;   // no room for the name and its '/'
      memcpy(q->answer + keep, name, n + 1);
      // The answer is resolved before stat, because it may be relative to the prompt's directory.
      char* resolved = q->resolve(q->answer);
      struct stat st;
      bool is_dir = resolved && stat(resolved, &st) == 0 && S_ISDIR(st.st_mode);
      if (is_dir) {
        strcat(q->answer, "/");
        q->first_key = false;
        q->add_char();
        // If the prompt stopped waiting during add_char, the entry is left alone.
        if (!q->waiting) break;
      }
      q->entry->value((const unsigned char*)q->answer);
      q->entry->redraw();
      // A file, unlike a directory, confirms at once when auto_confirm is set.
      if (!is_dir && q->auto_confirm) q->confirm();
      break;
    }
    default:
      break;
  }
}
