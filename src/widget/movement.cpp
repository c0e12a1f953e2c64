/*
 * Moves the cursor by characters, words, lines, pages and underlined stretches, and measures how
 * wide each character is shown. The buffer keeps a newline sentinel before buf_start and at
 * buf_end, so backward walks on p[-1] and forward memchr searches end without extra checks. A
 * parallel attribute array holds a byte for every text byte, reached as attr_start plus the same
 * offset. Widths come from glyph tables shared by every view; sync_widths compares this view's
 * settings with the ones it last used before any measurement. walk_columns adds remembered points
 * to the column memo so that later walks can resume from them. Line moves keep the pixel goal
 * column cur_col and turn it back into a byte offset with to_curcol.
 */
#include <climits>
#include <cstring>

#include <FL/fl_draw.H>
#include <FL/x.H>

#include "widget/glyph_widths.h"
#include "widget/nuv_widget.h"
#include "core/text/grapheme.h"
#include "core/text/raw_ranges.h"

// Stays null until a mode installs it, and until then line_comment_at reports 0.
int (*NuvWidget::mode_line_comment)(NuvMode*, const unsigned char*) = nullptr;

namespace {

// Widths come from the routines of the font selected last (8 px a character without a display).
int utf8_width(const unsigned char* s, int len) { return NuvWidget::string_width((const char*)s, len); }

bool is_delimiter(const char* delims, unsigned char c) {
  // A NUL byte always delimits, whatever the delimiter set holds.
  return c == 0 || strchr(delims, (char)c) != nullptr;
}

// n times: the delimiters, the word, and with `trailing` the delimiters after it.
unsigned char* skip_words(const char* d, unsigned char* p, unsigned char* end, int n, bool trailing) {
  // For example, from the start of "  foo  bar" with n 1, the point lands right after "foo"
  // without `trailing` and on the "b" with it.
  for (int i = 0; i < n && p < end; i++) {
    while (p < end && is_delimiter(d, *p)) p++;
    while (p < end && !is_delimiter(d, *p)) p++;
    while (trailing && p < end && is_delimiter(d, *p)) p++;
  }
  return p;
}

}  // namespace

int NuvWidget::line_comment_at(const unsigned char* p) {
  return mode_line_comment ? mode_line_comment(eff_mode, p) : 0;
}

// --- characters and words -----------------------------------------------------------------

// In offsets, which step over the gap after the line typed in.
bool NuvWidget::forward_char(int n) {
  // A count of 0 succeeds without moving. A count that would pass the end fails and leaves point
  // where it was.
  int64_t at = offset_of(point);
  if (n < 0 || length() - at < n) return false;
  move_point_to(at_offset(at + n));
  return true;
}

bool NuvWidget::backward_char(int n) {
  int64_t at = offset_of(point);
  if (n < 0 || at < n) return false;
  move_point_to(at_offset(at - n));
  return true;
}

bool NuvWidget::forward_word(int n) {
  if (n < 0 || point >= buf_end) return false;
  move_point_to(skip_words(word_delimiters(), point, buf_end, n, true));
  return true;
}

bool NuvWidget::end_word(int n) {
  if (n < 0 || point >= buf_end) return false;
  move_point_to(skip_words(word_delimiters(), point, buf_end, n, false));
  return true;
}

bool NuvWidget::backward_word(int n) {
  if (n < 0 || point <= buf_start) return false;
  const char* d = word_delimiters();
  unsigned char* p = point;
  // Each pass skips delimiters back and then the word, so point lands on the first byte of the nth
  // word before it.
  for (int i = 0; i < n && p > buf_start; i++) {
    while (p > buf_start && is_delimiter(d, p[-1])) p--;
    while (p > buf_start && !is_delimiter(d, p[-1])) p--;
  }
  move_point_to(p);
  return true;
}

bool NuvWidget::goto_location(unsigned char* p) {
  // Returns false when point is already at p, as well as when p is outside the text.
  if (p == point || !p || p < buf_start || p > buf_end) return false;
  move_point_to(p);
  return true;
}

bool NuvWidget::swap_point_mark() {
  unsigned char* m = mark();
  // mark() is assignable, so the old point becomes the mark before point moves to the old mark.
  if (!m || m == point || m < buf_start || m > buf_end) return false;
  mark() = point;
  move_point_to(m);
  return true;
}

void NuvWidget::end_of_buffer() {
  // With a current line table the last line's index is known, so point, its attribute and cur_line
  // are set directly, and the column is left for later recomputation.
  if (table_current()) {
    point = buf_end;
    attr_point = attr_end;
    cur_line = n_lines - 1;
  } else {
    move_point_to(buf_end);
  }
  col_stale = 1;
}

