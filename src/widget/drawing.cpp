#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>

#include <FL/Fl.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include "widget/drawing.h"
#include "widget/emoji_images.h"
#include "widget/glyph_fonts.h"
#include "widget/menu_nuv.h"

#include "core/modes/colouring.h"
#include "core/spelling/spell_check.h"
#include "widget/nuv_widget.h"
#include "core/text/grapheme.h"
#include "core/text/wide_chars.h"
#include "platform/text_surface.h"

// Drawing runs in two steps: layout_pane (or layout_mono) computes what is shown into
// `layout` and the view state (first line, horizontal scroll, gutter), then the paint step
// hands it to the toolkit. Only the paint step needs a display.

const uint32_t NuvWidget::linenum_colour[8] = {0x80808000, 0xa0600000, 0xc0700000, 0xe0800000,
                                               0xff900000, 0x50a06000, 0x50c07000, 0x50e08000};

namespace {

// Without a display (before it opens, and in tests) every character is 8 px wide, a wide one
// 16, and the font is 14 px high with a descent of 3, as the measuring primitives assume.
const int kFixedCharWidth = 8;
const uint32_t kGutterRuleColour = 0x80808000;
const uint32_t kCursorLineNumberColour = 0xffffff00;   // colour index 255
const int kMaxRunBytes = 256;                          // runs are measured in pieces

bool display_open() { return fl_display != nullptr; }

void set_colour(uint32_t c) {
  fl_color((uchar)(c >> 24), (uchar)(c >> 16), (uchar)(c >> 8));
}

uint32_t blend(uint32_t from, uint32_t to, int amount, int of) {
  uint32_t out = 0;
  for (int shift = 8; shift <= 24; shift += 8) {
    int a = (int)((from >> shift) & 0xff), b = (int)((to >> shift) & 0xff);
    out |= (uint32_t)((a * (of - amount) + b * amount) / of) << shift;
  }
  return out;
}

int utf8_chars(const char* s, int len) {
  int n = 0;
  for (int i = 0; i < len; i++) n += ((unsigned char)s[i] & 0xC0) != 0x80;
  return n;
}

int put_utf8(unsigned cp, char* out) {
  if (cp < 0x80) {
    out[0] = (char)cp;
    return 1;
  }
  if (cp < 0x800) {
    out[0] = (char)(0xC0 | (cp >> 6));
    out[1] = (char)(0x80 | (cp & 0x3F));
    return 2;
  }
  out[0] = (char)(0xE0 | (cp >> 12));
  out[1] = (char)(0x80 | ((cp >> 6) & 0x3F));
  out[2] = (char)(0x80 | (cp & 0x3F));
  return 3;
}

// The Greek slot shows ASCII letters as the symbol font's Greek letters.
const unsigned short kGreekUpper[27] = {  // '@' to 'Z'
    0x390, 0x391, 0x392, 0x3A7, 0x394, 0x395, 0x3A6, 0x393, 0x397, 0x399, 0x3D1, 0x39A, 0x39B, 0x39C,
    0x39D, 0x39F, 0x3A0, 0x398, 0x3A1, 0x3A3, 0x3A4, 0x3A5, 0x3C2, 0x3A9, 0x39E, 0x3A8, 0x396};
const unsigned short kGreekLower[27] = {  // '`' to 'z'
    0x3B0, 0x3B1, 0x3B2, 0x3C7, 0x3B4, 0x3B5, 0x3C6, 0x3B3, 0x3B7, 0x3B9, 0x3D5, 0x3BA, 0x3BB, 0x3BC,
    0x3BD, 0x3BF, 0x3C0, 0x3B8, 0x3C1, 0x3C3, 0x3C4, 0x3C5, 0x3D6, 0x3C9, 0x3BE, 0x3C8, 0x3B6};

// A UTF-8 text with its letters made Greek; out holds 3 bytes per input byte.
int greek_text(const char* s, int len, char* out) {
  int n = 0;
  for (int i = 0; i < len; i++) {
    unsigned char c = (unsigned char)s[i];
    if (c >= 64 && c <= 90) n += put_utf8(kGreekUpper[c - 64], out + n);
    else if (c >= 96 && c <= 122) n += put_utf8(kGreekLower[c - 96], out + n);
    else out[n++] = (char)c;
  }
  return n;
}

void plain_draw(const char* s, int len, int x, int y) { glyph_fonts::draw(s, len, x, y); }

int plain_width(const char* s, int len) {
  if (!display_open()) return utf8_columns(s, len) * kFixedCharWidth;
  return glyph_fonts::width(s, len);
}

void greek_draw(const char* s, int len, int x, int y) {
  char buf[3 * kMaxRunBytes * 4];
  if (len > kMaxRunBytes * 4) len = kMaxRunBytes * 4;
  TextSurface::draw(buf, greek_text(s, len, buf), x, y);
}

int greek_width(const char* s, int len) {
  if (!display_open()) return utf8_chars(s, len) * kFixedCharWidth;
  char buf[3 * kMaxRunBytes * 4];
  if (len > kMaxRunBytes * 4) len = kMaxRunBytes * 4;
  return (int)(fl_width(buf, greek_text(s, len, buf)) + 0.5);
}

// The horizontal scroll steps back by tab widths until the cursor column shows.
int scroll_back_to(int column, int scroll, int tab) {
  while (scroll > 0 && column < scroll) scroll -= tab;
  return scroll < 0 ? 0 : scroll;
}

// The characters the layout shows one by one in the font of the piece before them.
bool single_char(unsigned char c, bool monoline) {
  return (c < 0x20 && c != '\t') || (c >= 0x80 && c <= 0x9F) || c == 0xA4 || c == 0xAA ||
         c == 0xBA || c == 0xB4 || (monoline && c == 0xA0);
}

bool grow(void*& array, int& cap, int need, size_t elem) {
  if (need <= cap) return true;
  int n = cap ? cap : 64;
  while (n < need) n *= 2;
  void* p = realloc(array, (size_t)n * elem);
  if (!p) return false;
  array = p;
  cap = n;
  return true;
}

}  // namespace

void (*NuvWidget::draw_string)(const char*, int, int, int) = plain_draw;
int (*NuvWidget::string_width)(const char*, int) = plain_width;

