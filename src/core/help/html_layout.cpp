#include <algorithm>
#include <vector>

#include "core/help/html_page.h"

// Lines of elements for one width. y is a baseline; a line's elements share it, and a taller
// element lowers the whole line. Each structural element ends the line it follows, so that a
// run of them leaves empty lines, which lists and items take back; they never take back more
// than that: a line of text starts no higher than the bottom of the text above it.

namespace {

const int kMargin = 6;
const int kListIndent = 40;

}  // namespace

void HtmlPage::layout(int widget_width, HtmlMeasure& m) {
  laid_width = widget_width;
  const int right = widget_width - kBarWidth - kMargin;
  int left = kMargin;
  const int line_asc0 = m.ascent(kHtmlBaseFont, base_size);
  const int line_desc0 = m.descent(kHtmlBaseFont, base_size);
  int pen = left, y = line_asc0;
  int asc = line_asc0, desc = line_desc0;
  int list_depth = 0, center_depth = 0;
  std::vector<int> quotes;                  // indents the open block quotes added
  size_t line_first = 0;                    // first element of the current line
  bool line_empty = true;                   // nothing placed on it yet
  int floor = 0;                            // bottom of the last line of text

  auto end_line = [&](size_t upto) {
    if (center_depth > 0 && !line_empty) {
      int shift = (right - pen) / 2;
      if (shift >= 2)
        for (size_t j = line_first; j < upto; j++)
          if (elements[j].is_text() || elements[j].kind == kHtmlItem) elements[j].x += shift;
    }
    if (!line_empty) floor = y + desc;
    y += desc + line_asc0;
    asc = line_asc0;
    desc = line_desc0;
    pen = left;
    line_first = upto;
    line_empty = true;
  };
  auto place = [&](size_t i) {
    HtmlBlock& b = elements[i];
    if (line_empty && y - asc < floor) {    // the bullet goes down with its text
      y = floor + asc;
      for (size_t j = line_first; j < i; j++) elements[j].y = y;
    }
    b.x = pen;
    b.y = y;
    desc = std::max(desc, b.third);
    if (b.ascent > asc) {
      y += b.ascent - asc;
      for (size_t j = line_first; j <= i; j++) elements[j].y = y;
      asc = b.ascent;
    }
    pen += b.width;
    line_empty = false;
  };

  for (size_t i = 0; i < elements.size(); i++) {
    HtmlBlock& b = elements[i];
    int sz = b.shown_size();
    switch (b.kind) {
    case kHtmlWord:
      b.width = m.width(store.data() + b.text, b.len, b.font, sz);
      b.ascent = m.ascent(b.font, sz);
      b.third = m.descent(b.font, sz);
      break;
    case kHtmlBlank:
      b.width = m.width(" ", 1, b.font, sz);
      b.ascent = m.ascent(b.font, sz);
      b.third = m.descent(b.font, sz);
      break;
    case kHtmlImg: {
      int w = 0, h = 0;
      if (b.image) m.image_size(b.image, w, h);
      b.width = w;
      b.ascent = std::max(0, b.offset) + h;
      b.third = 0;
      break;
    }
    default:
      b.width = b.ascent = b.third = 0;
      break;
    }
    if (b.is_text()) {
      if (b.kind == kHtmlBlank && line_empty) {      // a line never starts with a blank
        b.x = pen;
        b.y = y;
        b.width = 0;
        continue;
      }
      if (pen + b.width <= right || line_empty) {
        place(i);
        continue;
      }
    }
    end_line(i);
    b.x = pen;
    b.y = y;
    switch (b.kind) {
    case kHtmlBlank:
      b.width = 0;
      break;
    case kHtmlBreaker:
      y += b.number;
      break;
    case kHtmlCenter:
      center_depth += b.closing ? -1 : 1;
      break;
    case kHtmlList:
      if (b.closing) {
        if (list_depth > 0) {
          list_depth--;
          left -= kListIndent;
        }
      } else {
        list_depth++;
        left += kListIndent;
      }
      pen = left;
      y -= 4;
      break;
    case kHtmlItem:
      y -= 6;
      b.y = y;
      if (!b.closing) {
        b.x = left - 16;
        b.depth = list_depth;
      }
      break;
    case kHtmlBlockQ:
      if (b.closing) {
        if (!quotes.empty()) {
          left -= quotes.back();
          quotes.pop_back();
        }
      } else {
        left += b.number;
        quotes.push_back(b.number);
      }
      pen = left;
      break;
    case kHtmlPreformat: {
      int lh = m.ascent(b.font, sz) + m.descent(b.font, sz);
      const char* t = store.data() + b.text;
      int lines = (int)std::count(t, t + b.len, '\n');
      if (b.len > 0 && t[b.len - 1] != '\n') lines++;   // the last line has no newline
      int w = 0;
      for (int s = 0, k = 0; k <= b.len; k++)
        if (k == b.len || t[k] == '\n') {
          w = std::max(w, m.width(t + s, k - s, b.font, sz));
          s = k + 1;
        }
      b.x = left;
      b.ascent = m.ascent(b.font, sz);
      b.third = lines * lh;
      b.width = w;
      y = std::max(y, floor + b.ascent);
      b.y = y;
      floor = b.bottom();
      b.depth = lh;
      // What follows starts on the line under the block's last one.
      y += lines * lh;
      line_first = i + 1;
      break;
    }
    case kHtmlWord:
    case kHtmlImg:
      place(i);
      break;
    }
  }
  if (!line_empty) end_line(elements.size());
  total_height = elements.empty() ? 0 : y - line_asc0;
  if (total_height < 0) total_height = 0;
  convert();
  // Bounds for bisection: element y only mostly grows, so search on running extremes.
  size_t n = elements.size();
  bottom_max.assign(n, 0);
  top_min.assign(n, 0);
  int run = INT32_MIN;
  for (size_t i = 0; i < n; i++) bottom_max[i] = run = std::max(run, elements[i].bottom());
  run = INT32_MAX;
  for (size_t i = n; i-- > 0;) top_min[i] = run = std::min(run, elements[i].top());
  if (n > 0) total_height = std::max(total_height, bottom_max[n - 1]);
}

