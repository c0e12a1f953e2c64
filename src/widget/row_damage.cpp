#include <algorithm>
#include <cstdint>
#include <cstring>

#include <FL/Fl.H>

#include "widget/menu_nuv.h"
#include "widget/nuv_widget.h"
#include "widget/row_reuse.h"

// A key usually changes a few cells of one row of a pane, and the cursor's. Each row slot of
// the last painted layout is kept as a digest of everything painted in it, and of each item;
// the next layout is compared slot by slot, and of a slot whose digest changed only the span
// from its first to its last changed item (with the cursor) is painted and copied to the screen.
// Whatever is not a row (place, gutter, lift, colours, fonts) goes into one frame digest: when
// it changes, or an overlay (menu, key banner, overview) shows, the pane is painted whole.

namespace {

// A collision would leave one row stale until the next change.
struct Digest {
  uint64_t h = 0;
  void bytes(const void* p, size_t n) { h = digest_bytes(p, n, h); }
  template <class T> void add(const T& v) { bytes(&v, sizeof v); }
};

// The polygon's vertical reach, borders included; false for none.
bool polygon_span(const int* pts, int n, int bleed, int& top, int& bottom) {
  if (n < 3) return false;
  top = pts[1];
  bottom = pts[1];
  for (int i = 1; i < n; i++) {
    top = std::min(top, pts[2 * i + 1]);
    bottom = std::max(bottom, pts[2 * i + 1]);
  }
  top -= bleed;
  bottom += bleed;
  return true;
}

// The pane whose full painting is the latest over each part of each window: another pane
// painted in the same place (a tab shown there) leaves the digests describing other pixels.
struct AreaOwner {
  const void* window;
  const NuvWidget* pane;
  int x, y, w, h;
};
std::vector<AreaOwner> owners;

bool overlap(const AreaOwner& a, const AreaOwner& b) {
  return a.window == b.window && a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h &&
         b.y < a.y + a.h;
}

}  // namespace

int NuvWidget::row_bleed() const { return std::max(2, line_height / 4); }

int NuvWidget::cell_reach() const { return std::max(4, line_height); }

void NuvWidget::claim_painted_area() {
  AreaOwner me{window(), this, x(), y(), w(), h()};
  owners.erase(std::remove_if(owners.begin(), owners.end(),
                              [&](const AreaOwner& o) { return o.pane == this || overlap(o, me); }),
               owners.end());
  owners.push_back(me);
}

bool NuvWidget::owns_painted_area() const {
  for (const AreaOwner& o : owners)
    if (o.pane == this)
      return o.window == window() && o.x == x() && o.y == y() && o.w == w() && o.h == h();
  return false;
}

bool RowDamage::changed_span(const Slot& was, const Slot& now, int& left, int& right) const {
  if (!was.whole || !now.whole || was.across != now.across) return false;
  const Cell* a = painted_cells.data() + was.first_cell;
  const Cell* b = next_cells.data() + now.first_cell;
  int na = was.n_cells, nb = now.n_cells;
  auto same = [](const Cell& p, const Cell& q) {
    return p.x == q.x && p.w == q.w && p.digest == q.digest;
  };
  // Cells equal from the start and from the end are left as they are.
  int head = 0;
  while (head < na && head < nb && same(a[head], b[head])) head++;
  int tail = 0;
  while (tail < na - head && tail < nb - head && same(a[na - 1 - tail], b[nb - 1 - tail])) tail++;
  left = INT32_MAX;
  right = INT32_MIN;
  auto cover = [&](int x, int w) {
    left = std::min(left, x);
    right = std::max(right, x + std::max(w, 1));
  };
  for (int i = head; i < na - tail; i++) cover(a[i].x, a[i].w);
  for (int i = head; i < nb - tail; i++) cover(b[i].x, b[i].w);
  if (was.cursor != now.cursor || was.cursor_x != now.cursor_x || was.cursor_w != now.cursor_w) {
    if (was.cursor) cover(was.cursor_x, was.cursor_w);
    if (now.cursor) cover(now.cursor_x, now.cursor_w);
  }
  return true;
}

