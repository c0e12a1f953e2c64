#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "widget/nuv_widget.h"
#include "widget/row_reuse.h"
#include "core/text/raw_ranges.h"

// While fold_page runs: its cursor and the first shown byte of every other view of the buffer,
// with their line indexes kept right as breaks come and go before them, so that nothing is
// counted again afterwards.
struct NuvWidget::FoldWatch {
  unsigned char* cursor;
  int cursor_line;
  std::vector<std::pair<BufferView*, unsigned char*>> tops;
};

namespace {

// Turns the byte at q into a soft break, or back into a blank that takes the attribute of the
// byte before it (0 after a newline). Cursor lines and the other views' top lines are
// line-table indexes: each break before them moves them by one.
void set_break(NuvWidget& w, NuvWidget::FoldWatch* watch, unsigned char* q, bool soft) {
  size_t i = (size_t)(q - w.buf_start);
  if (soft) {
    *q = '\n';
    w.attr_start[i] = NuvWidget::kSoftBreak;
  } else {
    *q = ' ';
    w.attr_start[i] = q[-1] == '\n' ? 0 : w.attr_start[i - 1];
  }
  int d = soft ? 1 : -1;
  if (watch) {
    if (q < watch->cursor) watch->cursor_line += d;
    for (auto& top : watch->tops)
      if (q < top.second) top.first->top_line += d;
  }
  for (BufferView* v : w.buffer->views) {
    if (v != &w && q < v->point && v->cur_line >= 0) v->cur_line += d;
    v->columns.changed((int64_t)i, 1, 1);   // no edit is told of it
  }
}

}  // namespace

int NuvWidget::wrap_width() {
  int width = with_line_number ? w() - 18 - number_width() : w() - 8;
  width -= draw_options.lift_always_visible ? draw_options.lift_width : 4;
  return width < 60 ? 60 : width;
}

// Breaks are decided on the line as if every old soft break were a blank again; only the bytes
// whose state differs are rewritten, so folding a line that already fits changes nothing.
int NuvWidget::fold_line(int width) {
  unsigned char* p = point;
  if (*p == '\n' && !is_soft_break(p) && p[-1] == '\n' && !is_soft_break(p - 1)) return 1;

  unsigned char* start = beginning_of_line(p);
  int start_line = -1;
  if (cur_line >= 0) {
    start_line = cur_line;
    for (unsigned char* q = start; q < p; q++)
      if (is_soft_break(q)) start_line--;
  }

  static const unsigned char kBlank = ' ';
  sync_widths();
  RawCursor raw_walk;
  bool changed = false;
  int count = 1;
  unsigned char* settled = start;   // the old soft breaks before this are settled
  unsigned char* cand = nullptr;
  bool text = false;                // something other than blanks and tabs on this screen line
  int x = 0;
  unsigned char* q = start;
  for (;;) {
    bool soft = is_soft_break(q);
    if (*q == '\n' && !soft) break;
    const unsigned char* a = attr_start + (q - buf_start);
    bool blank = soft || *q == ' ';
    int len;
    if (blank) {
      // A break must leave text before it; in a run of blanks the first one breaks, and never
      // in front of a line comment.
      bool after_blank = q[-1] == ' ' || is_soft_break(q - 1);
      if (text && (!cand || (!after_blank && !line_comment_at(q + 1)))) cand = q;
      x += cached_advance(&kBlank, a, x, len, nullptr);
    } else {
      if (*q != '\t') text = true;
      x += cached_advance(q, a, x, len, &raw_walk);
    }
    unsigned char* r = cand ? cand + 1 : nullptr;
    if (x >= width && cand && !(*r == '\n' && !is_soft_break(r))) {
      for (unsigned char* s = settled; s < cand; s++)
        if (is_soft_break(s)) {
          set_break(*this, fold_watch, s, false);
          changed = true;
        }
      if (!is_soft_break(cand)) {
        set_break(*this, fold_watch, cand, true);
        changed = true;
      }
      count++;
      if (is_soft_break(r)) {
        set_break(*this, fold_watch, r, false);
        changed = true;
      }
      // The new screen line starts with r: x restarts at its width.
      x = cached_advance(r, attr_start + (r - buf_start), 0, len, &raw_walk);
      text = *r != ' ' && *r != '\t';
      q = r + len;
      settled = q;
      cand = nullptr;
      continue;
    }
    q += len;
  }
  for (unsigned char* s = settled; s < q; s++)
    if (is_soft_break(s)) {
      set_break(*this, fold_watch, s, false);
      changed = true;
    }
  if (changed) buffer->breaks_changed(start, q);
  point = q;
  attr_point = attr_start + (q - buf_start);
  if (start_line >= 0) cur_line = start_line + count - 1;
  else set_cur_line();
  return count;
}