NuvWidget::PaneLook::PaneLook() {
  for (auto& f : fonts) f = FontSlot();
  colours[0] = draw_options.default_foreground_colour;
  colours[1] = draw_options.default_fold_mark_colour;
  colours[2] = draw_options.default_dummy_mark_colour;
  for (int i = 3; i < 32; i++) colours[i] = draw_options.default_foreground_colour;
  const DrawOptions& o = draw_options;
  const uint32_t classes[8] = {0, o.misspell_colour, o.mult_spell_colour, o.accented_colour,
                               o.alt_lang_colour, 0, 0, o.default_highlight_colour};
  for (int k = 0; k < 8; k++) {
    underline_colour[k] = classes[k] & 0xffffff00;
    underline_style[k] = (unsigned char)(classes[k] & 0xff);
    if (classes[k] && !underline_colour[k]) underline_colour[k] = 0x00000100;  // black, still on
  }
  background = draw_options.default_background_colour;
  fold_mark = draw_options.default_fold_mark_colour;
  dummy_mark = draw_options.default_dummy_mark_colour;
  selection = draw_options.default_selection_colour;
  selection_border = draw_options.default_selection_border_colour;
  highlight = draw_options.default_highlight_colour;
  highlight_border = draw_options.default_highlight_border_colour;
}

NuvWidget::PaneLayout::~PaneLayout() {
  free(rows);
  free(items);
  free(text);
}

void NuvWidget::PaneLayout::clear() {
  n_rows = n_items = text_len = 0;
  n_sel = n_hl = 0;
  cursor_shown = lift_shown = false;
  gutter_x = -1;
  long_line_rows = 0;
  rows_measured = 0;
}

// The lift's thumb when the lift shows: always visible, or revealed by the pointer.
void NuvWidget::layout_lift() {
  PaneLayout& L = layout;
  L.lift_shown = draw_options.lift_always_visible || drawing.lift_reveal > 0;
  if (!L.lift_shown) return;
  double t, s;
  lift_geometry(t, s);
  L.lift_x = x() + w() - draw_options.lift_width - 5 + 3;
  L.lift_w = draw_options.lift_width - 4;
  L.lift_y = y() + 4 + (int)t;
  L.lift_h = (int)s;
}

// --- fonts -----------------------------------------------------------------------------------

void NuvWidget::set_fl_font(int slot) {
  if (slot < 0 || slot >= kNumFontSlots) slot = 0;
  const FontSlot& f = look.fonts[slot];
  int size = font_size + f.size_offset;
  if (size < 1) size = 1;
  if (display_open()) fl_font(f.font, size);
  if (slot == kGreekFontSlot) {
    draw_string = greek_draw;
    string_width = greek_width;
  } else {
    draw_string = plain_draw;
    string_width = plain_width;
  }
}

void NuvWidget::font_metrics() {
  int size = font_size > 0 ? font_size : 1;
  int height = size, desc = 3;
  if (display_open()) {
    set_fl_font(0);
    height = fl_height();
    desc = fl_descent();
  }
  line_height = height + draw_cache.line_spacing;
  if (line_height < 1) line_height = 1;
  draw_cache.descent = desc + (draw_cache.line_spacing < 0 ? draw_cache.line_spacing : 0);
  drawing.ascent = line_height - draw_cache.descent;
}

// Four digits at least, and as many as the last line's number has: the column grows with the
// text, never cutting a number's leading digits.
int NuvWidget::number_digits() const {
  int digits = 1;
  for (int64_t n = n_lines; n >= 10; n /= 10) digits++;
  return digits > 4 ? digits : 4;
}

int NuvWidget::number_width() {
  set_fl_font(style_map[0][0]);
  return string_width("00000000000000000000", number_digits());
}

void NuvWidget::draw_rect(float x, float y, float w, float h) {
  fl_rect((int)lroundf(x), (int)lroundf(y), (int)lroundf(w), (int)lroundf(h));
}

void NuvWidget::fill_rect(float x, float y, float w, float h) {
  fl_rectf((int)lroundf(x), (int)lroundf(y), (int)lroundf(w), (int)lroundf(h));
}

// --- geometry --------------------------------------------------------------------------------

void NuvWidget::get_line_col(int& cols, int& rows) {
  font_metrics();
  int gutter = with_line_number ? number_width() + 10 : 0;
  int text_w = w() - 4 - gutter - (draw_options.lift_always_visible ? draw_options.lift_width : 0);
  int tab = tab_width_px > 0 ? tab_width_px : 1;
  cols = (int)((int64_t)text_w * tab_equiv / tab);
  if (cols < 1) cols = 1;
  rows = (h() - 4) / line_height;
  if (rows < 1) rows = 1;
}

// The size in characters is shown by the window, and only while the user resizes it: a pane
// also changes size when a prompt or a tab bar comes and goes.
void NuvWidget::resize(int nx, int ny, int nw, int nh) {
  Fl_Widget::resize(nx, ny, nw, nh);
  if (monoline) return;
  int cols, rows;
  get_line_col(cols, rows);
  n_cols = cols;
  n_visible = rows;
}

bool NuvWidget::numbered_line(int line) const {
  const unsigned char* s = line_start[line];
  if (line > 0 && is_soft_break(s - 1)) return false;
  return !(comparison && *s == '\n' && attr_start[s - buf_start] == 1);   // a filler line
}

int NuvWidget::hard_line_number(int line) {
  if (line < 0) line = 0;
  if (line >= n_lines) line = n_lines - 1;
  // Without folds or fillers every line is a line of the file.
  if (!soft_wrap && !comparison) return line + 1;
  // The remembered line must still start a hard line at the same offset; otherwise count
  // again from the start (after an edit above it).
  bool valid = draw_cache.number_line >= 0 && draw_cache.number_line < n_lines &&
               line_start[draw_cache.number_line] - buf_start == draw_cache.number_offset &&
               !is_soft_break(line_start[draw_cache.number_line] - 1);
  if (!valid) {
    draw_cache.number_line = 0;
    draw_cache.number_value = numbered_line(0) ? 1 : 0;
  }
  int l = draw_cache.number_line, n = draw_cache.number_value;
  for (; l < line; l++)
    if (numbered_line(l + 1)) n++;
  for (; l > line; l--)
    if (numbered_line(l)) n--;
  while (l > 0 && is_soft_break(line_start[l] - 1)) l--;
  draw_cache.number_line = l;
  draw_cache.number_value = n;
  draw_cache.number_offset = line_start[l] - buf_start;
  return n;
}

unsigned char* NuvWidget::coords2pos(int x, int y) {
  if (!table_current()) make_lines(false);
  int lh = line_height > 0 ? line_height : 1;
  int yy = y >= 4 ? (y - 4 < h() ? y - 4 : h()) : 0;
  int row = yy / lh + top_line;
  if (row >= n_lines) return buf_end;
  if (row < 0) row = 0;
  int gutter = with_line_number ? number_width() : -10;
  int px = (x - gutter > 13 ? x - gutter : 13) - 13 + h_scroll;
  unsigned char* ls = line_start[row];
  return ls + to_curcol(px, ls, attr_start + (ls - buf_start), true);
}

// --- layout ----------------------------------------------------------------------------------

