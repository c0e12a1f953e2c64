#include <cstring>

#include <FL/x.H>

#include "commands/dispatch_state.h"
#include "commands/text_scan.h"

// Cursor movement, scrolling, brackets and underlined stretches. Every move goes through the
// movement primitives, which keep attr_point and cur_line in step.

int NuvWidget::jump_mask() {
  int mask = mode_jump_type ? mode_jump_type(eff_mode) : -1;
  return mask < 0 ? 127 : mask & 0xff;
}

bool NuvWidget::c_syntax() { return mode_quote_regions && mode_quote_regions(eff_mode); }

void NuvWidget::refresh_goal_column() {
  if (cur_line < 0) set_cur_line();
  if (!col_stale) return;
  cur_col = get_column(cursor_line_start(), point);
  col_stale = 0;
}

// A selection no longer shown is gone for the user: a new one starts at the cursor.
bool NuvWidget::start_selection() {
  if (sel_shown && sel_start && sel_start != sel_end) return false;
  sel_start = point;
  sel_end = nullptr;
  return true;
}

// The selection runs from where it started to the cursor, survives the next dispatch and is
// offered to other programs (there is no clipboard without a display).
bool NuvWidget::extend_selection(bool moved, const char* failure, bool started) {
  if (!moved) {
    if (started) sel_start = nullptr;
    message("%s", failure);
    return false;
  }
  sel_end = point;
  if (fl_display && sel_start != sel_end) {
    unsigned char* lo = sel_start < sel_end ? sel_start : sel_end;
    unsigned char* hi = sel_start < sel_end ? sel_end : sel_start;
    copy_to_clipboard(lo, (int)(hi - lo));
  }
  sel_shown = 1;
  dispatch->keep_selection = true;
  return true;
}

// ---- characters and words

bool NuvWidget::forward_char(int numarg, void* arg) {
  bool select = arg_is(arg, "selection");
  int n = select ? 1 : count_of(numarg, arg);
  // Counting several characters reads the text as one piece.
  if (select || n != 1) buffer->make_whole();
  bool started = select && start_selection();
  int64_t bytes = char_bytes_forward(*this, point, n);
  bool moved = bytes >= 0 && forward_char((int)bytes);
  if (moved) col_stale = 1;
  if (select) return extend_selection(moved, "End of Buffer", started);
  if (!moved) message("End of Buffer");
  return moved;
}

bool NuvWidget::backward_char(int numarg, void* arg) {
  bool select = arg_is(arg, "selection");
  int n = select ? 1 : count_of(numarg, arg);
  // Counting several characters reads the text as one piece.
  if (select || n != 1) buffer->make_whole();
  bool started = select && start_selection();
  int64_t bytes = char_bytes_backward(*this, point, n);
  bool moved = bytes >= 0 && backward_char((int)bytes);
  if (moved) col_stale = 1;
  if (select) return extend_selection(moved, "Beginning of Buffer", started);
  if (!moved) message("Beginning of Buffer");
  return moved;
}

bool NuvWidget::forward_word(int numarg, void* arg) {
  if (!forward_word(count_of(numarg, arg))) {
    message("End of Buffer");
    return false;
  }
  col_stale = 1;
  return true;
}

bool NuvWidget::end_word(int numarg, void* arg) {
  if (!end_word(count_of(numarg, arg))) {
    message("End of Buffer");
    return false;
  }
  col_stale = 1;
  return true;
}

bool NuvWidget::backward_word(int numarg, void* arg) {
  if (!backward_word(count_of(numarg, arg))) {
    message("Beginning of Buffer");
    return false;
  }
  col_stale = 1;
  return true;
}

// ---- lines

bool NuvWidget::end_of_line(int, void*) {
  end_of_line();
  // A line ending in CR-LF with its CR kept in the text ends before the CR: text typed there
  // leaves the line's ending as it was.
  if (after_kept_cr(*this, point)) move_point_to(point - 1);
  return true;
}

bool NuvWidget::beginning_of_line(int, void*) {
  beginning_of_line();
  return true;
}

bool NuvWidget::end_of_folded_line(int, void*) {
  move_point_to(end_of_line(point));
  if (after_kept_cr(*this, point)) move_point_to(point - 1);   // as end-of-line: before the CR
  col_stale = 1;
  return true;
}

bool NuvWidget::beginning_of_folded_line(int, void*) {
  move_point_to(beginning_of_line(point));
  col_stale = 1;
  return true;
}

// An empty line is a newline that follows a newline; the cursor goes onto it.
bool NuvWidget::next_empty_line(int, void*) {
  unsigned char* p = point < buf_end ? point + 1 : buf_end;
  while (p < buf_end && !(*p == '\n' && p[-1] == '\n')) p++;
  move_point_to(p);
  col_stale = 1;
  return true;
}

// The byte before buf_start is the leading newline sentinel: an empty first line counts.
bool NuvWidget::prev_empty_line(int, void*) {
  int64_t off = point - buf_start - 2;
  while (off >= 0 && !(buf_start[off] == '\n' && buf_start[off - 1] == '\n')) off--;
  move_point_to(off >= 0 ? buf_start + off : buf_start);
  col_stale = 1;
  return true;
}

