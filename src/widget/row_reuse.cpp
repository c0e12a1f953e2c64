#include <algorithm>
#include <cstring>
#include <functional>
#include <string_view>

#include <FL/x.H>

#include "core/text/raw_ranges.h"
#include "widget/glyph_widths.h"
#include "widget/nuv_widget.h"
#include "widget/row_reuse.h"

// A key changes one line or two; laying out the others again would measure the same runs in
// the same fonts. Each row of a layout keeps a digest of what its items were made from: the
// settings every row depends on (place, fonts, colours, tab stops, the way characters are
// shown), where the row starts showing its line, and the bytes, attributes and raw characters
// its layout read from there (up to and with its newline, or to the first byte past the edge).
// The next layout copies the items of a row whose digest it finds among the last layout's
// rows. The digest covers only what is in view, so that a key on a very long line costs what
// the screen shows.

namespace {

const int64_t kHeadBytes = 64;

struct Mix {
  uint64_t h = 0x9e3779b97f4a7c15ull;
  void add(uint64_t v) {
    h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    h *= 0xff51afd7ed558ccdull;
  }
  void bytes(const void* p, size_t n) {
    add(std::hash<std::string_view>()(std::string_view(static_cast<const char*>(p), n)));
    add(n);
  }
  template <class T> void value(const T& v) { bytes(&v, sizeof v); }
};

}  // namespace

uint64_t NuvWidget::layout_settings(int base, int right) {
  Mix m;
  m.add((uint64_t)(uint32_t)base), m.add((uint64_t)(uint32_t)right);
  m.add((uint64_t)(uint32_t)(x() + drawing.text_left));
  m.add((uint64_t)(uint32_t)font_size), m.add((uint64_t)(uint32_t)tab_width_px);
  m.add((uint64_t)(uint32_t)tab_equiv), m.add((uint64_t)(uint32_t)emoji_size());
  m.add((uint64_t)(octal | monoline << 1 | password << 2 | (fl_display != nullptr) << 3));
  m.add(glyph_widths.generation());
  m.value(look.fonts), m.value(look.colours);
  m.add(look.fold_mark), m.add(look.dummy_mark);
  m.value(style_map);
  m.add(draw_options.long_line_colour), m.add(draw_options.mono_foreground_colour);
  return m.h;
}

uint64_t NuvWidget::text_source(const unsigned char* from, size_t n, uint64_t seed) {
  Mix m;
  m.add(seed);
  m.bytes(from, n);
  m.bytes(attr_start + (from - buf_start), n);
  if (raw && !raw->empty()) {
    const int64_t at = offset_of(from), to = at + (int64_t)n;   // raw ranges count no gap
    for (int64_t i = raw->first_after(at); i < raw->count(); i++) {
      RawRanges::Range r = raw->at(i);
      if (r.start >= to) break;
      m.add((uint64_t)(r.start - at)), m.add((uint64_t)(r.end - at));
    }
  }
  return m.h | 1;
}

uint64_t NuvWidget::row_head(int line, const RowStart& s, uint64_t settings) {
  Mix m;
  m.add(settings);
  m.add((uint64_t)(s.p - line_start[line])), m.add((uint64_t)(uint32_t)s.col);
  m.add(s.prev_style);
  // The first bytes shown (a short line whole, newline and all) set rows that start alike
  // apart, so that a row finds its own among the last layout's with one digest or two.
  size_t k = (size_t)std::min<int64_t>(kHeadBytes, buf_end - s.p);
  if (const void* nl = memchr(s.p, '\n', k)) k = (size_t)((const unsigned char*)nl - s.p) + 1;
  return text_source(s.p, k, m.h);
}

uint64_t NuvWidget::row_source(const unsigned char* from, int64_t cover, uint64_t head) {
  Mix m;
  m.add(head);
  // bytes read up to the buffer's end stay the same when text is added after them
  m.add(from + cover == buf_end);
  return text_source(from, (size_t)cover, m.h);
}