namespace {

struct LayoutText {
  NuvWidget::PaneLayout& l;
  // Appends UTF-8 text; its offset, or -1 when memory ran out.
  int add(const char* s, int len) {
    void* t = l.text;
    if (!grow(t, l.text_cap, l.text_len + len + 1, 1)) return -1;
    l.text = (char*)t;
    memcpy(l.text + l.text_len, s, (size_t)len);
    int at = l.text_len;
    l.text_len += len;
    return at;
  }
};

}  // namespace

NuvWidget::RowStart NuvWidget::row_start(int line, int x) {
  const int left = monoline ? this->x() + 4 : this->x() + drawing.text_left;
  const unsigned char* ls = line_start[line];
  RowStart s = {ls, 0, 0};
  if (left > x) {
    // What the horizontal scroll hides is not laid out: the column walk finds the first
    // character that shows, from the points known on the cursor's line.
    ColumnWalk shown = walk_columns(ls, buf_end + 1, left - x + 1, attr_start + (ls - buf_start));
    s.p = shown.p;
    s.col = shown.x;
    const unsigned char* b = s.p;
    while (b > ls && !raw_len_before(b) && single_char(b[-1], monoline)) b--;
    s.prev_style = b > ls ? attr_start[b - 1 - buf_start] & 31 : 0;
  }
  return s;
}

// Lays out line `line` with its first byte at window x `x`. A piece that would start at or
// beyond `right`, or a last piece that runs past it, ends the line with the long-line mark:
// text is hidden there. Pieces entirely left of the text edge (hidden by the horizontal
// scroll) are measured but not kept. Returns the x after the last piece.
int NuvWidget::layout_line(int line, int x, int right, const RowStart* start) {
  PaneLayout& L = layout;
  LayoutText store{L};
  const int left = monoline ? this->x() + 4 : this->x() + drawing.text_left;
  const unsigned char* ls = line_start[line];
  const RowStart s = start ? *start : row_start(line, x);
  const unsigned char* p = s.p;
  const unsigned char* a = attr_start + (p - buf_start);
  const int q = tab_width_px / (4 * (tab_equiv > 0 ? tab_equiv : 1));
  int col = s.col;
  bool long_line = false;
  unsigned char prev_style = s.prev_style;   // single characters take the font of the byte before

  auto add_item = [&](unsigned char kind, const unsigned char* from, int len, int w,
                      unsigned char attr, int slot, uint32_t colour, const char* s, int slen) {
    if (x + col + w <= left && kind != DrawItem::kLongLineMark) return;
    void* it = L.items;
    if (!grow(it, L.items_cap, L.n_items + 1, sizeof(DrawItem))) return;
    L.items = (DrawItem*)it;
    DrawItem& d = L.items[L.n_items];
    d.kind = kind;
    d.attr = attr;
    d.font_slot = (unsigned char)slot;
    d.colour = colour;
    d.x = x + col;
    d.w = w;
    d.from = from ? (int)(from - ls) : (int)(p - ls);
    d.len = len;
    d.text = s ? store.add(s, slen) : -1;
    d.text_len = s && d.text >= 0 ? slen : 0;
    if (s && d.text < 0) return;
    L.n_items++;
  };
  auto colour_of = [&](int style) {
    if (monoline && (style & 31) == 0) return draw_options.mono_foreground_colour;
    return look.colours[style_map[style & 31][1]];
  };

  while (p < buf_end && *p != '\n') {
    if (x + col >= right) {
      long_line = true;
      break;
    }
    unsigned char c = *p, at = *a;
    int style = at & 31;
    if (c == '\t') {
      int stop = tab_width_px > 0 ? tab_width_px : 1;
      int w = (col / stop + 1) * stop - col;
      add_item(DrawItem::kTab, p, 1, w, at, style_map[style][0], colour_of(style), nullptr, 0);
      col += w;
      p++, a++;
      prev_style = (unsigned char)style;
      continue;
    }
    if (octal) {
      unsigned char out[8];
      int n = char_disp(c, out);
      set_fl_font(style_map[style][0]);
      int w = string_width((const char*)out, n);
      add_item(DrawItem::kText, p, 1, w, at, style_map[style][0], colour_of(style),
               (const char*)out, n);
      col += w;
      p++, a++;
      continue;
    }
    int raw = raw_len_at(p);
    bool emoji = !raw && c >= 0x80 && c <= 0x9F;
    bool special = !raw && (c == 0xA4 || c == 0xAA || c == 0xBA || c == 0xB4);
    bool control = c < 0x20;
    bool stored_newline = monoline && c == 0xA0;
    bool guillemet = !raw && (c == 0xAB || c == 0xBB);
    // What joins a character shown on its own (a mark after an emoji code, say) goes with it.
    int cl = cluster_len_at(p);
    if (cl < 1) cl = 1;
    if (emoji || special || control || stored_newline) {
      char s[8];
      int n;
      int slot = style_map[prev_style][0];
      uint32_t colour = colour_of(style);
      int w;
      if (emoji) {
        const UTF8Code& e = utf8_emojis[c - 0x80];
        n = e.text ? e.len : 0;
        if (n) memcpy(s, e.text, (size_t)n);
        w = emoji_size();
        add_item(DrawItem::kEmoji, p, cl, w, at, slot, colour, s, n);
      } else {
        n = char_disp(c, (unsigned char*)s);
        if (control) colour = colour_of(2);
        set_fl_font(slot);
        w = string_width(s, n);
        add_item(DrawItem::kText, p, cl, w, at, slot, colour, s, n);
      }
      col += w;
      p += cl, a += cl;
      continue;
    }
    if (guillemet) {
      char s[2] = {(char)0xC2, (char)c};
      set_fl_font(style_map[style][0]);
      int w = string_width(s, 2) + (c == 0xAB ? q : q + 1);
      add_item(DrawItem::kText, p, cl, w, at, style_map[style][0], colour_of(style), s, 2);
      col += w;
      p += cl, a += cl;
      prev_style = (unsigned char)style;
      continue;
    }
    // A run of bytes with the same attribute, clusters whole: the attribute of a cluster's first
    // byte is the whole cluster's.
    const unsigned char* r = p;
    while (r - p < kMaxRunBytes) {
      if (*r == '\n' || r >= buf_end || attr_start[r - buf_start] != at) break;
      unsigned char b = *r;
      if (!raw_len_at(r) && r > p &&
          (b == '\t' || b < 0x20 || (b >= 0x80 && b <= 0x9F) || b == 0xA4 || b == 0xAA ||
           b == 0xBA || b == 0xB4 || b == 0xAB || b == 0xBB || (monoline && b == 0xA0)))
        break;
      int n = cluster_len_at(r);
      r += n > 0 ? n : 1;
    }
    int len = (int)(r - p);
    char s[(kMaxRunBytes + 4 * grapheme::kMaxCodePoints) * 4 + 8];
    int n;
    if (password) {
      n = 0;
      for (const unsigned char* t = p; t < r; t += raw_len_at(t) ? raw_len_at(t) : 1)
        s[n++] = '*';
    } else {
      n = (int)to_utf8(p, len, (unsigned char*)s, false);
    }
    set_fl_font(style_map[style][0]);
    int w = string_width(s, n);
    add_item(DrawItem::kText, p, len, w, at, style_map[style][0], colour_of(style), s, n);
    col += w;
    p = r;
    a = attr_start + (p - buf_start);
    prev_style = (unsigned char)style;
  }

  // A last piece that runs past the limit hides text too.
  if (!long_line && x + col > right) long_line = true;
  if (long_line) {
    int save = col;
    col = right - 8 - x;
    add_item(DrawItem::kLongLineMark, nullptr, 0, 8, 0, 0, draw_options.long_line_colour,
             nullptr, 0);
    col = save;
    L.long_line_rows++;
  } else if (p < buf_end && !monoline && (*a == 1 || *a == kSoftBreak)) {
    // the end of a soft-wrapped piece, or of a comparison filler line
    bool soft = *a == kSoftBreak;
    const char* mark = soft ? "\xc2\xb6" : "\xc3\xb8";
    int slot = style_map[soft ? 2 : 1][0];
    set_fl_font(slot);
    int w = string_width(mark, 2);
    col += 1;
    add_item(soft ? DrawItem::kSoftBreakMark : DrawItem::kFillerMark, p, 0, w, *a, slot,
             soft ? look.fold_mark : look.dummy_mark, mark, 2);
    col += w;
  }
  // The byte the walk stopped at was looked at too: a newline (its attribute) or more text.
  L.read_end = p < buf_end ? p + 1 : buf_end;
  return x + col;
}