// --- lines --------------------------------------------------------------------------------

void NuvWidget::beginning_of_line() {
  // Column 0 is exact, so nothing is marked stale and any horizontal scroll is undone.
  unsigned char* p = cursor_line_start();
  point = p;
  attr_point = attr_start + (p - buf_start);
  cur_col = 0;
  h_scroll = 0;
  col_stale = 0;
}

void NuvWidget::end_of_line() {
  // The table is used only when point lies inside the range it gives for cur_line; otherwise the
  // newline is searched for.
  if (table_current() && cur_line >= 0 && cur_line < n_lines && line_start[cur_line] <= point &&
      point < line_start[cur_line + 1]) {
    point = before_line(line_start[cur_line + 1]);   // the newline, or buf_end on the last line
  } else {
    unsigned char* p = (unsigned char*)memchr(point, '\n', (size_t)(buf_end - point));
    point = p ? p : buf_end;
  }
  attr_point = attr_start + (point - buf_start);
  col_stale = 1;
}

// The leading sentinel's attribute is 0, so the walk back stops there; the end sentinel's too.
unsigned char* NuvWidget::beginning_of_line(unsigned char* p) {
  if (p < buf_start) return buf_start;
  if (p > buf_end) p = buf_end;
  for (;;) {
    while (p[-1] != '\n') p--;
    // A newline that is a soft break does not end the line, so the walk continues before it.
    // buf_start itself always ends the walk.
    if (p == buf_start || !is_soft_break(p - 1)) return p;
    p--;
  }
}

unsigned char* NuvWidget::end_of_line(unsigned char* p) {
  if (p < buf_start) p = buf_start;
  if (p >= buf_end) return buf_end;
  for (;;) {
    // Soft breaks are stepped over in the same way until a real newline or buf_end.
    p = (unsigned char*)memchr(p, '\n', (size_t)(buf_end - p));
    if (!p) return buf_end;
    if (!is_soft_break(p)) return p;
    p++;
  }
}

bool NuvWidget::next_line(int n) {
  if (n < 1) return false;
  unsigned char* p = point;
  // Fails, without moving point, when fewer than n newlines lie ahead.
  for (int i = 0; i < n; i++) {
    p = (unsigned char*)memchr(p, '\n', (size_t)(buf_end - p));
    if (!p || p == buf_end) return false;   // (the newline at buf_end is the end sentinel)
    p = past_newline(p);
  }
  // Keeps the goal column: to_curcol turns the pixel column cur_col into a byte offset on the new
  // line, and the result is clamped to buf_end.
  unsigned char* target = p + to_curcol(cur_col, p, attr_start + (p - buf_start), false);
  move_point_to(target > buf_end ? buf_end : target);
  return true;
}

bool NuvWidget::previous_line(int n) {
  if (n < 1) return false;
  unsigned char* p = point;
  while (p[-1] != '\n') p--;
  for (int i = 0; i < n; i++) {
    // Reaching buf_start with lines still to go fails without moving point.
    if (p <= buf_start) return false;
    p = before_line(p);
    while (p[-1] != '\n') p--;
  }
  move_point_to(p + to_curcol(cur_col, p, attr_start + (p - buf_start), false));
  return true;
}

bool NuvWidget::next_page(int n) {
  if (n < 1) return false;
  make_lines(false);
  if (cur_line < 0) set_cur_line();
  // Keeps one line of overlap: 20 visible rows and n 1 move 19 lines. The product is computed in
  // 64 bits so that a large n cannot overflow.
  int64_t d = (int64_t)(n_visible - 1) * n;
  // No page move is made when the top line would reach the last line.
  if (d < 1 || top_line + d >= n_lines - 1) return false;
  // The cursor moves only as far as the last line; the view moves by the same amount.
  if (cur_line + d >= n_lines) d = n_lines - 1 - cur_line;
  if (d < 1) return false;
  top_line += (int)d;
  next_line((int)d);
  return true;
}

// The view scrolls even when the cursor cannot follow.
bool NuvWidget::prev_page(int n) {
  if (n < 1 || top_line <= 0) return false;
  int64_t d = (int64_t)(n_visible - 1) * n;
  // Stops at the first line: a top line of 7 scrolls back only 7.
  if (d > top_line) d = top_line;
  if (d < 1) return false;
  top_line -= (int)d;
  previous_line((int)d);
  return true;
}

// --- underlined stretches -------------------------------------------------------------------