// The page text: the elements' texts, a newline wherever an element lies lower than the text
// before it (replacing a trailing blank).
void HtmlPage::convert() {
  text.clear();
  text.reserve(store.size() + elements.size());
  int last_y = INT32_MIN;
  for (HtmlBlock& b : elements) {
    b.page_off = -1;
    b.mark_first = b.mark_count = 0;
    if (!b.is_text() && b.kind != kHtmlPreformat) continue;
    if (b.kind == kHtmlBlank && b.width == 0) continue;   // dropped at a line start
    if (last_y != INT32_MIN && b.y > last_y) {
      if (!text.empty() && text.back() == ' ') text.back() = '\n';
      else text += '\n';
    }
    last_y = b.y;
    b.page_off = (int)text.size();
    if (b.kind == kHtmlWord || b.kind == kHtmlPreformat) text.append(store, b.text, b.len);
    else text += ' ';
  }
  marks.clear();
  matches.clear();
  current_match = -1;
}

int HtmlPage::max_scroll(int view_h) const {
  return total_height <= view_h ? 0 : total_height - view_h + 20;
}

int HtmlPage::clamp_scroll(int y, int view_h) const {
  return std::max(0, std::min(y, max_scroll(view_h)));
}

int HtmlPage::first_below(int y) const {
  return (int)(std::upper_bound(bottom_max.begin(), bottom_max.end(), y) - bottom_max.begin());
}

int HtmlPage::end_above(int first, int y_end) const {
  // top_min grows with the index: the first element from which every top lies below y_end.
  auto it = std::lower_bound(top_min.begin() + first, top_min.end(), y_end);
  return (int)(it - top_min.begin());
}