bool NuvWidget::next_line(int numarg, void* arg) {
  bool select = arg_is(arg, "selection");
  if (select) buffer->make_whole();
  bool started = select && start_selection();
  refresh_goal_column();
  bool moved = next_line(select ? 1 : count_of(numarg, arg));
  if (after_kept_cr(*this, point)) move_point_to(point - 1);   // a goal column past the text
  if (select) return extend_selection(moved, "Bottom of Buffer", started);
  if (!moved) message("Bottom of Buffer");
  return moved;
}

bool NuvWidget::prev_line(int numarg, void* arg) {
  bool select = arg_is(arg, "selection");
  if (select) buffer->make_whole();
  bool started = select && start_selection();
  refresh_goal_column();
  bool moved = previous_line(select ? 1 : count_of(numarg, arg));
  if (after_kept_cr(*this, point)) move_point_to(point - 1);   // a goal column past the text
  if (select) return extend_selection(moved, "Top of Buffer", started);
  if (!moved) message("Top of Buffer");
  return moved;
}

// Needs a typed argument: the line-number prompt is another command's business. With soft wrap
// on, soft breaks do not count as line ends.
bool NuvWidget::goto_line(int numarg, void* arg) {
  int n = count_of(numarg, arg);
  if (n == 1 && !dispatch->numarg_typed) return false;
  if (n < 1) return false;
  if (!soft_wrap) {
    make_lines(false);
    if (n > n_lines) return false;
    move_point_to(line_start[n - 1]);
    col_stale = 1;
    return true;
  }
  unsigned char* p = buf_start;
  for (int i = 1; i < n; i++) {
    for (;;) {
      p = (unsigned char*)memchr(p, '\n', (size_t)(buf_end - p));
      if (!p) return false;
      p++;
      if (!is_soft_break(p - 1)) break;
    }
  }
  move_point_to(p);
  col_stale = 1;
  return true;
}

bool NuvWidget::next_page(int numarg, void* arg) {
  refresh_goal_column();
  if (!next_page(count_of(numarg, arg))) {
    message("Last Page");
    return false;
  }
  return true;
}

bool NuvWidget::prev_page(int numarg, void* arg) {
  refresh_goal_column();
  if (!prev_page(count_of(numarg, arg))) {
    message("First Page");
    return false;
  }
  return true;
}

bool NuvWidget::end_of_buffer(int, void*) {
  end_of_buffer();
  return true;
}

bool NuvWidget::beginning_of_buffer(int, void*) {
  beginning_of_buffer();
  return true;
}

// ---- scrolling: the view moves by n lines and the cursor with it, as far as it can. The top
// line never passes the last line of the text.

bool NuvWidget::scroll_up(int numarg, void* arg) {
  int n = count_of(numarg, arg);
  if (n < 1) return false;
  make_lines(false);
  refresh_goal_column();
  if (top_line >= n_lines - 1) return false;
  int k = n < n_lines - cur_line - 1 ? n : n_lines - cur_line - 1;
  if (k > 0 && !next_line(k)) return false;
  top_line = n < n_lines - 1 - top_line ? top_line + n : n_lines - 1;
  leave_word_replace();
  return true;
}

bool NuvWidget::scroll_down(int numarg, void* arg) {
  int n = count_of(numarg, arg);
  if (n < 1 || top_line <= 0) return false;
  refresh_goal_column();
  int old = top_line;
  top_line = top_line > n ? top_line - n : 0;
  leave_word_replace();
  int k = n < old ? n : old;
  if (k > cur_line) k = cur_line;
  if (k > 0) previous_line(k);
  return true;
}

// ---- brackets

bool NuvWidget::find_closing_par(int, void*) { return find_close('(', ')', c_syntax()); }
bool NuvWidget::find_opening_par(int, void*) { return find_open('(', ')', c_syntax()); }
bool NuvWidget::find_closing_brace(int, void*) { return find_close('{', '}', c_syntax()); }
bool NuvWidget::find_opening_brace(int, void*) { return find_open('{', '}', c_syntax()); }
bool NuvWidget::find_closing_bracket(int, void*) { return find_close('[', ']', c_syntax()); }
bool NuvWidget::find_opening_bracket(int, void*) { return find_open('[', ']', c_syntax()); }

// ---- underlined stretches: spelling marks, or the search highlight while it is shown

bool NuvWidget::next_underlined_word(int, void*) {
  if (!_next_underlined_word((unsigned char)(dispatch->highlight_age != 0 ? jump_mask() : 128))) {
    message("Navigation Fails");
    return false;
  }
  h_scroll = 0;
  col_stale = 1;
  return true;
}

bool NuvWidget::prev_underlined_word(int, void*) {
  if (!_prev_underlined_word((unsigned char)(dispatch->highlight_age != 0 ? jump_mask() : 128))) {
    message("Navigation Fails");
    return false;
  }
  h_scroll = 0;
  col_stale = 1;
  return true;
}