void NuvWidget::lift_geometry(double& top, double& length) {
  double track = h() - 8;
  int L = n_lines, V = n_visible;
  if (L <= 1) {
    top = 0;
    length = track;
  } else {
    length = (double)V / (L - 1) * track;
    top = (double)top_line / (L - 1) * track;
  }
  if (length < 4) length = 4;
  if (length > track - top) length = track - top;
  if (length < 4) {   // at the very end: keep a grip on screen
    length = 4;
    top = track - 4;
  }
  if (top < 0) top = 0;
}

// The polygon of a range: from its start to the right edge, whole rows between, and from the
// left edge to its end on its last row; a range that starts above the view starts at the
// top-left, one that ends below it ends at the bottom. Corners (x, y pairs) go to points;
// returns how many corners (0 when the range is not on screen).
int NuvWidget::get_selection_pix(const unsigned char* from, const unsigned char* to, int* points) {
  if (!from || !to || from == to) return 0;
  if (from > to) {
    const unsigned char* t = from;
    from = to;
    to = t;
  }
  if (from < buf_start) from = buf_start;
  if (to > buf_end) to = buf_end;
  if (from >= to) return 0;
  int rows = n_visible;
  if (top_line + rows > n_lines) rows = n_lines - top_line;
  if (rows < 1) return 0;
  int first = line_of(from), last = line_of(to);
  if (first < 0 || last < 0 || last < top_line || first >= top_line + rows) return 0;
  int left = x() + (monoline ? 4 : drawing.text_left);
  int right =
      x() + w() - (monoline || !draw_options.lift_always_visible ? 0 : draw_options.lift_width);
  int base = left - h_scroll;
  int lh = line_height;
  int top_y = monoline ? y() + 5 : y() + draw_cache.sub_line_offset + 4 + draw_cache.line_spacing;
  int ra, rb, xa, xb;
  if (first < top_line) {
    ra = 0;
    xa = left;
  } else {
    ra = first - top_line;
    xa = base + get_column(line_start[first], from);
  }
  if (last >= top_line + rows) {
    rb = rows - 1;
    xb = right;
  } else {
    rb = last - top_line;
    xb = base + get_column(line_start[last], to);
  }
  int ya = top_y + ra * lh, yb = top_y + rb * lh;
  int n = 0;
  auto pt = [&](int px, int py) {
    points[n++] = px;
    points[n++] = py;
  };
  if (ra == rb) {
    pt(xa, ya), pt(xb, ya), pt(xb, ya + lh), pt(xa, ya + lh);
  } else {
    pt(xa, ya), pt(right, ya), pt(right, yb), pt(xb, yb);
    pt(xb, yb + lh), pt(left, yb + lh), pt(left, ya + lh), pt(xa, ya + lh);
  }
  return n / 2;
}

