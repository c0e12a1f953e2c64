// The comparison commands of the panes of a comparison window, and show-diff-window, which
// opens one from an editor window.
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "compare/comparison_link.h"
#include "compare/diff_window.h"
#include "core/compare/line_transfer.h"
#include "core/compare/side_by_side.h"
#include "core/modes/colouring.h"
#include "core/text/text_buffer.h"
#include "core/text/whole_file.h"
#include "widget/nuv_widget.h"
#include "widget/pane_window.h"

namespace {

// The left and right panes of this pane's comparison window.
bool panes_of(const NuvWidget* w, NuvWidget*& left, NuvWidget*& right) {
  if (!w->in_comparison()) return false;
  left = w->edit->pane_at(0);
  right = w->edit->pane_at(1);
  return left && right;
}

void unwrap(NuvWidget* w) {
  if (w->soft_wrap) {
    w->unfold_buffer();
    w->soft_wrap = false;
  }
  w->make_lines(false);
  w->set_cur_line();
}

}  // namespace

bool NuvWidget::in_comparison() const {
  return !monoline && edit && !edit->is_editor() && comparison && edit->pane_count() == 2;
}

bool NuvWidget::is_difference(int line) const {
  if (line < 0 || line >= n_lines) return false;
  const unsigned char* p = line_start[line];
  return p < buf_end && attr_start[p - buf_start] != 0;
}

bool NuvWidget::diff(NuvWidget* other) {
  unwrap(this);
  unwrap(other);
  SideBySide r = show_differences(*this, *other);
  col_stale = other->col_stale = 1;
  // The fillers moved the file's lines: their numbers are counted again.
  draw_cache.number_line = other->draw_cache.number_line = -1;
  redraw();
  other->redraw();
  return !r.stopped;
}

bool NuvWidget::show_diff_window(int, void* arg) {
  if (monoline || !edit || !edit->is_editor()) return false;
  if (!file_name || !*file_name) {
    message("No file to compare: save the buffer first");
    return false;
  }
  const char* chosen = choose_path(arg, "Diff with File:", "Diff with File");
  take_focus();
  if (!chosen || !*chosen) return false;
  const std::string other = chosen;   // the prompt's buffer is reused
  const std::string mine = file_name;
  for (const std::string& p : {mine, other}) {
    const char* why = nullptr;
    FILE* f = fopen_regular(p.c_str(), &why);
    if (!f) {
      if (errno == ENODEV) message("%s: %s", p.c_str(), why);
      else message("%s: no such file...", p.c_str());
      return false;
    }
    fclose(f);
  }
  // A modified buffer is compared as it is on screen; its edits go with it into the comparison.
  NuvDiff* d = new NuvDiff(mine.c_str(), other.c_str(), 140, 45, modified ? this : nullptr);
  if (!d->ok()) {
    delete d;
    message("Cannot compare %s with %s", mine.c_str(), other.c_str());
    return false;
  }
  // The editor window (or only this tab) goes; nothing of it is touched afterwards. Its edits
  // live on in the comparison: nothing to ask about, unless another window shows the buffer.
  bool shown_elsewhere = false;
  const NuvWidget* half = edit->other_half(this);
  for (BufferView* v : buffer->views) shown_elsewhere |= v != this && v != half;
  if (!shown_elsewhere) modified = false;
  close_window(1, nullptr);
  return false;
}

bool NuvWidget::make_diff(int, void*) {
  NuvWidget *left, *right;
  if (!panes_of(this, left, right)) return false;
  unwrap(left);
  unwrap(right);
  clear_diff(*left);
  clear_diff(*right);
  return left->diff(right);
}

bool NuvWidget::next_diff(int, void*) {
  if (!in_comparison()) return false;
  make_lines(false);
  set_cur_line();
  int k = cur_line;
  const bool inside = is_difference(k);
  if (inside) {
    while (k < n_lines && is_difference(k)) k++;
    if (k >= n_lines) {
      message("Last difference");
      return false;
    }
  }
  while (k < n_lines && !is_difference(k)) k++;
  if (k >= n_lines) {
    message(inside ? "Last difference" : "No next difference");
    return false;
  }
  move_point_to(line_start[k]);
  col_stale = 1;
  return true;
}

bool NuvWidget::prev_diff(int, void*) {
  if (!in_comparison()) return false;
  make_lines(false);
  set_cur_line();
  int k = cur_line;
  const bool inside = is_difference(k);
  if (inside) {
    while (k >= 0 && is_difference(k)) k--;
    if (k < 0) {
      message("First difference");
      return false;
    }
  }
  while (k >= 0 && !is_difference(k)) k--;
  if (k < 0) {
    message(inside ? "First difference" : "No previous difference");
    return false;
  }
  while (k > 0 && is_difference(k - 1)) k--;
  move_point_to(line_start[k]);
  col_stale = 1;
  return true;
}

// Takes the other side's version of the cursor's line: its text, or, facing a filler line,
// nothing (both lines go). One diff-undo takes back both panes' blocks.
bool NuvWidget::apply_line_change(int, void*) {
  if (!in_comparison() || refused_read_only() || comparison->other()->refused_read_only()) return false;
  NuvWidget* other = comparison->other();
  buffer->make_whole();   // rows are read as one piece
  other->buffer->make_whole();
  unwrap(this);
  unwrap(other);
  const int k = cur_line;
  if (k < 0 || k >= n_lines || k >= other->n_lines) return false;
  if (!is_difference(k) && !other->is_difference(k)) {
    message("No difference on this line");
    return false;
  }
  const bool stopped = colouring::stop_filtering;
  colouring::stop_filtering = true;
  pane_bit = other->pane_bit = 1;   // odd block numbers: one shared step
  const bool ok = take_line(*this, *other, k);
  pane_bit = other->pane_bit = 0;
  colouring::stop_filtering = stopped;
  other->col_stale = col_stale = 1;
  other->redraw();
  redraw();
  return ok;
}

bool NuvWidget::diff_undo(int, void*) {
  NuvWidget *left, *right;
  if (!panes_of(this, left, right)) return false;
  const uint32_t bl = left->get_undo_block_num(true), br = right->get_undo_block_num(true);
  NuvWidget* p = bl > br ? left : right;
  NuvWidget* o = p == left ? right : left;
  const uint32_t block = bl > br ? bl : br;
  bool ok = p->undo_redo(1, false);
  p->redraw();
  if (block & 1) {
    o->undo_redo(1, false);
    o->redraw();
  }
  return ok;
}

bool NuvWidget::diff_redo(int, void*) {
  NuvWidget *left, *right;
  if (!panes_of(this, left, right)) return false;
  const uint32_t bl = left->get_undo_block_num(false), br = right->get_undo_block_num(false);
  NuvWidget* p = bl != 0 && bl < br ? left : right;
  uint32_t block = p == left ? bl : br;
  if (block == 0) {
    p = p == left ? right : left;
    block = p == left ? bl : br;
  }
  NuvWidget* o = p == left ? right : left;
  // Half of a shared step would leave the sides facing the wrong lines: when the other side
  // lost its half (a later edit there cut its redo history), nothing is redone.
  if ((block & 1) && !(o->get_undo_block_num(false) & 1)) {
    message("The other side's half of this step is gone: nothing redone");
    return false;
  }
  bool ok = p->undo_redo(1, true);
  p->redraw();
  if (block & 1) {
    o->undo_redo(1, true);
    o->redraw();
  }
  return ok;
}
