#include <cstring>

#include "commands/dispatch_state.h"
#include "commands/text_scan.h"

// Killing, yanking and copying through the kill stack, which all windows share. Consecutive
// kill-line commands make one record of a line: the second one takes the first one's record
// back, but only while that record is still on top of the stack (kill_on_top); when another
// kill came in between, the first record stays where it is and the second kill is a record of
// its own.

namespace {

void say_removed(NuvWidget& w, int n) { w.message("%d char%s removed", n, n >= 2 ? "s" : ""); }

// What a kill removed, from the text's length before it.
int removed_since(const NuvWidget& w, int64_t before) { return (int)(before - w.length()); }

// The second kill-line in a row: false when it may not merge (a count, a one-line field, the
// buffer end). Else the first one's record is back at the cursor when it was still on top,
// `back` its length (-1 when it was not).
bool begin_merge(NuvWidget& w, int n, int& back) {
  bool take_back = w.dispatch->kill_append == 1;
  w.dispatch->kill_append = 0;
  if (w.monoline || w.no_newline || n != 1 || w.point == w.buf_end) return false;
  back = take_back ? w.take_back_kill() : -1;
  return true;
}

}  // namespace

bool NuvWidget::delete_word(int numarg, void* arg) {
  if (!editing_preamble(false)) return false;
  if (!delete_word(count_of(numarg, arg))) {
    message("End of Buffer");
    return false;
  }
  if (after_paste_cb) after_paste_cb(this, 0, 0, 0);
  return true;
}

bool NuvWidget::rubout_word(int numarg, void* arg) {
  if (!editing_preamble(false)) return false;
  if (rubout_word(count_of(numarg, arg)) <= 0) {
    message("Beginning of Buffer");
    return false;
  }
  if (after_paste_cb) after_paste_cb(this, 0, 0, 0);
  col_stale = 1;
  return true;
}

bool NuvWidget::wipe_point_mark(int, void*) {
  if (!can_edit_here() || point == mark()) return false;
  open_command_block(false);
  int n = wipe_point_mark();
  if (n <= 0) return false;
  say_removed(*this, n);
  col_stale = 1;
  return true;
}

// Kills to the line end; right after itself, the whole line with its newline as one record.
bool NuvWidget::emacs_kill_line(int numarg, void* arg) {
  int n = count_of(numarg, arg);
  if (!can_edit_here()) return false;
  int count;
  if (dispatch->kill_append) {
    int back;
    if (!begin_merge(*this, n, back)) return false;
    count = kill_line(1);
  } else {
    open_command_block(false);
    int64_t before = length();
    if (n == 1) {
      kill_line(0);
      count = removed_since(*this, before);
      dispatch->kill_append = count > 0 ? 1 : 2;
    } else if (monoline) {
      say_removed(*this, 0);
      return false;
    } else {
      kill_line(n);
      count = removed_since(*this, before);
    }
  }
  say_removed(*this, count);
  return count > 0;
}

// Kills to the line end; right after itself, the same text and the newline as one record,
// which joins the next line.
bool NuvWidget::kill_end_of_line(int numarg, void* arg) {
  int n = count_of(numarg, arg);
  if (!can_edit_here()) return false;
  int count;
  if (dispatch->kill_append) {
    int back;
    if (!begin_merge(*this, n, back)) return false;
    if (back > 0) move_point_to(point - back);
    count = kill_line(-1);
  } else {
    open_command_block(false);
    int64_t before = length();
    if (n != 1) {
      if (monoline || no_newline) {
        say_removed(*this, 0);
        return false;
      }
      kill_line(n);
      count = removed_since(*this, before);
    } else {
      bool newline_only = kill_line(0) == -1;
      count = removed_since(*this, before);
      dispatch->kill_append = count > 0 && !newline_only &&
                             (!soft_wrap || *point == '\n' || after_kept_cr(*this, point + 1));
    }
  }
  say_removed(*this, count);
  return count > 0;
}

bool NuvWidget::delete_lines(int numarg, void* arg) {
  if (!editing_preamble(false)) return false;
  int64_t before = length();
  kill_line(count_of(numarg, arg));
  int count = removed_since(*this, before);
  say_removed(*this, count);
  return count != 0;
}

// Nothing yanked is no success: a macro stops there.
bool NuvWidget::yank_cmd(int numarg, void* arg) {
  int n = count_of(numarg, arg);
  if (!editing_preamble(true)) return false;
  if (n < 1 || yank(n, splits_crlf_line(*this, point)) <= 0) {
    if (cur_killed_blk == 0) message("Empty kill-stack");
    return false;
  }
  if (after_paste_cb) after_paste_cb(this, 1, 0, 0);
  return true;
}

// The cycle's own text is logged when another command ends it: no undo block here.
bool NuvWidget::yank_previous(int, void*) {
  if (!can_edit_here()) return false;
  if (sel_shown) delete_selection();
  return yank_previous_(splits_crlf_line(*this, point));
}

// "clipboard" as argument: the text also goes to the clipboard.
bool NuvWidget::copy_line(int, void* arg) {
  kill_to_clipboard = arg_is(arg, "clipboard");
  // the end sentinel is a newline: the line end is always found
  const void* eol = memchr(point, '\n', (size_t)(buf_end - point) + 1);
  int count = (int)((const unsigned char*)eol - point);
  bool pushed = count > 0 && copy_line() != 0;
  kill_to_clipboard = false;
  if (count > 0 && !pushed) return false;   // the push said why
  message("%d char%s copied", count, count >= 2 ? "s" : "");
  return count != 0;
}

bool NuvWidget::copy_point_mark(int, void* arg) {
  kill_to_clipboard = arg_is(arg, "clipboard");
  int count = copy_point_mark();
  kill_to_clipboard = false;
  if (count > 0) message("%d char%s copied", count, count >= 2 ? "s" : "");
  return count > 0;
}

bool NuvWidget::copy_top_kill_stack(int, void*) {
  if (top_ks_to_clipb()) return true;
  message("Empty kill-stack or too big to put into the clipboard");
  return false;
}

// The dropped records are gone: the next kill takes their place.
bool NuvWidget::pop_kill_stack(int numarg, void* arg) {
  if (!can_edit_here()) return false;
  return up_kill_stack(count_of(numarg, arg));
}