void NuvWidget::layout_pane() {
  PaneLayout& L = layout;
  L.clear();

  font_metrics();
  int V = (h() - 4) / line_height;
  if (V < 1) V = 1;
  if (V != draw_cache.prev_visible) {
    if (draw_cache.prev_visible) {
      draw_cache.sub_line_offset = 0;
      drawing.follow_cursor = true;
    }
    draw_cache.prev_visible = V;
  }
  n_visible = V;
  if (!table_current()) make_lines(false);
  if (cur_line < 0 || cur_line >= n_lines || point < line_start[cur_line] ||
      point >= line_start[cur_line + 1])
    set_cur_line();
  if (cur_line < 0) cur_line = 0;

  // Vertical tracking: the cursor line comes back in view, in the middle (or at an edge with
  // scroll_full_screen).
  if (top_line >= n_lines) top_line = n_lines - 1;
  if (top_line < 0) top_line = 0;
  int half = draw_options.scroll_full_screen ? 0 : V / 2;
  if (drawing.follow_cursor) {
    int top = top_line;
    if (cur_line >= top + V) top = cur_line - half;
    else if (cur_line < top) top = cur_line + 1 + half - V;
    if (top > n_lines - 1) top = n_lines - 1;
    if (top < 0) top = 0;
    top_line = top;
  }
  // Whatever moved it (the cursor, a scroll command, the wheel), a linked pane follows.
  if (top_line != draw_cache.prev_top_line && scroll_cb) scroll_cb(this, top_line, half);
  draw_cache.prev_top_line = top_line;
  // What is shown is coloured first when the rest of the buffer still waits for its colours.
  if (buffer->colour_pending >= 0) {
    int last = top_line + V < n_lines ? top_line + V : n_lines;
    colouring::colour_shown(buffer, offset_of(line_start[top_line]), offset_of(line_start[last]),
                            offset_of(point));
  }
  if (buffer->spell_pending >= 0 && spelling) {
    int last = top_line + V < n_lines ? top_line + V : n_lines;
    spell_slices::check_shown(*this, offset_of(line_start[top_line]), offset_of(line_start[last]));
  }

  int W = with_line_number ? number_width() : 0;
  drawing.text_left = with_line_number ? W + 14 : 4;
  if (with_line_number) L.gutter_x = x() + W + 10;

  // Horizontal tracking.
  draw_cache.cursor_px = get_column(line_start[cur_line], point);
  int text_w = w() - drawing.text_left;
  int tab = tab_width_px > 0 ? tab_width_px : 1;
  if (drawing.follow_cursor) {
    int a = draw_options.lift_always_visible ? -(draw_options.lift_width + 1) : 4;
    if (draw_cache.cursor_px < h_scroll) {
      h_scroll = scroll_back_to(draw_cache.cursor_px, h_scroll, tab);
    } else if (draw_cache.cursor_px > h_scroll + text_w + a - 4) {
      h_scroll = draw_cache.cursor_px - (a + text_w - 4) + tab;
    }
  }

  // Rows.
  int right = x() + w() - (draw_options.lift_always_visible ? draw_options.lift_width : 0);
  int base = x() + drawing.text_left - h_scroll;
  int number = with_line_number ? hard_line_number(top_line) : 0;
  const uint64_t settings = layout_settings(base, right);
  if (settings != rows_before.settings) forget_laid_out_rows();
  for (int r = 0; r < V && top_line + r < n_lines; r++) {
    int line = top_line + r;
    void* rp = L.rows;
    if (!grow(rp, L.rows_cap, L.n_rows + 1, sizeof(DrawRow))) break;
    L.rows = (DrawRow*)rp;
    DrawRow& row = L.rows[L.n_rows++];
    row.line = line;
    row.y = y() + draw_cache.sub_line_offset + 4 + draw_cache.line_spacing + r * line_height;
    row.number = 0;
    if (with_line_number) {
      // A fold's continuation and a comparison's filler line carry no number.
      bool numbered = numbered_line(line);
      if (r > 0 && numbered) number++;
      if (numbered) {
        row.number = number;
        int band = number / 10000;
        row.number_colour = line == cur_line ? kCursorLineNumberColour
                                             : linenum_colour[band < 7 ? band : 7];
        row.number_font =
            (unsigned char)(line == cur_line && !soft_wrap ? draw_options.mono_bold_font
                                                           : draw_options.mono_font);
      }
    }
    row.first_item = L.n_items;
    // A row is known by what its layout reads, not by its whole line: on a very long line
    // that is the part in view.
    const RowStart start = row_start(line, base);
    row.head = row_head(line, start, settings);
    if (!reuse_row(row, start.p)) {
      layout_line(line, base, right, &start);
      row.cover = L.read_end - start.p;
      row.source = row_source(start.p, row.cover, row.head);
      L.rows_measured++;
    }
    row.n_items = L.n_items - row.first_item;
  }
  keep_laid_out_rows(settings);

  // Cursor cell.
  if (drawing.follow_cursor && cur_line >= top_line && cur_line < top_line + L.n_rows) {
    if (col_stale) {
      cur_col = draw_cache.cursor_px;
      col_stale = 0;
    }
    L.cursor_shown = true;
    L.cursor_x = base + draw_cache.cursor_px;
    L.cursor_y = L.rows[cur_line - top_line].y;
    unsigned char c = *point;
    unsigned char out[8];
    int slot = style_map[*attr_point & 31][0];
    // A raw character or a cluster is measured as its text; a character shown on its own
    // (an emoji code, a symbol) as itself, whatever joins it.
    int text_len = 0;
    if (!octal) {
      int raw = raw_len_at(point);
      bool alone = !raw && (single_char(c, monoline) || c == 0xAB || c == 0xBB);
      text_len = alone ? 0 : cluster_len_at(point);
      if (text_len == 1 && !raw) text_len = 0;
    }
    if (point < buf_end && c == '\n' && (*attr_point == kSoftBreak || *attr_point == 1)) {
      set_fl_font(style_map[*attr_point == kSoftBreak ? 2 : 1][0]);
      L.cursor_w = string_width(*attr_point == kSoftBreak ? "\xc2\xb6" : "\xc3\xb8", 2);
    } else if (c == '\n' || c == '\t') {
      set_fl_font(slot);
      L.cursor_w = string_width(" ", 1);
    } else if (text_len) {
      set_fl_font(slot);
      char s[4 * 4 * grapheme::kMaxCodePoints + 8];
      L.cursor_w = string_width(s, (int)to_utf8(point, text_len, (unsigned char*)s, false));
    } else {
      set_fl_font(slot);
      L.cursor_w = char_width(c, out);
    }
  }

  L.n_hl = get_selection_pix(hl_start, hl_end, L.hl);
  int shift = (draw_cache.line_spacing - 1) / 2;
  for (int i = 0; i < L.n_hl; i++) L.hl[2 * i + 1] += shift;
  // The dispatcher hides the selection after the next command (sel_shown), leaving its ends.
  L.n_sel = sel_shown ? get_selection_pix(sel_start, sel_end, L.sel) : 0;

  layout_lift();
}

void NuvWidget::layout_mono() {
  PaneLayout& L = layout;
  L.clear();
  font_metrics();
  if (!table_current()) make_lines(false);
  n_visible = 1;
  top_line = 0;
  drawing.text_left = 4;
  draw_cache.cursor_px = get_column(buf_start, point);
  int tab = tab_width_px > 0 ? tab_width_px : 1;
  if (drawing.follow_cursor) {
    if (draw_cache.cursor_px < h_scroll) {
      h_scroll = scroll_back_to(draw_cache.cursor_px, h_scroll, tab);
    } else if (draw_cache.cursor_px > h_scroll + w() - 12) {
      h_scroll = draw_cache.cursor_px - (w() - 12);
    }
  }
  void* rp = L.rows;
  if (!grow(rp, L.rows_cap, 1, sizeof(DrawRow))) return;
  L.rows = (DrawRow*)rp;
  DrawRow& row = L.rows[L.n_rows++];
  row.line = 0;
  row.y = y() + 5;
  row.number = 0;
  row.first_item = 0;
  row.head = row.source = 0;
  row.cover = 0;
  int base = x() + 4 - h_scroll;
  layout_line(0, base, x() + w());
  row.n_items = L.n_items;
  if (drawing.follow_cursor) {
    L.cursor_shown = true;
    L.cursor_x = base + draw_cache.cursor_px;
    L.cursor_y = row.y;
    L.cursor_w = 2;
  }
  L.n_sel = sel_shown ? get_selection_pix(sel_start, sel_end, L.sel) : 0;
}

// --- painting --------------------------------------------------------------------------------