namespace {
inline bool selected(unsigned char attr, unsigned char mask) {
  // Attributes of 32 and up mark underlined text, and their top three bits pick a bit of mask:
  // 0x45 selects mask bit 2. Values under 32 never match.
  return attr >= 32 && (mask >> (attr >> 5)) & 1;
}
}  // namespace

bool NuvWidget::_next_underlined_word(unsigned char mask) {
  // Leaves the underlined stretch point is in, finds the next stretch that mask selects, and puts
  // point just after it.
  unsigned char* a = attr_point;
  while (a < attr_end && *a >= 32) a++;
  while (a < attr_end && !selected(*a, mask)) a++;
  if (a >= attr_end) return false;
  while (a < attr_end && selected(*a, mask)) a++;
  move_point_to(buf_start + (a - attr_start));
  return true;
}

bool NuvWidget::_prev_underlined_word(unsigned char mask) {
  // Steps back out of the stretch point is in and stops just after the end of the previous
  // selected stretch, where point lands.
  unsigned char* a = attr_point;
  while (a > attr_start && a[-1] >= 32) a--;
  while (a > attr_start && !selected(a[-1], mask)) a--;
  if (a <= attr_start) return false;
  move_point_to(buf_start + (a - attr_start));
  return true;
}

// --- measuring ------------------------------------------------------------------------------

int NuvWidget::char_disp(const unsigned char& c, unsigned char* out) {
  // In octal display, printable ASCII is shown as the character and a blank, and any other byte as
  // three octal digits and a blank: 0x1B gives "033 ". Up to 4 bytes are written.
  if (octal) {
    if (c >= 0x20 && c <= 0x7E) {
      out[0] = c;
      out[1] = ' ';
      return 2;
    }
    out[0] = (unsigned char)('0' + (c >> 6));
    out[1] = (unsigned char)('0' + ((c >> 3) & 7));
    out[2] = (unsigned char)('0' + (c & 7));
    out[3] = ' ';
    return 4;
  }
  // A one-line field shows this byte as ^J.
  if (c == 0xA0 && monoline) {
    out[0] = '^';
    out[1] = 'J';
    return 2;
  }
  // Four bytes have their own symbol rows, used only when the row has text.
  int row = c == 0xA4 ? 0 : c == 0xAA ? 1 : c == 0xBA ? 2 : c == 0xB4 ? 3 : -1;
  if (row >= 0 && utf8_symbols[row].text) {
    memcpy(out, utf8_symbols[row].text, (size_t)utf8_symbols[row].len);
    return utf8_symbols[row].len;
  }
  // Control bytes get caret form: 0x01 gives ^A.
  if (c < 0x20) {
    out[0] = '^';
    out[1] = (unsigned char)(c + 0x40);
    return 2;
  }
  out[0] = c;
  return 1;
}

// The text of c as shown, measured in the font selected last.
int NuvWidget::shown_width(unsigned char c, unsigned char* out) {
  int n = char_disp(c, out);
  bool symbol = !octal && (c == 0xA4 || c == 0xAA || c == 0xBA || c == 0xB4);
  if (symbol || out[0] < 0x80) return utf8_width(out, n);   // ASCII forms and symbols are UTF-8
  // A shown byte of 0x80 or above is Latin-1 and is measured as its two-byte UTF-8 form: 0xE9
  // becomes C3 A9.
  unsigned char u[2] = {(unsigned char)(0xC0 | (out[0] >> 6)), (unsigned char)(0x80 | (out[0] & 0x3F))};
  return utf8_width(u, 2);   // one Latin-1 byte
}

// A thin space inside guillemets.
int NuvWidget::thin_space(unsigned char c) {
  if (octal || (c != 0xAB && c != 0xBB)) return 0;
  // A quarter of a blank, since tab_width_px is blank width times tab_equiv. For example, a blank
  // of 8 and tab_equiv 4 give 32/16, which is 2 px before the closing guillemet and 3 px after the
  // opening one.
  int q = tab_width_px / (4 * (tab_equiv > 0 ? tab_equiv : 1));
  return c == 0xAB ? q : q + 1;
}

int NuvWidget::char_width(const unsigned char& c, unsigned char* out) {
  // Outside octal display, bytes 0x80 to 0x9F are emoji codes, drawn as an image one emoji size
  // square.
  if (!octal && c >= 0x80 && c <= 0x9F) return emoji_size();
  return shown_width(c, out) + thin_space(c);
}

int NuvWidget::emoji_size() {
  sync_widths();
  return measure.emoji;
}

