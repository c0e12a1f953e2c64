/*
 * Paints the documentation viewer. draw() lays the page out again when the widget width has
 * changed, paints the background, hands each element that overlaps the visible band to
 * draw_element, and finishes with the scroll bar. draw_element chooses link colours and
 * underlines, then draws words, blanks, preformatted lines, list markers and images; draw_marks
 * paints search-match boxes before the text goes over them. The bar's colour is blended from the
 * page background toward a thumb colour by the fade level, which runs from 0 to 150.
 */
#include <FL/Fl.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cstdio>

#include "help/html_measure_fl.h"
#include "help/nuv_html.h"

// Drawing of the viewer: the visible elements over the background, then the scroll bar.

namespace {

const uint32_t kLinkColour = 0x0000d000, kLinkColourDark = 0x70f0f000;
const uint32_t kBlankMatchColour = 0xffff0000;
const uint32_t kThumbColours[3] = {0x30ff3000, 0xf0101000, 0x5050ff00};

// Backgrounds with a luminance below 0.4 get the dark-background link colour.
uint32_t link_colour() { return html_colours.bg_lum < 0.4 ? kLinkColourDark : kLinkColour; }

// Blends the three bytes above the low byte linearly and leaves the low byte 0. Level 0 gives from
// and 150 gives to; for a channel going from 0 to 150, level 75 gives 75.
Fl_Color blend(uint32_t from, uint32_t to, int level) {
  uint32_t out = 0;
  for (int shift = 8; shift <= 24; shift += 8) {
    int a = (from >> shift) & 255, b = (to >> shift) & 255;
    out |= (uint32_t)(a + (b - a) * level / 150) << shift;
  }
  return (Fl_Color)out;
}

}  // namespace

// Painted match boxes of one line of text starting at x0: the marks of b that fall in bytes
// [line, line + n) of its text.
void NuvHTML::draw_marks(const HtmlBlock& b, const char* text, int n, int x0, int y_top, int hgt) {
  const char* base = page_.text_of(b);
  int line = (int)(text - base);
  for (int k = b.mark_first; k < b.mark_first + b.mark_count; k++) {
    const HtmlMark& m = page_.marks[k];
    int s = std::max(m.start, line), e = std::min(m.start + m.len, line + n);
    if (s >= e) continue;
    bool cur = page_.mark_is_current(m);
    int mx = x0 + (int)fl_width(text, s - line);
    int mw = (int)fl_width(base + s, e - s) + 1;
    fl_color((Fl_Color)(cur ? select_colour_cur : select_colour));
    fl_rectf(mx, y_top, mw, hgt);
  }
}