void NuvWidget::underline(float x, float y, float w, unsigned char& attr) {
  int k = attr >> 5;
  if (!k || !look.underline_colour[k]) return;
  if (k == 7) {
    // the search highlight: a box under the text, drawn before it
    float top = y - line_height;
    set_colour(look.highlight_border);
    fl_line_style(FL_SOLID, 2);
    draw_rect(x - 1, top - 1, w + 2, (float)line_height + 1);
    fl_line_style(0);
    set_colour(look.highlight);
    fill_rect(x, top, w, (float)line_height - 1);
    return;
  }
  int width = look.underline_style[k] >> 4;
  if (width < 1) width = 1;
  set_colour(look.underline_colour[k]);
  fl_line_style(look.underline_style[k] & 15, width);
  int ly = (int)y + width - 3;
  fl_line((int)x, ly, (int)(x + w), ly);
  fl_line_style(0);
}

namespace {

void paint_polygon(const int* pts, int n, uint32_t fill, uint32_t border) {
  if (n < 3) return;
  set_colour(fill);
  if (n == 4) {
    fl_rectf(pts[0], pts[1], pts[2] - pts[0], pts[5] - pts[1]);
  } else {
    // not convex: two rectangles and the rows between
    fl_rectf(pts[0], pts[1], pts[2] - pts[0], pts[15] - pts[1]);          // first row
    fl_rectf(pts[10], pts[15], pts[4] - pts[10], pts[5] - pts[15]);        // rows between
    fl_rectf(pts[10], pts[5], pts[6] - pts[10], pts[9] - pts[5]);          // last row
  }
  set_colour(border);
  fl_line_style(FL_SOLID, 2);
  fl_begin_loop();
  for (int i = 0; i < n; i++) fl_vertex(pts[2 * i], pts[2 * i + 1]);
  fl_end_loop();
  fl_line_style(0);
}

}  // namespace

void NuvWidget::display_line(int x, int y, int line) {
  // Paints the items of the row that shows `line` (laid out by layout_pane).
  const PaneLayout& L = layout;
  const int q = tab_width_px / (4 * (tab_equiv > 0 ? tab_equiv : 1));
  const int bleed = row_bleed(), reach = cell_reach();
  for (int r = 0; r < L.n_rows; r++) {
    const DrawRow& row = L.rows[r];
    if (row.line != line) continue;
    int top = row.y;
    for (int i = row.first_item; i < row.first_item + row.n_items; i++) {
      DrawItem& d = L.items[i];
      // Only what may reach the cells being painted is sent to the display.
      if (!fl_not_clipped(d.x - reach, top - bleed, d.w + 2 * reach, line_height + 2 * bleed))
        continue;
      float bottom = (float)(top + line_height);
      unsigned char attr = d.attr;
      if ((attr >> 5) == 7 && d.kind != DrawItem::kLongLineMark)
        underline((float)d.x, bottom, (float)d.w, attr);
      switch (d.kind) {
        case DrawItem::kTab:
          break;
        case DrawItem::kEmoji:
          draw_emoji(line_start[line] + d.from, kUnderText, d.x, top);
          break;
        case DrawItem::kLongLineMark: {
          set_colour(look.background);
          fl_rectf(d.x, top, 8, line_height);
          set_colour(draw_options.long_line_colour);
          int hgt = default_font_size - 2;
          if (hgt < 2) hgt = 2;
          int cy = top + line_height / 2;
          fl_polygon(d.x + 1, cy - hgt / 2, d.x + 7, cy, d.x + 1, cy + hgt / 2);
          break;
        }
        default: {
          set_fl_font(d.font_slot);
          set_colour(d.colour);
          int dx = 0;
          if (d.len == 1 && line_start[line][d.from] == 0xBB && !octal) dx = q + 1;
          draw_string(L.text + d.text, d.text_len, d.x + dx, top + drawing.ascent);
          break;
        }
      }
      if ((attr >> 5) != 7 && d.kind != DrawItem::kLongLineMark)
        underline((float)d.x, bottom, (float)d.w, attr);
    }
  }
  (void)x;
  (void)y;
}

// An emoji is a square image as high as the font, standing on the line's bottom (the baseline
// and the descent below it), over what is painted under it there; its UTF-8 text only when the
// images cannot be had.
void NuvWidget::draw_emoji(const unsigned char* at, uint32_t under, int x, int top) {
  unsigned char c = *at;
  if (under == kUnderText) {
    under = monoline ? draw_options.mono_background_colour : look.background;
    if (hl_start && hl_end && at >= std::min(hl_start, hl_end) && at < std::max(hl_start, hl_end))
      under = look.highlight;
    if (sel_shown && sel_start && sel_end && at >= std::min(sel_start, sel_end) &&
        at < std::max(sel_start, sel_end))
      under = monoline ? draw_options.mono_selection_colour : look.selection;
  }
  int size = emoji_size();
  int bottom = top + drawing.ascent + draw_cache.descent;
  if (draw_emoji_image(c - 0x80, size, under, x, bottom - size)) return;
  const UTF8Code& e = utf8_emojis[(c - 0x80) & 31];
  if (e.text) draw_string(e.text, e.len, x, top + drawing.ascent);
}

void NuvWidget::display_cursor(int x, int y) {
  const PaneLayout& L = layout;
  bool has_focus = focused || Fl::focus() == this;
  if (monoline) {
    if (!has_focus) return;
    fl_color((Fl_Color)5);
    fl_rectf(x, y, 2, line_height);
    return;
  }
  unsigned char c = *point;
  unsigned char at = *attr_point;
  int slot = style_map[at & 31][0];
  int slant = look.fonts[slot].flags & kSlantedFont ? 2 : 0;
  int w = L.cursor_w, h = line_height;
  bool blank_cell = point >= buf_end || c == '\n' || c == '\t';
  uint32_t colour = blank_cell ? look.fold_mark : look.colours[style_map[at & 31][1]];
  if (has_focus && !drawing.overwrite_mode) {
    fl_color((Fl_Color)5);
    fl_line(x + slant, y, x, y + h - 1);
    return;
  }
  if (!drawing.overwrite_mode) return;
  set_colour(colour);
  if (has_focus) {
    if (slant) fl_polygon(x + slant, y, x + w + slant, y, x + w, y + h, x, y + h);
    else fl_rectf(x, y, w, h);
    if (!blank_cell) {
      // the character again, in the background colour
      for (int i = 0; i < L.n_items; i++) {
        const DrawItem& d = L.items[i];
        if (d.kind == DrawItem::kEmoji && d.x <= x && x < d.x + (d.w > 0 ? d.w : 1)) {
          draw_emoji(point, colour, d.x, y);
          break;
        }
        if (d.kind == DrawItem::kText && d.x <= x && x < d.x + (d.w > 0 ? d.w : 1)) {
          set_fl_font(d.font_slot);
          set_colour(look.background);
          int n = cluster_len_at(point);
          char s[4 * 4 * grapheme::kMaxCodePoints + 8];
          int len = (int)to_utf8(point, n ? n : 1, (unsigned char*)s, false);
          draw_string(s, len, x, y + drawing.ascent);
          break;
        }
      }
    }
  } else {
    fl_rect(x, y, w, h);
  }
}