// The tables are shared by every view; which table a style uses, and whether the columns this
// view knows still hold, depend on these settings of the view.
void NuvWidget::sync_widths() {
  // Builds a fingerprint of every setting that changes widths: per-style font slots, fonts, sizes,
  // tab width, the shared tables' generation and the display flags. When the fingerprint matches
  // the last one, nothing is recomputed.
  unsigned char now[sizeof measure.settings];
  int n = 0;
  auto put = [&](const void* v, size_t len) {
    memcpy(now + n, v, len);
    n += (int)len;
  };
  for (int s = 0; s < 32; s++) now[n++] = style_map[s][0];
  for (const FontSlot& f : look.fonts) {
    now[n++] = f.font;
    now[n++] = (unsigned char)f.size_offset;
    now[n++] = f.flags;
  }
  uint32_t generation = glyph_widths.generation();
  // Packs octal, monoline and whether a display is open into one byte. This byte is also part of
  // each table's key.
  unsigned char flags = (unsigned char)(octal | monoline << 1 | (fl_display != nullptr) << 2);
  put(&font_size, sizeof font_size);
  put(&default_font_size, sizeof default_font_size);
  put(&tab_width_px, sizeof tab_width_px);
  put(&tab_equiv, sizeof tab_equiv);
  put(&generation, sizeof generation);
  now[n++] = flags;
  if (n == measure.settings_len && !memcmp(now, measure.settings, (size_t)n)) return;
  memcpy(measure.settings, now, (size_t)n);
  measure.settings_len = n;
  // Changed settings make every remembered column of this view wrong.
  columns.forget();
  measure.emoji = font_size > 0 ? font_size : 1;
  if (fl_display) {   // the caller's font stays selected
    Fl_Font font = fl_font();
    Fl_Fontsize size = fl_size();
    int text_size = font_size + look.fonts[0].size_offset;
    fl_font(look.fonts[0].font, text_size > 0 ? text_size : 1);
    // The emoji size is the line height of the text font, or the font size when there is no
    // display.
    measure.emoji = fl_height() > 0 ? fl_height() : 1;
    fl_font(font, size);
  }
  for (int s = 0; s < 32; s++) {
    int slot = style_map[s][0] < kNumFontSlots ? style_map[s][0] : 0;
    const FontSlot& f = look.fonts[slot];
    int size = font_size + f.size_offset;
    // The key also holds the Greek slot and the slot's font flags, so that styles shown
    // differently get separate tables.
    unsigned shown = flags | (slot == kGreekFontSlot) << 3 | (unsigned)f.flags << 4;
    measure.table[s] = glyph_widths.table({f.font, size < 1 ? 1 : size, shown});
  }
  // A changed generation means the shared tables were emptied while this view was taking them.
  // Setting settings_len to -1 forces the recursive call to take them again.
  if (glyph_widths.generation() != generation) {   // the tables were full and went: again
    measure.settings_len = -1;
    sync_widths();
  }
}

int NuvWidget::cached_advance(const unsigned char* p, const unsigned char* a, int x, int& len,
                              RawCursor* walk) {
  len = 1;
  unsigned char c = *p;
  if (c == '\t') {
    // Tabs advance to the next multiple of the tab width: x 10 with stops of 32 gives 22.
    int stop = tab_width_px > 0 ? tab_width_px : 1;
    return (x / stop + 1) * stop - x;
  }
  // The low five bits of the attribute are the style, and text with no attributes uses style 0.
  int style = a ? *a & 31 : 0;
  int* table = measure.table[style];
  if (!octal) {
    // n is the length of a raw UTF-8 sequence at p, with 0 for none. The walk cursor, when given,
    // lets successive calls along a line continue from the previous one.
    int n = walk ? raw_len_at(p, *walk) : raw_len_at(p);
    // A cluster is measured whole; one led by a character shown on its own (an emoji code, a
    // symbol, a control character, a guillemet) is as wide as that character.
    int cl = cluster_len_at(p, walk, n);
    if (cl < 1) cl = 1;
    bool alone = !n && ((c >= 0x80 && c <= 0x9F) || c < 0x20 || c == 0xA4 || c == 0xAA ||
                        c == 0xBA || c == 0xB4 || c == 0xAB || c == 0xBB || (monoline && c == 0xA0));
    if (n || (cl > 1 && !alone)) {
      len = cl;
      // A cluster's width is cached by its bytes in the style's table. An unknown width is
      // measured once in the style's font and then stored.
      int w = glyph_widths.sequence(table, p, cl);
      if (w == GlyphWidths::kUnknown) {
        set_fl_font(style_map[style][0]);
        unsigned char s[4 * 4 * grapheme::kMaxCodePoints + 8];
        w = utf8_width(s, (int)to_utf8(p, cl, s, false));
        glyph_widths.set_sequence(table, p, cl, w);
      }
      return w;
    }
    // A cluster led by a character shown on its own is stepped over whole but measured as its
    // first byte.
    len = cl;
    if (c >= 0x80 && c <= 0x9F) return measure.emoji;   // emoji image
  }
  int w = table[c];
  // Single-byte widths are filled lazily, with the style's font selected before measuring.
  if (w == GlyphWidths::kUnknown) {
    set_fl_font(style_map[style][0]);
    unsigned char out[8];
    w = table[c] = shown_width(c, out);
  }
  return w + thin_space(c);
}