// At the start of a hard line that fold_line left as it is now, with the same settings: the
// cursor goes to its newline, as folding would leave it, and count gets its screen lines.
bool NuvWidget::pass_folded_line(uint64_t settings, int& count) {
  unsigned char* p = point;
  unsigned char* q = p;
  int breaks = 0;
  for (;;) {
    q = (unsigned char*)memchr(q, '\n', (size_t)(buf_end - q) + 1);   // buf_end holds one
    if (!q) return false;
    if (q >= buf_end || !is_soft_break(q)) break;
    breaks++;
    q++;
  }
  if (!folded_lines.count(text_source(p, (size_t)(q - p) + (q < buf_end), settings))) return false;
  count = breaks + 1;
  int start_line = cur_line;
  point = q;
  attr_point = attr_start + (q - buf_start);
  if (start_line >= 0) cur_line = start_line + breaks;
  else set_cur_line();
  return true;
}

int NuvWidget::fold_page() {
  work_pos() = point;
  make_lines(false);
  if (cur_line < 0) set_cur_line();
  int width = wrap_width();
  // What decides the breaks of a line besides its bytes: the width, the widths of characters,
  // and where the mode's line comments start.
  sync_widths();
  uint64_t settings = digest_bytes(measure.settings, (size_t)std::max(0, measure.settings_len),
                                   (uint64_t)width);
  settings = digest_bytes(&eff_mode, sizeof eff_mode, settings);
  settings = digest_bytes(&mode_line_comment, sizeof mode_line_comment, settings);
  if (folded_lines.size() > 8192) folded_lines.clear();

  int top = top_line < n_lines - 1 ? top_line : n_lines - 1;
  if (top < 0) top = 0;
  int first = top;
  while (first > 0 && is_soft_break(line_start[first] - 1)) first--;
  int k = top_line - first;

  FoldWatch watch = {work_pos(), cur_line, {}};
  for (BufferView* v : buffer->views) {
    if (v == this) continue;
    int t = v->top_line < n_lines ? v->top_line : n_lines - 1;
    watch.tops.emplace_back(v, line_start[t < 0 ? 0 : t]);
  }
  fold_watch = &watch;
  point = line_start[first];
  attr_point = attr_start + (point - buf_start);
  cur_line = first;
  for (int folded = 0;;) {
    int count;
    if (!pass_folded_line(settings, count)) {
      unsigned char* start = point;
      count = fold_line(width);
      folded_lines.insert(
          text_source(start, (size_t)(point - start) + (point < buf_end), settings));
    }
    folded += count;
    if (folded >= k + n_visible || point >= buf_end) break;
    move_point_to(point + 1);   // past the hard newline
  }
  fold_watch = nullptr;

  // No byte moved: the cursor goes back where it was, its line shifted by the breaks before it.
  point = watch.cursor;
  attr_point = attr_start + (point - buf_start);
  cur_line = watch.cursor_line;
  int x = get_column(cursor_line_start(), point);
  if (x < width) h_scroll = 0;
  return x;
}

int NuvWidget::unfold_buffer() {
  bool table = table_current();
  const std::vector<BufferView*>& views = buffer->views;
  size_t n = views.size();
  std::vector<unsigned char*> top_pos(n, nullptr);
  std::vector<int> before_point(n, 0), before_top(n, 0);
  for (size_t v = 0; v < n && table; v++) {
    int t = views[v]->top_line < n_lines ? views[v]->top_line : n_lines - 1;
    top_pos[v] = line_start[t < 0 ? 0 : t];
  }
  int removed = 0;
  unsigned char* p = buf_start;
  while (p < buf_end) {
    unsigned char* q = (unsigned char*)memchr(p, '\n', (size_t)(buf_end - p));
    if (!q) break;
    if (is_soft_break(q)) {
      *q = ' ';
      attr_start[q - buf_start] = 0;
      removed++;
      for (size_t v = 0; v < n; v++) {
        if (q < views[v]->point) before_point[v]++;
        if (top_pos[v] && q < top_pos[v]) before_top[v]++;
      }
    }
    p = q + 1;
  }
  for (size_t v = 0; v < n; v++) {
    BufferView* w = views[v];
    w->col_stale = 1;
    if (removed) w->columns.forget();
    if (!removed) continue;
    w->top_line -= before_top[v];
    if (w->cur_line >= 0) w->cur_line -= before_point[v];
  }
  if (removed) {
    mark_lines_stale();   // one table for every view
    for (BufferView* w : views)
      if (w->cur_line < 0) w->set_cur_line();
  }
  return removed;
}

bool NuvWidget::toggle_wrap() {
  bool on = !soft_wrap;
  soft_wrap = on;
  if (!on) unfold_buffer();
  // The wrap icon of the status bar comes with the editor window.
  for (BufferView* w : buffer->views) {
    w->h_scroll = 0;
    w->refresh();
  }
  return true;
}