void NuvWidget::display_pixel(int x, int y, int line) {
  // One row of the overview strip: runs of non-blank characters with equal attributes.
  if (line < 0 || line >= n_lines) return;
  const unsigned char* p = line_start[line];
  const unsigned char* a = attr_start + (p - buf_start);
  int col = 0, right = this->x() + w() - 4;
  while (*p != '\n' && x + col < right) {
    if (*p == ' ') {
      col++, p++, a++;
      continue;
    }
    if (*p == '\t') {
      int t = tab_equiv > 0 ? tab_equiv : 1;
      col = (col / t + 1) * t;
      p++, a++;
      continue;
    }
    unsigned char at = *a;
    int start = col;
    while (*p != '\n' && *p != ' ' && *p != '\t' && *a == at) col++, p++, a++;
    uint32_t c = look.colours[style_map[at & 31][1]];
    c = look.background ? blend(c, 0x00000000, 67, 100) : (c >> 1) & 0x7f7f7f00;
    set_colour(c);
    fl_xyline(x + start, y, x + col - 1);
  }
}

void NuvWidget::show_submode(int attr) {
  int style = attr & 31;
  if (style == draw_cache.cur_style) return;
  draw_cache.cur_style = style;
}

namespace {

// Matches kept for a quick removal: beyond this many the stretch is read instead.
const size_t kMaxFoundMarks = 1 << 20;

// The highlights in [from, to) go, eight attributes at a time where none is one.
void clear_found(unsigned char* from, unsigned char* to) {
  unsigned char* a = from;
  for (; a < to && ((uintptr_t)a & 7); a++)
    if (*a >> 5 == 7) *a &= 31;
  for (; a + 8 <= to; a += 8) {
    uint64_t x;
    memcpy(&x, a, 8);
    if (!(x & (x << 1) & (x << 2) & 0x8080808080808080ull)) continue;
    for (int i = 0; i < 8; i++)
      if (a[i] >> 5 == 7) a[i] &= 31;
  }
  for (; a < to; a++)
    if (*a >> 5 == 7) *a &= 31;
}

}  // namespace

// The highlights lie between two tracked positions, which every edit moves: taking them away
// reads only that stretch, not the whole text of a large file, and leaves the underlines of
// other kinds alone. While the text is as it was, only the matches themselves are touched.
void NuvWidget::highlight_string(unsigned char* s) {
  unsigned char*& from = pos_slot[kFoundFromSlot];
  unsigned char*& to = pos_slot[kFoundToSlot];
  FoundMarks& marks = found_marks;
  if (!s) {
    // A text loaded over the old one may have left them outside it.
    if (from && from < buf_start) from = buf_start;
    if (to && to > buf_end) to = buf_end;
    if (marks.edits == edit_count && marks.buf_start == buf_start && buffer->is_whole()) {
      for (unsigned char* m : marks.at) {
        unsigned char* a = attr_start + (m - buf_start);
        for (size_t i = 0; i < marks.length; i++)
          if (a[i] >> 5 == 7) a[i] &= 31;
      }
    } else if (from && to > from) {
      clear_found(attr_start + (from - buf_start), attr_start + (to - buf_start));
    }
    from = to = nullptr;
    marks = FoundMarks();
    redraw();
    return;
  }
  size_t n = strlen((const char*)s);
  if (!n) return;
  // Marks of an earlier search still shown are kept only as the stretch.
  bool keep = !from && buffer->is_whole();
  marks = FoundMarks();
  for (unsigned char* p = buf_start; p + n <= buf_end;) {
    unsigned char* m = (unsigned char*)memmem(p, (size_t)(buf_end - p), s, n);
    if (!m) break;
    unsigned char* a = attr_start + (m - buf_start);
    for (size_t i = 0; i < n; i++) a[i] = (unsigned char)((a[i] & 31) | (7 << 5));
    if (!from || m < from) from = m;
    if (!to || m + n > to) to = m + n;
    if (keep && marks.at.size() < kMaxFoundMarks) marks.at.push_back(m);
    else keep = false;
    p = m + n;
  }
  if (keep) {
    marks.length = n;
    marks.edits = edit_count;
    marks.buf_start = buf_start;
  } else {
    marks = FoundMarks();
  }
  redraw();
}

void NuvWidget::lay_out_for_drawing() {
  if (row_damage.laid_out) return;
  if (!soft_wrap) {
    layout_pane();
    return;
  }
  // Folding may take the cursor's line out of view: the page shown then is folded in turn.
  for (int pass = 0; pass < 2; pass++) {
    int top = top_line, rows = n_visible;
    fold_page();
    layout_pane();
    if (top_line == top && n_visible == rows) break;
  }
}

void NuvWidget::paint_pane() {
  const PaneLayout& L = layout;
  set_colour(look.background);
  fl_rectf(x(), y(), w(), h());
  fl_push_clip(x() + 1, y() + 2, w() - 3, h() - 4);

  // shapes under the text
  int text_x = x() + drawing.text_left;
  int right = x() + w() - (draw_options.lift_always_visible ? draw_options.lift_width : 0);
  fl_push_clip(text_x, y(), right - text_x, h());
  paint_polygon(L.hl, L.n_hl, look.highlight, look.highlight_border);
  paint_polygon(L.sel, L.n_sel, look.selection, look.selection_border);
  fl_pop_clip();

  if (L.gutter_x >= 0) {
    set_colour(kGutterRuleColour);
    fl_line_style(FL_SOLID, 2);
    fl_line(L.gutter_x, y() + 4, L.gutter_x, y() + h() - 4);
    fl_line_style(0);
  }
  for (int r = 0; r < L.n_rows; r++) {
    const DrawRow& row = L.rows[r];
    if (!row.number || !fl_not_clipped(x(), row.y, drawing.text_left, line_height)) continue;
    char num[16];
    int n = snprintf(num, sizeof num, "%*d", number_digits(), row.number);
    fl_font(row.number_font, font_size);
    set_colour(row.number_colour);
    TextSurface::draw(num, n, x() + 4, row.y + drawing.ascent);
  }
  fl_push_clip(text_x, y(), right - text_x, h());
  // A row's underlines, boxes and tall glyphs reach a little into its neighbours.
  const int bleed = row_bleed();
  for (int r = 0; r < L.n_rows; r++)
    if (fl_not_clipped(x(), L.rows[r].y - bleed, w(), line_height + 2 * bleed))
      display_line(text_x, L.rows[r].y, L.rows[r].line);
  if (L.cursor_shown) {
    show_submode(*attr_point);
    display_cursor(L.cursor_x, L.cursor_y);
  }
  fl_pop_clip();
  if (menu) menu->draw();
  if (key_banner_shown()) draw_key_banner();

  if (drawing.show_overview) {
    int t = tab_width_px > 0 ? tab_width_px : 1;
    int C = (int)((int64_t)w() * tab_equiv / t);
    int V = n_visible;
    int k = ((V - 2 * V / line_height) / 2) * line_height;
    int px = x() + w() - C - 10, py = y() + draw_cache.sub_line_offset + 4 + k;
    int pw = (int)((int64_t)(w() - drawing.text_left) * tab_equiv / t);
    set_colour(look.background ? blend(look.background, 0x00000000, 67, 100) : 0x20203000);
    fl_rectf(px, py, pw, 2 * V);
    int first = top_line - k / 2;
    int yy = y() + 4 + (first < 0 ? -2 * first : 0);
    for (int line = first < 0 ? 0 : first; line < n_lines && yy < y() + h() - 4; line++, yy += 2)
      display_pixel(px, yy, line);
  }
  fl_pop_clip();
}