int NuvWidget::char_advance(const unsigned char* p, const unsigned char* a, int x, int& len) {
  sync_widths();
  return cached_advance(p, a, x, len, nullptr);
}

// The walk keeps a point every stride of the line for the cursor's line (or for any long line
// while none is kept), and the point where it ends.
NuvWidget::ColumnWalk NuvWidget::walk_columns(const unsigned char* from, const unsigned char* to,
                                              int x_stop, const unsigned char* attrs) {
  sync_widths();
  const int64_t f = from - buf_start;
  // Columns are remembered only for the text's own attributes, since other attributes could give
  // other widths.
  const bool known = attrs == attr_start + f;   // the text's own attributes: columns can be kept
  const unsigned char* p = from;
  int x = 0;
  ColumnMemo::Point k;
  // Resumes from the nearest remembered point: before the end offset for a full measure, or below
  // x_stop for a search.
  if (known && (x_stop == INT_MAX ? columns.before(f, to - buf_start, k)
                                  : columns.below_x(f, x_stop, k))) {
    p = buf_start + k.offset;
    x = k.x;
  }
  const bool cursor_line = table_current() && cur_line >= 0 && cur_line < n_lines &&
                           line_start[cur_line] == from;
  // The walk may replace the memo's line when it walks the cursor's line, when the memo holds
  // none, or when there is no current line table.
  const bool take_over = known && (cursor_line || columns.from() < 0 || !table_current());
  const unsigned char* a = attrs ? attrs + (p - from) : nullptr;
  const unsigned char* next_kept = p + ColumnMemo::kStride;
  RawCursor raw_walk;
  ColumnWalk r = {p, x, 0, 0, false};
  while (p < to && *p != '\n') {
    int len;
    int w = cached_advance(p, a, x, len, &raw_walk);
    // The walk stops on the character that would reach x_stop, giving its start, the x before it,
    // its length and its width.
    if (w >= x_stop - x) {
      r = {p, x, len, w, true};
      break;
    }
    x += w;
    p += len;
    if (a) a += len;
    // A point is remembered about every kStride bytes, so a later walk starts at most that far
    // back.
    if (p >= next_kept && known) {
      columns.note(f, {p - buf_start, x}, false, take_over);
      next_kept = p + ColumnMemo::kStride;
    }
  }
  if (!r.hit) r = {p, x, 0, 0, false};
  // The end point is remembered as well, flagged as the place where the walk stopped.
  if (known) columns.note(f, {r.p - buf_start, r.x}, true, take_over);
  return r;
}

// A raw UTF-8 sequence is a character like any other: the cursor lands after it without
// `stop`, on it with `stop`, and never inside it.
int NuvWidget::to_curcol(int x, const unsigned char* line, const unsigned char* attrs, bool stop) {
  // A column under 1 is offset 0 without walking.
  if (x < 1) return 0;
  // The end is past buf_end, so only the newline (or the sentinel at buf_end) ends the walk.
  ColumnWalk r = walk_columns(line, buf_end + 1, x, attrs);
  // For example, with 8 px characters and x 20, the third character is hit at x 16. With `stop`
  // the offset is 2; without it, or when the character is a tab, the offset is 3.
  if (r.hit) return (int)((stop && *r.p != '\t' ? r.p : r.p + r.len) - line);
  return (int)(r.p - line);
}

int NuvWidget::get_column(const unsigned char* from, const unsigned char* to) {
  // INT_MAX is never reached, so this returns the x at `to` or at the first newline.
  return walk_columns(from, to, INT_MAX, attr_start + (from - buf_start)).x;
}

unsigned char* NuvWidget::cursor_line_start() {
  // The line table is trusted only when point lies in cur_line's range; otherwise the walk goes
  // back to the previous newline.
  if (table_current() && cur_line >= 0 && cur_line < n_lines && line_start[cur_line] <= point &&
      point < line_start[cur_line + 1])
    return line_start[cur_line];
  unsigned char* p = point;
  while (p[-1] != '\n') p--;   // the leading sentinel stops the walk
  return p;
}
