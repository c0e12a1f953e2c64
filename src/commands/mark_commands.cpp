#include "commands/text_scan.h"

// The mark (slot 0) and the ring of seven numbered marks (slots 1 to 7). The slots are tracked
// positions: every edit shifts them, so they always lie inside the text.

bool NuvWidget::set_the_mark(int, void*) {
  mark() = point;
  message("Mark Set");
  return true;
}

bool NuvWidget::swap_point_mark(int, void*) {
  bool swapped = swap_point_mark();
  col_stale = swapped;
  return swapped;
}

// After seven marks the next one replaces mark 1, then mark 2, and so on.
bool NuvWidget::set_a_mark(int, void*) {
  if (n_marks < 0 || n_marks > 7) n_marks = 0;
  for (int i = 1; i <= n_marks; i++) {
    if (pos_slot[i] == point) {
      message("Already marked (#%d)", i);
      return false;
    }
  }
  if (n_marks < 7) n_marks++;
  last_mark = last_mark >= n_marks || last_mark < 1 ? 1 : last_mark + 1;
  pos_slot[last_mark] = point;
  message("Mark #%d Set", last_mark);
  return true;
}

// The cycle runs mark, mark #1, ..., mark #n_marks, mark ...
bool NuvWidget::goto_next_mark(int, void*) {
  if (n_marks < 0 || n_marks > 7) n_marks = 0;
  cur_mark = cur_mark >= n_marks || cur_mark < 0 ? 0 : cur_mark + 1;
  unsigned char* p = pos_slot[cur_mark];
  if (p && p >= buf_start && p <= buf_end) {
    move_point_to(p);
    col_stale = 1;
  }
  message("Mark #%d", cur_mark);
  return true;
}