void NuvWidget::digest_layout() {
  const PaneLayout& L = layout;
  Digest f;
  f.add(x()), f.add(y()), f.add(w()), f.add(h());
  f.add(line_height), f.add(drawing.ascent), f.add(font_size), f.add(drawing.text_left);
  f.add(L.gutter_x), f.add(drawing.overwrite_mode), f.add(octal);
  f.add(L.lift_shown);
  if (L.lift_shown) {
    f.add(L.lift_x), f.add(L.lift_y), f.add(L.lift_w), f.add(L.lift_h);
    f.add(drawing.lift_pointer), f.add(drawing.lift_reveal);
  }
  f.bytes(look.fonts, sizeof look.fonts);
  f.bytes(look.underline_colour, sizeof look.underline_colour);
  f.bytes(look.underline_style, sizeof look.underline_style);
  f.add(look.background), f.add(look.fold_mark), f.add(look.selection);
  f.add(look.selection_border), f.add(look.highlight), f.add(look.highlight_border);
  f.add(draw_options.long_line_colour), f.add(draw_options.lift_always_visible);
  // An overlay that goes away leaves its pixels over rows that did not change.
  f.add(menu != nullptr), f.add(key_banner_shown()), f.add(drawing.show_overview);
  row_damage.next_frame = f.h;

  const bool focus = focused || Fl::focus() == this;
  int sel_top = 0, sel_bottom = 0, hl_top = 0, hl_bottom = 0;
  const int bleed = row_bleed();
  const bool sel = polygon_span(L.sel, L.n_sel, bleed, sel_top, sel_bottom);
  const bool hl = polygon_span(L.hl, L.n_hl, bleed, hl_top, hl_bottom);
  row_damage.next.assign((size_t)L.n_rows, RowDamage::Slot());
  row_damage.next_cells.clear();
  for (int r = 0; r < L.n_rows; r++) {
    const DrawRow& row = L.rows[r];
    RowDamage::Slot& slot = row_damage.next[(size_t)r];
    Digest across;
    across.add(row.y), across.add(row.number);
    if (row.number) across.add(row.number_colour), across.add(row.number_font);
    const int top = row.y - bleed, bottom = row.y + line_height + bleed;
    if (sel && sel_top < bottom && top < sel_bottom)
      across.bytes(L.sel, sizeof(int) * 2 * L.n_sel);
    if (hl && hl_top < bottom && top < hl_bottom) across.bytes(L.hl, sizeof(int) * 2 * L.n_hl);
    slot.across = across.h;
    Digest whole;
    whole.add(across.h);
    const unsigned char* ls = line_start[row.line];
    slot.first_cell = (int)row_damage.next_cells.size();
    for (int i = row.first_item; i < row.first_item + row.n_items; i++) {
      const DrawItem& it = L.items[i];
      Digest d;
      d.add(it.kind), d.add(it.attr), d.add(it.font_slot), d.add(it.colour);
      d.add(it.x), d.add(it.w), d.add(it.len);
      if (it.text_len > 0) d.bytes(L.text + it.text, (size_t)it.text_len);
      // what the item is drawn from besides its text: an emoji's image, a guillemet's shift
      if (it.len > 0) d.bytes(ls + it.from, (size_t)std::min(it.len, 4));
      row_damage.next_cells.push_back({it.x, it.w, d.h});
      whole.add(d.h);
    }
    slot.n_cells = (int)row_damage.next_cells.size() - slot.first_cell;
    if (L.cursor_shown && L.cursor_y == row.y) {
      Digest c;
      c.add(L.cursor_x), c.add(L.cursor_w), c.add(focus), c.add(*attr_point);
      c.bytes(point, (size_t)std::min<int64_t>(4, buf_end - point + 1));
      slot.cursor = c.h | 1;
      slot.cursor_x = L.cursor_x;
      slot.cursor_w = L.cursor_w;
      whole.add(slot.cursor);
    }
    // a row that never holds 0 keeps apart from a slot without a row
    slot.whole = whole.h | 1;
  }
}

bool NuvWidget::plan_row_damage() {
  RowDamage& R = row_damage;
  R.planned = false;
  R.bands.clear();
  // A lift-only drawing keeps its own short path; a pane not shown yet is painted whole.
  if (monoline || !R.valid || !drawing.full_redraw || !visible_r() || !owns_painted_area())
    return false;
  lay_out_for_drawing();
  R.laid_out = true;
  digest_layout();
  if (R.next_frame != R.painted_frame || menu || key_banner_shown() || drawing.show_overview)
    return false;
  const PaneLayout& L = layout;
  const size_t slots = std::max(R.next.size(), R.painted.size());
  const int base = L.n_rows ? L.rows[0].y
                            : y() + draw_cache.sub_line_offset + 4 + draw_cache.line_spacing;
  const int bleed = row_bleed();
  const int reach = cell_reach();
  int changed = 0;
  const RowDamage::Slot none;
  for (size_t r = 0; r < slots; r++) {
    const RowDamage::Slot& now = r < R.next.size() ? R.next[r] : none;
    const RowDamage::Slot& was = r < R.painted.size() ? R.painted[r] : none;
    if (now.whole == was.whole) continue;
    changed++;
    int left = x(), right = x() + w();
    if (R.changed_span(was, now, left, right)) {
      if (left > right) continue;   // equal after all: a digest of the whole row collided
      left = std::max(x(), left - reach);
      right = std::min(x() + w(), right + reach);
    } else {
      left = x(), right = x() + w();
    }
    const int top = base + (int)r * line_height - bleed, h = line_height + 2 * bleed;
    RowDamage::Band* last = R.bands.empty() ? nullptr : &R.bands.back();
    // A band that reaches this one and overlaps it across takes it in.
    if (last && last->y + last->h >= top && last->x < right && left < last->x + last->w) {
      const int l = std::min(last->x, left), rr = std::max(last->x + last->w, right);
      last->x = l;
      last->w = rr - l;
      last->h = top + h - last->y;
    } else {
      R.bands.push_back({left, top, right - left, h});
    }
  }
  // Past half the rows (a scroll, a page), one whole painting costs less than many bands.
  if (changed * 2 > (int)slots && changed > 2) {
    R.bands.clear();
    return false;
  }
  for (RowDamage::Band& b : R.bands) {
    int top = std::max(b.y, y()), bottom = std::min(b.y + b.h, y() + h());
    b.y = top;
    b.h = std::max(0, bottom - top);
  }
  R.planned = true;
  return true;
}
