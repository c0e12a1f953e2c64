/*
 * Holds up to 128 heap-copied item strings with their cached lengths, sorts them, sizes and places
 * the list against the owning pane, draws it, and maps keys and clicks to items. The expected
 * order is add, sort, setsize, then draw and keyboard calls. sort and setsize read the cached
 * lengths, and draw scrolls `first` so that `current` stays in view. The owner supplies line
 * height, visible rows, fonts and colours; without one, setsize falls back to 16 px rows and 3
 * visible rows, and draw does nothing. set_word copies the word under the menu so that
 * word_still_there can check the buffer before a choice is applied.
 */
#include "widget/menu_nuv.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cstring>
#include <new>

#include "widget/drawing.h"
#include "widget/key_codes.h"
#include "widget/key_translation.h"
#include "widget/nuv_widget.h"

namespace {

// Counts the bytes of 0xC0 or above, so "abc" gives 0 and a string with two such bytes gives 2.
int accented(const char* s) {
  int n = 0;
  for (; *s; s++) n += (unsigned char)*s >= 0xC0;
  return n;
}

// Fewer such bytes sort first whatever the letters, and strcmp breaks ties only between equal
// counts.
bool item_less(const char* a, const char* b) {
  int na = accented(a), nb = accented(b);
  if (na != nb) return na < nb;
  return strcmp(a, b) < 0;
}

void set_colour(uint32_t c) { fl_color((Fl_Color)c); }

}  // namespace

MenuNuv::~MenuNuv() {
  for (int i = 0; i < count; i++) delete[] items[i];
  delete[] word_;
}

// A null item or a full menu adds nothing and leaves count unchanged. The copy is owned by the
// menu and freed in the destructor.
bool MenuNuv::add(const char* item) {
  if (count >= kMaxItems || !item) return false;
  size_t n = strlen(item);
  char* copy = new (std::nothrow) char[n + 1];
  if (!copy) return false;
  memcpy(copy, item, n + 1);
  items[count] = copy;
  lengths[count] = (int)n;
  count++;
  return true;
}

void MenuNuv::sort() {
  // stable_sort moves only the pointers, so the lengths array no longer matches and is rebuilt
  // from the sorted items.
  std::stable_sort(items, items + count, item_less);
  for (int i = 0; i < count; i++) lengths[i] = (int)strlen(items[i]);
}

void MenuNuv::setsize() {
  int L = owner && owner->line_height > 0 ? owner->line_height : 16;
  int R = owner ? owner->n_visible : 3;
  // A pane of one or two rows still shows one item.
  rows = std::max(1, std::min(count, R - 2));
  first = 0;
  // Two pixels of frame above and below the rows, so 5 rows of 16 px give 84.
  height = rows * L + 4;
  if (owner) {
    // y is just under the word's line. Without room there the menu goes above that line, or
    // stays under it with fewer rows, whichever shows more: it never covers the word.
    const int oy = owner->y(), oh = owner->h();
    // The space left under y and above the word's line, each less a 2 px margin. For example, with
    // L 16, below 50 and above 200, the menu goes up, keeps its 5 rows (196/16 is 12) and its top
    // moves to y - 16 - 84 - 1.
    const int below = oy + oh - y - 2, above = y - L - oy - 2;
    if (height > below) {
      const bool up = above > below;
      rows = std::max(1, std::min(rows, ((up ? above : below) - 4) / L));
      height = rows * L + 4;
      if (up) y = y - L - height - 1;
    }
  }
  int widest = 0;
  if (fl_display && owner) {
    fl_font(draw_options.mono_font, owner->font_size);
    for (int i = 0; i < count; i++) widest = std::max(widest, (int)fl_width(items[i], lengths[i]));
  } else {
    // Without a display each byte counts as 8 px.
    for (int i = 0; i < count; i++) widest = std::max(widest, 8 * lengths[i]);
  }
  width = widest + 6;
}