void NuvWidget::paint_lift(bool clear_column) {
  const PaneLayout& L = layout;
  if (!L.lift_shown) return;
  int col_x = x() + w() - draw_options.lift_width - 5;
  fl_push_clip(col_x, y(), draw_options.lift_width + 2, h());
  bool fade = !draw_options.lift_always_visible;
  uint32_t trough =
      fade ? blend(look.background, draw_options.lift_background, drawing.lift_reveal, 150)
           : draw_options.lift_background;
  if (clear_column) {
    set_colour(look.background);
    fl_rectf(col_x, y(), draw_options.lift_width + 2, h());
  }
  if (draw_options.lift_background) {
    set_colour(trough);
    fl_rectf(col_x, y() + 2, draw_options.lift_width + 2, h() - 4);
  }
  uint32_t thumb =
      drawing.lift_pointer == 2   ? draw_options.lift_motion_colour
      : drawing.lift_pointer == 1 ? draw_options.active_lift_colour
      : fade ? blend(look.background, draw_options.lift_colour, drawing.lift_reveal, 150)
             : draw_options.lift_colour;
  set_colour(thumb);
  int d = L.lift_w;
  fl_rectf(L.lift_x, L.lift_y + d / 2, d, L.lift_h > d ? L.lift_h - d : 1);
  fl_pie(L.lift_x, L.lift_y, d, d, 0, 360);
  fl_pie(L.lift_x, L.lift_y + (L.lift_h > d ? L.lift_h - d : 0), d, d, 0, 360);
  // a short thumb gets a line through it, easier to see
  if (L.lift_h < 2 * draw_options.lift_width)
    fl_yxline(L.lift_x + d / 2, L.lift_y - 30, L.lift_y + L.lift_h + 30);
  fl_pop_clip();
  draw_cache.drawn_lift_pointer = drawing.lift_pointer;
}

void NuvWidget::multi_draw() {
  bool lift_only = !drawing.full_redraw && !(damage() & ~FL_DAMAGE_USER1);
  bool rows_only = row_damage.planned && !lift_only;
  // A layout made while the window planned its damage has its digests made with it.
  const bool digested = row_damage.laid_out;
  if (lift_only) layout_lift();   // the lift follows the pointer: only its column is painted again
  else lay_out_for_drawing();
  if (rows_only) {
    // Painting only the planned cells is right only when nothing else of the pane is to be drawn.
    int top = y() + h(), bottom = y(), left = x() + w(), right = x();
    for (const RowDamage::Band& b : row_damage.bands) {
      top = std::min(top, b.y);
      bottom = std::max(bottom, b.y + b.h);
      left = std::min(left, b.x);
      right = std::max(right, b.x + b.w);
    }
    int X, Y, W, H;
    fl_clip_box(x(), y(), w(), h(), X, Y, W, H);
    if (W > 0 && H > 0 && (Y < top || Y + H > bottom || X < left || X + W > right))
      rows_only = false;
  }

  fl_push_clip(x(), y(), w(), h());
  if (lift_only) {
    paint_lift(true);
  } else if (rows_only) {
    for (const RowDamage::Band& b : row_damage.bands) {
      fl_push_clip(b.x, b.y, b.w, b.h);
      paint_pane();
      paint_lift(false);
      fl_pop_clip();
    }
  } else {
    paint_pane();
    paint_lift(false);
    claim_painted_area();
  }
  fl_pop_clip();
  if (!lift_only) {
    if (!digested) digest_layout();
    row_damage.painted.swap(row_damage.next);
    row_damage.painted_cells.swap(row_damage.next_cells);
    row_damage.painted_frame = row_damage.next_frame;
    row_damage.valid = true;
  }
  end_row_damage();
  drawing.full_redraw = true;
}

void NuvWidget::mono_draw() {
  layout_mono();
  const PaneLayout& L = layout;
  fl_push_clip(x(), y(), w(), h());
  set_colour(draw_options.mono_background_colour);
  fl_rectf(x(), y(), w(), h());
  paint_polygon(L.sel, L.n_sel, draw_options.mono_selection_colour,
                draw_options.mono_selection_border_colour);
  if (L.n_rows) display_line(x() + 4, y() + 5, 0);
  if (L.cursor_shown) display_cursor(L.cursor_x, L.cursor_y);
  fl_pop_clip();
}

void NuvWidget::draw() {
  TextSurface surface;
  if (monoline) mono_draw();
  else multi_draw();
}

// The keys being explained, or the invitation to type one, over the middle of the pane.
void NuvWidget::draw_key_banner() {
  const char* text = typed_prefix()[0] ? typed_prefix() : "Type a key";
  int size = w() / 10 > 16 ? w() / 10 : 16;
  fl_font(1, size);
  int tw = (int)fl_width(text), th = fl_height();
  int bw = tw + size, bh = th + size / 2;
  int bx = x() + (w() - bw) / 2, by = y() + (h() - bh) / 2;
  set_colour(look.background);
  fl_rectf(bx, by, bw, bh);
  set_colour(draw_options.long_line_colour);
  fl_line_style(FL_SOLID, 2);
  fl_rect(bx, by, bw, bh);
  fl_line_style(0);
  set_colour(draw_options.default_foreground_colour);
  fl_draw(text, bx + size / 2, by + size / 4 + fl_height() - fl_descent());
}
