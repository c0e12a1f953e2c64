#include <cstdlib>
#include <cstring>
#include <string>

#include "commands/text_scan.h"
#include "core/text/raw_ranges.h"

// Deleting characters and words, twiddling, clearing the buffer, and the commands that only
// touch the view or hand a key on.

namespace {

bool is_blank(unsigned char c) { return c == ' ' || c == '\t' || c == '\n'; }

// Several characters deleted at once go onto the kill stack. The push comes first: when it
// fails (disk full) the text stays where it is.
bool kill_forward(NuvWidget& w, int k) {
  if (k < 1 || w.buf_end - w.point < k) return false;
  if (!w.write_killed_block(w.point, k, w.soft_wrap ? w.attr_point : nullptr)) return false;
  return w.delete_char(k);
}

}  // namespace

// One character is deleted; several are killed.
bool NuvWidget::delete_char_cmd(int numarg, void* arg) {
  int n = count_of(numarg, arg);
  if (!can_edit_here()) return false;
  int64_t room = buf_end - point;
  int64_t span = n < 0 ? -(int64_t)n : n;
  if (no_newline && memchr(point, '\n', (size_t)(span < room ? span : room))) return false;
  open_command_block(false);
  if (sel_shown) return delete_selection() > 0;
  int64_t bytes = char_bytes_forward(*this, point, (int)span);
  bool one = n >= 0 && n < 2;
  bool ok = bytes >= 0 && (one ? delete_char((int)bytes) : kill_forward(*this, (int)bytes));
  if (!ok) {
    message("End of Buffer");
    return false;
  }
  int count = one ? (int)bytes : -(int)bytes;
  correct_typo(0, !edit_options.strict_accent_check);
  if (after_paste_cb) after_paste_cb(this, 0, count, 0);
  return true;
}

bool NuvWidget::rubout_char(int numarg, void* arg) {
  int n = count_of(numarg, arg);
  if (!editing_preamble(false)) return false;
  if (sel_shown) return delete_selection() > 0;
  int64_t bytes = n == 1 && point > buf_start ? rubout_len_before(*this, point)
                                              : char_bytes_backward(*this, point, n < 0 ? -n : n);
  if (bytes < 0) {
    message("Beginning of Buffer");
    return false;
  }
  if (no_newline && memchr(point - bytes, '\n', (size_t)bytes)) return false;
  backward_char((int)bytes);
  col_stale = 1;
  bool ok = n < 2 ? delete_char((int)bytes) : kill_forward(*this, (int)bytes);
  correct_typo(0, !edit_options.strict_accent_check);
  if (after_paste_cb) after_paste_cb(this, 0, n, 0);
  return ok;
}

// The word here is bounded by blanks, tabs and newlines only, and takes the blanks after it
// along, but not a line end.
bool NuvWidget::remove_word(int, void*) {
  if (!can_edit_here() || is_blank(*point)) return false;
  open_command_block(false);
  unsigned char* start = point;
  while (start > buf_start && !is_blank(start[-1])) start--;
  unsigned char* end = point;
  while (end < buf_end && !is_blank(*end)) end++;
  while (end < buf_end && is_blank(*end)) end++;
  if (end[-1] == '\n') end--;
  if (end <= point) return false;
  int len = (int)(end - start);
  move_point_to(start);
  if (!delete_char(len)) return false;
  if (after_paste_cb) after_paste_cb(this, 0, 0, 0);
  return true;
}

// Swaps the two characters before the cursor, each a whole cluster.
// Acts on the text: a soft break is the blank it stands for, swapped like any character (the
// line is folded again when drawn).
bool NuvWidget::twiddle_chars(int, void*) {
  if (!can_edit_here()) return false;
  if (point - buf_start < 2 || hard_newline(point - 1) || hard_newline(point - 2)) return false;
  int l1 = char_len_before(*this, point);
  int l2 = char_len_before(*this, point - l1);
  // The character before may be a kept CR-LF line end: its last byte is the newline.
  if (l2 < 1 || point - buf_start < l1 + l2 || hard_newline(point - l1 - 1) ||
      hard_newline(point - l1 - l2))
    return false;
  // The raw characters of both, where they land once swapped.
  RawRanges swapped;
  for (int i = 0; i < l1 + l2;) {
    const unsigned char* c = i < l1 ? point - l1 + i : point - l1 - l2 + (i - l1);
    int n = raw_len_at(c);
    if (n) swapped.add(i, n);
    i += n ? n : 1;
  }
  open_command_block(false);
  std::string pair((const char*)point - l1, (size_t)l1);
  pair.append((const char*)point - l1 - l2, (size_t)l2);
  for (int i = 0; i < l1 + l2; i++)
    if (is_soft_break(i < l1 ? point - l1 + i : point - l1 - l2 + (i - l1))) pair[i] = ' ';
  move_point_to(point - l1 - l2);
  int64_t at = point - buf_start;
  if (!delete_char(l1 + l2) || !insert_string((const unsigned char*)pair.data(), l1 + l2))
    return false;
  mark_raw(at, l1 + l2, swapped);
  correct_typo(0, true);
  if (after_paste_cb) after_paste_cb(this, 1, 0, 0);
  return true;
}

// Clearing also forgets the file: the buffer is a new one, and undo gives the name back.
bool NuvWidget::clear_buffer(int, void*) {
  if (!editing_preamble(false)) return false;
  if (buf_end == buf_start) return true;
  clear_buffer();
  undo_write_block(kUndoFilename, 0, (const unsigned char*)file_name, file_name ? file_name_len : 0,
                   nullptr);
  mtime = 0;
  if (file_name) {
    free(file_name);
    free(short_name);
    file_name = short_name = nullptr;
    file_name_len = 0;
    undo_write_block(kUndoFilename, 0, (const unsigned char*)"", 0, nullptr);
    for (BufferView* v : buffer->views) v->name_changed("");
  }
  return true;
}

// Deletes (does not kill) from the start of the screen line to the cursor.
bool NuvWidget::delete_begline(int, void*) {
  if (!can_edit_here()) return false;
  if (sel_shown) {
    open_command_block(false);
    return delete_selection() > 0;
  }
  if (point[-1] == '\n') return false;   // the leading sentinel is a newline too
  open_command_block(false);
  unsigned char* ls = point;
  while (ls[-1] != '\n') ls--;
  int n = (int)(point - ls);
  move_point_to(ls);
  if (!delete_char(n)) return false;
  if (after_paste_cb) after_paste_cb(this, 0, n, 0);
  return true;
}

// Puts the cursor line in the middle of the view (^U: at the top; ^U ^U: at the bottom; any
// other count: that many lines from the top). The top line stays inside the text.
bool NuvWidget::center_curline(int numarg, void* arg) {
  int n = count_of(numarg, arg);
  make_lines(false);
  if (cur_line < 0) set_cur_line();
  int row = n == 1 ? n_visible / 2 : n == 4 ? 0 : n == 16 ? n_visible - 1 : n;
  int64_t top = (int64_t)cur_line - row;
  if (top > n_lines - 1) top = n_lines - 1;
  if (top < 0) top = 0;
  top_line = (int)top;
  return true;
}

bool NuvWidget::debug(int, void*) { return false; }

// One-line fields hand such keys to their owner (the prompt).
bool NuvWidget::key_stroke(int numarg, void* arg) {
  int key = is_text_arg(arg) ? numarg : (int)(intptr_t)arg;
  if (key_stroke_cb) key_stroke_cb(this, key);
  return false;
}