void MenuNuv::draw() {
  if (!owner || count <= 0) return;
  int L = owner->line_height > 0 ? owner->line_height : 16;
  // The clip reaches 7 px past the box above and below so that the scroll arrows can be drawn.
  fl_push_clip(x - 2, y - 7, width + 4, height + 14);
  set_colour(owner->look.background);
  fl_rectf(x, y, width, height);
  set_colour(owner->look.fold_mark);
  fl_line_style(FL_SOLID, 1);
  fl_rect(x + 1, y + 1, width - 2, height - 2);
  fl_line_style(0);
  // Scrolls the window of rows just enough to show current: current 9 with 5 rows makes first 5.
  if (current >= first + rows) first = current - rows + 1;
  if (current < first) first = current;
  set_colour(draw_options.long_line_colour);
  // An upward triangle shows items hidden above, and the one under the box shows items hidden
  // below.
  if (first > 0)
    fl_polygon(x - 2, y - 2, x + width, y - 2, x + (width + 2) / 2 - 2, y - 8);
  if (first + rows < count)
    fl_polygon(x, y + height - 1, x + width, y + height - 1, x + width / 2, y + height + 6);
  int ascent = owner->drawing.ascent;
  int top = y + 2;
  // Rows are drawn until the box is full, so at most `rows` items appear.
  for (int i = first; i < count && top < y + height - 2; i++, top += L) {
    bool cur = i == current;
    fl_font(cur ? draw_options.mono_bold_font : draw_options.mono_font, owner->font_size);
    set_colour(cur ? owner->look.colours[owner->style_map[0][1]] : owner->look.fold_mark);
    fl_draw(items[i], lengths[i], x + 2, top + ascent);
  }
  fl_pop_clip();
}

void MenuNuv::move(int step) {
  if (count <= 0) return;
  // The double modulo wraps both ways: current 0, step -1 and count 5 give 4.
  current = ((current + step) % count + count) % count;
  if (owner) owner->redraw();
}

int MenuNuv::keyboard(int key) {
  if (count <= 0) return 0;   // nothing to choose: never stays open
  int m = owner ? owner->mod_state : 0;
  // The toolkit reports Shift+Tab as this separate symbol, so it is folded back into Tab with
  // Shift set.
  if (key == 0xfe20) {        // ISO_Left_Tab: Shift+Tab
    key = FL_Tab;
    m |= kKeyShift;
  }
  switch (key) {
    case FL_Tab:
      // Tab with any of Shift, Ctrl or Meta steps back.
      move(m & (kKeyShift | kKeyCtrl | kKeyMeta) ? -1 : 1);
      return 1;
    case FL_Down:
    case keys::kCtrlN:
      move(1);
      return 1;
    case FL_Up:
    case keys::kCtrlP:
      move(-1);
      return 1;
    case FL_Enter:
    case FL_KP_Enter:
    case keys::kReturn:
      // The choice is reported before the 0 that makes the owner delete the menu.
      if (callback) callback(current, this);
      return 0;
    case FL_Escape:
    case keys::kCtrlG:
      return 0;
    default:
      // Another key closes the menu and does what it does; a modifier alone waits for its key.
      return is_modifier_key(key) ? 1 : 2;
  }
}

int MenuNuv::item_at(int px, int py) const {
  if (!owner || px < x || px >= x + width || py < y + 2 || py >= y + height - 2) return -1;
  const int L = owner->line_height > 0 ? owner->line_height : 16;
  // Rows start 2 px below y, so with 16 px rows a click at y + 20 picks first + 1.
  const int i = first + (py - y - 2) / L;
  return i < count ? i : -1;
}

bool MenuNuv::contains(int px, int py) const {
  return px >= x && px < x + width && py >= y && py < y + height;
}

bool MenuNuv::set_word(int64_t pos, int len) {
  // The previous word is dropped first, so a failed call leaves the menu with no word.
  delete[] word_;
  word_ = nullptr;
  word_pos = -1;
  word_len = 0;
  // The range must lie inside the owner's text.
  if (!owner || pos < 0 || len < 0 || pos + len > owner->length()) return false;
  word_ = new (std::nothrow) char[(size_t)len + 1];
  if (!word_) return false;
  memcpy(word_, owner->buf_start + pos, (size_t)len);
  word_[len] = 0;
  word_pos = pos;
  word_len = len;
  return true;
}

bool MenuNuv::word_still_there() const {
  if (!owner || !word_ || word_pos < 0) return false;
  if (word_pos + word_len > owner->length()) return false;
  // Any change to the bytes at the offset, or text too short to hold them, makes the word gone.
  return !memcmp(owner->buf_start + word_pos, word_, (size_t)word_len);
}