uint64_t digest_bytes(const void* p, size_t n, uint64_t seed) {
  Mix m;
  m.add(seed);
  m.bytes(p, n);
  return m.h;
}

bool NuvWidget::reuse_row(DrawRow& row, const unsigned char* from) {
  const LaidOutRows& B = rows_before;
  auto first = std::lower_bound(B.rows.begin(), B.rows.end(), row.head,
                                [](const RowSource& r, uint64_t h) { return r.head < h; });
  // Rows with the same head differ in how far their layouts read (lines whose first bytes are
  // alike): each length is tried once, a pageful at most, each costing what one row shows.
  const int kMaxTries = 32;
  int64_t tried[kMaxTries];
  int n_tried = 0;
  auto at = B.rows.end();
  for (auto r = first; r != B.rows.end() && r->head == row.head && at == B.rows.end(); ++r) {
    if (r->cover > buf_end - from || std::find(tried, tried + n_tried, r->cover) != tried + n_tried)
      continue;
    if (n_tried == kMaxTries) break;
    tried[n_tried++] = r->cover;
    const uint64_t source = row_source(from, r->cover, row.head);
    for (auto c = r; c != B.rows.end() && c->head == row.head; ++c)
      if (c->cover == r->cover && c->source == source) {
        at = c;
        break;
      }
  }
  if (at == B.rows.end()) return false;
  PaneLayout& L = layout;
  size_t need_items = (size_t)L.n_items + (size_t)at->n_items;
  // The items' texts are copied after the layout's text, their offsets moved with them.
  int text_len = 0;
  for (int i = at->first_item; i < at->first_item + at->n_items; i++)
    text_len += B.items[(size_t)i].text_len;
  if (need_items > (size_t)L.items_cap) {
    size_t cap = L.items_cap ? (size_t)L.items_cap : 64;
    while (cap < need_items) cap *= 2;
    void* p = realloc(L.items, cap * sizeof(DrawItem));
    if (!p) return false;
    L.items = (DrawItem*)p;
    L.items_cap = (int)cap;
  }
  if (L.text_len + text_len + 1 > L.text_cap) {
    size_t cap = L.text_cap ? (size_t)L.text_cap : 64;
    while (cap < (size_t)(L.text_len + text_len + 1)) cap *= 2;
    void* p = realloc(L.text, cap);
    if (!p) return false;
    L.text = (char*)p;
    L.text_cap = (int)cap;
  }
  for (int i = at->first_item; i < at->first_item + at->n_items; i++) {
    DrawItem d = B.items[(size_t)i];
    if (d.text_len > 0) {
      memcpy(L.text + L.text_len, B.text.data() + d.text, (size_t)d.text_len);
      d.text = L.text_len;
      L.text_len += d.text_len;
    }
    L.items[L.n_items++] = d;
    if (d.kind == DrawItem::kLongLineMark) L.long_line_rows++;
  }
  row.source = at->source;
  row.cover = at->cover;
  return true;
}

void NuvWidget::keep_laid_out_rows(uint64_t settings) {
  const PaneLayout& L = layout;
  LaidOutRows& B = rows_before;
  B.settings = settings;
  B.rows.clear();
  for (int r = 0; r < L.n_rows; r++)
    if (L.rows[r].source)
      B.rows.push_back({L.rows[r].head, L.rows[r].source, L.rows[r].cover, L.rows[r].first_item,
                        L.rows[r].n_items});
  std::sort(B.rows.begin(), B.rows.end(), [](const RowSource& a, const RowSource& b) {
    return a.head != b.head ? a.head < b.head : a.source < b.source;
  });
  B.items.assign(L.items, L.items + L.n_items);
  B.text.assign(L.text, L.text + L.text_len);
}

void NuvWidget::forget_laid_out_rows() {
  rows_before.rows.clear();
  rows_before.settings = 0;
}