void NuvHTML::draw_element(const HtmlBlock& b) {
  // by is the baseline in window coordinates, so the current scroll is subtracted from the block's
  // page y.
  const int bx = x() + b.x, by = y() + b.y - scroll;   // baseline
  const bool linked = b.link_kind != kNoLink;
  bool live = linked;
  // With setting links off, only links whose second character is '@' or '%' go dead; "$$N" links
  // stay live.
  if (b.link_kind == kSettingLink && !allow_setting_links) {
    const std::string& l = page_.settings[b.link];
    live = !(l.size() >= 2 && (l[1] == '@' || l[1] == '%'));
  }
  switch (b.kind) {
  case kHtmlWord: {
    fl_font(b.font, b.shown_size());
    const char* t = page_.text_of(b);
    if (b.mark_count) draw_marks(b, t, b.len, bx, by - b.ascent, b.ascent + b.third);
    uint32_t c = b.colour;
    // Dead links are drawn black and get no underline. Links in the default foreground take the
    // link colour, and links with their own colour keep it.
    if (linked && !live) c = FL_BLACK;
    else if (linked && b.colour == foreground) c = link_colour();
    fl_color((Fl_Color)c);
    fl_draw(t, b.len, bx, by);
    if (live) fl_xyline(bx, by + 3, bx + b.width - 1);
    break;
  }
  case kHtmlBlank:
    // The blank uses only its first mark and paints the whole blank width.
    if (b.mark_count) {
      bool cur = page_.mark_is_current(page_.marks[b.mark_first]);
      fl_color((Fl_Color)(cur ? select_colour_cur : kBlankMatchColour));
      fl_rectf(bx, by - b.ascent, b.width, b.ascent + b.third);
    }
    if (live && b.width > 0) {
      fl_color((Fl_Color)link_colour());
      fl_xyline(bx, by + 3, bx + b.width - 1);
    }
    break;
  case kHtmlPreformat: {
    fl_font(b.font, b.shown_size());
    const char* t = page_.text_of(b);
    int line_y = by;
    // Splits the text at '\n', with k == b.len ending the last piece. The empty piece after a
    // final newline is skipped, so "ab\n" gives one line and "ab\n\ncd" gives three. Lines outside
    // the widget are not drawn but still advance line_y.
    for (int s = 0, k = 0; k <= b.len; k++) {
      if (k < b.len && t[k] != '\n') continue;
      if (k > s || k < b.len) {
        if (line_y + b.depth >= y() && line_y - b.ascent < y() + h()) {
          if (b.mark_count) draw_marks(b, t + s, k - s, bx, line_y - b.ascent, b.depth);
          fl_color((Fl_Color)b.colour);
          fl_draw(t + s, k - s, bx, line_y);
        }
        line_y += b.depth;
      }
      s = k + 1;
    }
    break;
  }
  case kHtmlItem: {
    // Closing items draw nothing.
    if (b.closing) break;
    fl_color(html_colours.bg_lum < 0.4 ? FL_WHITE : FL_BLACK);
    if (b.number > 0) {
      char num[16];
      snprintf(num, sizeof num, "%d)", b.number);
      fl_font(kHtmlBaseFont, 14);
      // Numbers of 10 and above are shifted left by the width of one digit.
      int shift = b.number >= 10 ? (int)fl_width("0", 1) : 0;
      fl_draw(num, bx - shift, by);
    } else if (b.depth == 1) {
      fl_font(kHtmlCourier, 20);
      fl_draw("\xe2\x80\xa2", bx, by);
    } else if (b.depth == 2) {
      fl_font(kHtmlCourier, 16);
      fl_draw("\xe2\x80\xa3", bx, by);
    } else {
      fl_font(kHtmlCourier, 14);
      fl_draw(".", bx, by);
    }
    break;
  }
  case kHtmlImg:
    // Nothing is drawn when the image is not available.
    if (Fl_RGB_Image* im = FlHtmlMeasure::image(b.image)) im->draw(bx, by - b.ascent + b.offset);
    break;
  default:
    break;
  }
}

void NuvHTML::draw_bar() {
  // Always-visible and shown bars are drawn at full strength, and otherwise at the fade level;
  // level 0 draws no bar.
  int level = bar_always ? 150 : bar_shown ? 150 : fade;
  if (level <= 0) return;
  int bx, by, bh, ty, tl;
  bar_geometry(bx, by, bh, ty, tl);
  if (tl <= 0) return;
  // An always-visible bar ignores the shared thumb state and keeps colour 0.
  int state = bar_always ? 0 : thumb_state;
  fl_color(blend(page_.background, kThumbColours[state], level));
  const int bw = HtmlPage::kBarWidth;
  // A bar with two round caps; a thumb too short for them is a plain bar with a marker line.
  if (tl > bw) {
    // Two half discs of diameter bw cap the ends, and the rectangle joins their centres.
    fl_pie(bx, ty, bw, bw, 0, 180);
    fl_pie(bx, ty + tl - bw, bw, bw, 180, 360);
    fl_rectf(bx, ty + bw / 2, bw, tl - bw);
  } else {
    fl_rectf(bx, ty, bw, tl);
    fl_xyline(bx - 2, ty + tl / 2, bx + bw + 1);
  }
}

void NuvHTML::draw() {
  // After a width change the first visible element is kept at the top. If it had been within 23
  // pixels of the page top, the scroll goes back to 0 instead.
  if (w() != page_.laid_width) {
    int keep = first_visible();
    int offset = keep < page_.count() ? page_.elements[keep].top() : 0;
    layout();
    int top = keep < page_.count() ? page_.elements[keep].top() : 0;
    scroll = page_.clamp_scroll(offset < 23 ? 0 : top, h());
  }
  fl_push_clip(x(), y(), w(), h());
  fl_color((Fl_Color)page_.background);
  fl_rectf(x(), y(), w(), h());
  // The index range only narrows the search, so each element is still tested against the visible
  // band.
  int from = page_.first_below(scroll);
  int to = page_.end_above(from, scroll + h());
  for (int i = from; i < to; i++) {
    const HtmlBlock& b = page_.elements[i];
    if (b.top() - scroll < h() && b.bottom() >= scroll) draw_element(b);
  }
  // first_visible() reads this value, so it is only up to date after a draw.
  first_visible_ = from;
  draw_bar();
  fl_pop_clip();
}
