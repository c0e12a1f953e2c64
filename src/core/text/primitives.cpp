#include <cstdlib>
#include <cstring>

#include "core/text/buffer_arrays.h"
#include "core/text/byte_scan.h"
#include "core/text/buffer_view.h"
#include "core/text/text_colouring.h"

// The primitives edit the buffer once and keep the sentinels, the editing view's point,
// attr_point and cur_line, and the shared line table, which is updated in place when it is
// current (shift the entries after the edit, add or drop the entries of the newlines) rather
// than rescanned. Every view of the buffer is then told what changed (BufferView::buffer_changed).
// A text held by a load or a save letting events through changes by none of them (busy_texts.h).

namespace {

int64_t count_newlines(const unsigned char* p, const unsigned char* end) {
  return p < end ? byte_scan::count(p, end, '\n') : 0;
}

bool overlaps(const unsigned char* p, int64_t len, const unsigned char* lo, const unsigned char* hi) {
  return p && len > 0 && p < hi && p + len > lo;
}

// Room for len more bytes: the buffer grows to 6/5 of (capacity + len) when it has to.
bool room_for(BufferView& w, int64_t len) {
  int64_t length = w.buf_end - w.buf_start;
  if ((int64_t)w.capacity - length > len) return true;
  int64_t size = ((int64_t)w.capacity + len) * 6 / 5;
  if (size > BufferView::kMaxBufferSize) size = BufferView::kMaxBufferSize;
  if (length + len + 2 > size) {
    w.message("Cannot allocate a buffer of %lld bytes", (long long)(length + len + 2));
    return false;
  }
  return w.new_buffer(size);
}

// The text after the cursor moves up by len in both arrays; the end sentinel is left to the
// caller. A long text moved by a multiple of the page shift moves its pages, not its bytes (a
// large file inserted in pieces before it).
void make_room(BufferView& w, int64_t len) {
  int64_t tail = w.buf_end - w.point;
  if (len >= 1 && tail > 0) {
    const int64_t size = (int64_t)w.capacity + 1;
    if (len % kPageShift == 0 && tail >= kPageShift &&
        shift_up_by_pages(w.buf_start - 1, size, w.point, w.buf_end, len)) {
      if (!shift_up_by_pages(w.attr_start - 1, size, w.attr_point, w.attr_end, len))
        memmove(w.attr_point + len, w.attr_point, (size_t)tail);
      return;
    }
    memmove(w.point + len, w.point, (size_t)tail);
    memmove(w.attr_point + len, w.attr_point, (size_t)tail);
  }
}

// Of `room` bytes made at the cursor, the first `keep` are kept and the rest given back.
void trim_room(BufferView& w, int64_t room, int64_t keep) {
  int64_t tail = w.buf_end - w.point;
  if (room > keep && tail > 0) {
    memmove(w.point + keep, w.point + room, (size_t)tail);
    memmove(w.attr_point + keep, w.attr_point + room, (size_t)tail);
  }
}

// The len bytes at the cursor have just been put into room made for them (with their
// attributes when has_attrs): the rest of an insertion.
void finish_insertion(BufferView& w, int64_t len, bool has_attrs) {
  unsigned char* at = w.point;
  unsigned char* at_attr = w.attr_point;
  int64_t off = at - w.buf_start;
  bool table = w.table_current();
  int line = table ? w.line_of(at) : -1;
  if (table) w.buffer->note_visible(&w);

  if (w.monoline) {
    for (unsigned char* p = at; p < at + len; p++)
      if (*p == '\n') *p = 0xA0;
    memset(at_attr, 0, (size_t)len);
  } else if (!has_attrs) {
    memset(at_attr, 0, (size_t)len);
  }
  // Line table: entries after the insertion line move up by len, and the inserted newlines
  // bring their own entries, as long as the table has room for them. On the last line (a file
  // loaded, text added at the end) nothing follows, so the entries are written as the newlines
  // are counted, in one pass.
  int64_t room = (int64_t)w.capacity / 8 - 10 - w.n_lines;   // entries the table can take
  bool on_last_line = table && line >= 0 && line == w.n_lines - 1 && !w.monoline;
  int64_t nl = 0;
  bool no_room = false;
  if (on_last_line && len > 0) {
    unsigned char** ls = w.line_start.in_one_piece();   // the text is whole
    unsigned char* end_entry = ls[w.n_lines];
    const unsigned char* stop = at + len;
    byte_scan::each(at, at + len, '\n', [&](const unsigned char* q) {
      if (nl >= room) {
        stop = q;
        return false;
      }
      ls[line + 1 + nl++] = (unsigned char*)q + 1;
      return true;
    });
    if (stop < at + len) {
      nl += count_newlines(stop, at + len);
      no_room = true;   // the table is rebuilt when next read
    } else {
      ls[w.n_lines + nl] = end_entry + len;
    }
  } else if (!w.monoline) {
    nl = count_newlines(at, at + len);
  }

  w.buf_end += len;
  w.attr_end += len;
  *w.buf_end = '\n';
  *w.attr_end = 0;
  w.raw_inserted(off, len);   // raw bytes: insert
  w.point = at + len;
  w.attr_point = at_attr + len;
  if (!w.undoing && w.cur_line >= 0) w.cur_line += (int)nl;

  if (table && line >= 0 && !no_room && (nl == 0 || nl <= room)) {
    if (len > 0 && !on_last_line) {
      unsigned char** ls = w.line_start.in_one_piece();
      if (nl == 0)
        for (int i = line + 1; i <= w.n_lines; i++) ls[i] += len;
      else
        for (int i = w.n_lines; i > line; i--) ls[i + nl] = ls[i] + len;
      unsigned char** e = ls + line + 1;
      byte_scan::each(at, at + len, '\n', [&e](const unsigned char* q) {
        *e++ = (unsigned char*)q + 1;
        return true;
      });
    }
    w.n_lines += (int)nl;
    w.hashes_stale = true;
  } else {
    w.mark_lines_stale();
  }
  w.col_stale = 1;

  if (!w.undoing && !w.undo_suspended) {
    w.undo_write_block(BufferView::kUndoInsert, (int)off, at, (int)len,
                       has_attrs ? at_attr : nullptr);
    w.modify_buffer(true);
  }

  text_colouring.text_edited(w.buffer, off, 0, len);
  if (!w.no_recolour) {
    if (nl > 0 && w.buf_end - w.buf_start <= BufferView::kRecolourLimit)
      text_colouring.filter_buffer(w.mode, &w, w.buf_start, w.attr_start, w.buf_end);
    else
      text_colouring.filter_curline(w.mode, &w, w.point, w.attr_point, w.buf_end, w.buf_start);
  }
  w.sel_start = w.sel_end = nullptr;
  w.edit_count++;
  w.buffer->notify({BufferChange::kInsert, &w, at, off, 0, len, (int)nl, table});
}

}  // namespace

int64_t BufferView::max_text = BufferView::kMaxBufferSize - 16;

bool BufferView::room_for_text(int64_t more) {
  if (more <= 0 || length() + more <= max_text) return true;
  message("Not done: the text would pass %lld bytes, the largest file the editor opens",
          (long long)max_text);
  return false;
}

bool BufferView::refused_busy() {
  const char* why = buffer->hold.refusal();
  if (why) message("%s", why);
  return why != nullptr;
}

bool BufferView::insert_string(const unsigned char* text, int len, const unsigned char* attrs) {
  if (refused_busy() || len < 0 || (len > 0 && !text) || reserved >= 0) return false;
  // What can never fit is refused before anything is read from the text.
  if (!room_for_text(len)) return false;
  // Text taken from this very buffer would move under the copy (or be freed by growth).
  unsigned char* text_copy = nullptr;
  unsigned char* attrs_copy = nullptr;
  if (overlaps(text, len, buf_start - 1, buf_start + capacity) ||
      overlaps(attrs, len, attr_start - 1, attr_start + capacity)) {
    text_copy = (unsigned char*)malloc((size_t)len);
    attrs_copy = attrs ? (unsigned char*)malloc((size_t)len) : nullptr;
    if (!text_copy || (attrs && !attrs_copy)) {
      free(text_copy);
      free(attrs_copy);
      message("Cannot allocate %d bytes", len);
      return false;
    }
    memcpy(text_copy, text, (size_t)len);
    if (attrs) memcpy(attrs_copy, attrs, (size_t)len);
    text = text_copy;
    if (attrs) attrs = attrs_copy;
  }
  if (insert_in_gap(text, len, monoline ? nullptr : attrs)) {
    free(text_copy);
    free(attrs_copy);
    return true;
  }
  buffer->make_whole();
  bool ok = room_for(*this, len);
  if (ok) {
    make_room(*this, len);
    if (len > 0) memcpy(point, text, (size_t)len);
    if (attrs && !monoline) memcpy(attr_point, attrs, (size_t)len);
  }
  free(text_copy);
  free(attrs_copy);
  if (ok) finish_insertion(*this, len, attrs && !monoline);
  return ok;
}

unsigned char* BufferView::reserve_insertion(int64_t len) {
  if (refused_busy() || len < 0 || reserved >= 0) return nullptr;
  buffer->make_whole();
  if (len > kMaxBufferSize) {
    message("Cannot allocate a buffer of %lld bytes", (long long)len);
    return nullptr;
  }
  if (!room_for(*this, len)) return nullptr;
  make_room(*this, len);
  reserved = len;
  return point;
}

bool BufferView::commit_insertion(int64_t len) {
  if (len < 0 || len > reserved) return false;
  trim_room(*this, reserved, len);
  reserved = -1;
  finish_insertion(*this, len, false);
  return true;
}

bool BufferView::commit_part(int64_t len) {
  if (len < 0 || len > reserved || point != buf_end) return false;
  int64_t rest = reserved - len;
  reserved = -1;
  finish_insertion(*this, len, false);
  reserved = rest;
  return true;
}

bool BufferView::reserve_capacity(int64_t len, int64_t lines) {
  if (len < 0 || lines < 0) return false;
  if (!room_for(*this, len)) return false;
  // The line table holds capacity / 8 - 10 entries: a text of short lines needs more than
  // its bytes ask for.
  int64_t entries = (int64_t)n_lines + lines + 11;
  if ((int64_t)capacity / 8 - 10 >= entries) return true;
  return new_buffer(entries * 8 + 16);
}

void BufferView::cancel_insertion() {
  if (reserved < 0) return;
  trim_room(*this, reserved, 0);
  reserved = -1;
  // the sentinels may have been overwritten through the room
  *buf_end = '\n';
  *attr_end = 0;
}

bool BufferView::delete_char(int n) {
  int64_t k = n < 0 ? -(int64_t)n : n;
  if (k == 0) return true;
  if (refused_busy()) return false;
  if (delete_in_gap(n)) return true;
  buffer->make_whole();
  if (buf_end - point < k) return false;
  unsigned char* at = point;
  unsigned char* cut_end = at + k;
  int64_t off = at - buf_start;

  if (!undoing && !undo_suspended) {
    if (n < 0) write_killed_block(at, (int)k, soft_wrap ? attr_point : nullptr);
    undo_write_block(kUndoDelete, (int)off, at, (int)k, attr_point);
    modify_buffer(true);
  }

  int nl = (int)count_newlines(at, cut_end);
  bool table = table_current();
  int line = table ? line_of(at) : -1;
  if (table) buffer->note_visible(this);

  raw_erased(off, k);   // raw bytes: delete
  int64_t tail = buf_end - cut_end;
  if (tail > 0) {
    memmove(at, cut_end, (size_t)tail);
    memmove(attr_point, attr_point + k, (size_t)tail);
  }
  buf_end -= k;
  attr_end -= k;
  *buf_end = '\n';
  *attr_end = 0;

  // Line table: the entries of the deleted newlines go, the later ones move down by k.
  if (table && line >= 0) {
    if (nl == 0)
      for (int i = line + 1; i <= n_lines; i++) line_start[i] -= k;
    else
      for (int i = line + 1 + nl; i <= n_lines; i++) line_start[i - nl] = line_start[i] - k;
    n_lines -= nl;
    hashes_stale = true;
  } else {
    mark_lines_stale();
  }
  col_stale = 1;

  text_colouring.text_edited(buffer, off, k, 0);
  if (!no_recolour) {
    if (nl > 0 && buf_end - buf_start <= kRecolourLimit)
      text_colouring.filter_buffer(mode, this, buf_start, attr_start, buf_end);
    else
      text_colouring.filter_curline(mode, this, point, attr_point, buf_end, buf_start);
  }
  sel_start = sel_end = nullptr;
  edit_count++;
  buffer->notify({BufferChange::kErase, this, at, off, k, 0, nl, table});
  return true;
}

bool BufferView::replace_string(const unsigned char* text, int len) {
  if (refused_busy() || monoline || len < 0 || (len > 0 && !text)) return false;
  buffer->make_whole();
  // A newline among the old bytes (the end sentinel included) turns overwriting into insertion.
  if (len == 0) return true;
  if (buf_end - point < len || memchr(point, '\n', (size_t)len)) return insert_string(text, len);
  // A newline in the new bytes changes the lines: the old bytes are deleted and the new ones
  // inserted, which logs the same two records and keeps the line table right.
  if (memchr(text, '\n', (size_t)len)) {
    unsigned char* copy = (unsigned char*)malloc((size_t)len);
    if (!copy) {
      message("Cannot allocate %d bytes", len);
      return false;
    }
    memcpy(copy, text, (size_t)len);
    bool ok = delete_char(len) && insert_string(copy, len);
    free(copy);
    return ok;
  }

  int64_t off = point - buf_start;
  if (!undoing && !undo_suspended) {
    undo_write_block(kUndoDelete, (int)off, point, len, attr_point);
    undo_write_block(kUndoInsert, (int)off, text, len, attr_point);
    modify_buffer(true);
  }
  raw_replaced(off, len, text);   // raw bytes: replace
  memmove(point, text, (size_t)len);
  point += len;
  attr_point += len;
  hashes_stale = true;
  text_colouring.text_edited(buffer, off, len, len);
  text_colouring.filter_curline(mode, this, point, attr_point, buf_end, buf_start);
  sel_start = sel_end = nullptr;
  col_stale = 1;
  bool table = table_current();
  if (table) buffer->note_visible(this);
  buffer->notify({BufferChange::kOverwrite, this, buf_start + off, off, len, len, 0, table});
  return true;
}

// Callers log the Delete of the old stretch and the Insert of the new text themselves, so the
// tail edit here writes no record; it still marks the buffer modified.
bool BufferView::replace(unsigned char* at, int old_len, const unsigned char* text, int new_len) {
  if (refused_busy()) return false;
  // A position past the gap is taken as it stands once the gap is gone.
  if (buffer->gap && at >= buffer->gap + buffer->gap_len) at -= buffer->gap_len;
  buffer->make_whole();
  if (!at || at < buf_start || old_len < 0 || new_len < 0 || (new_len > 0 && !text) ||
      buf_end - at < old_len)
    return false;
  // A replacement that cannot grow the text changes nothing, not even its first bytes.
  if (new_len > old_len && !room_for_text(new_len - old_len)) return false;
  int m = old_len < new_len ? old_len : new_len;
  // Overwritten and then cut: undoing puts the old bytes back as one piece.
  if (old_len > m) raw_remember(at - buf_start, old_len);
  if (m > 0) {
    bool lines_change = memchr(at, '\n', (size_t)m) || memchr(text, '\n', (size_t)m);
    raw_replaced(at - buf_start, m, text);   // raw bytes: replace
    memmove(at, text, (size_t)m);
    memset(attr_start + (at - buf_start), 0, (size_t)m);
    hashes_stale = true;
    if (lines_change) {
      mark_lines_stale();
      set_cur_line();
    }
    buffer->notify({BufferChange::kRewrite, this, at, at - buf_start, m, m, lines_change ? 1 : 0,
                    false});
  }
  move_point_to(at + m);

  bool suspended = undo_suspended;
  undo_suspended = true;
  bool ok = old_len > m ? delete_char(old_len - m)
                        : insert_string(text ? text + m : nullptr, new_len - m);
  undo_suspended = suspended;
  if (ok && !undoing && !undo_suspended) modify_buffer(true);
  return ok;
}

int BufferView::delete_selection() {
  if (sel_start == sel_end) return 0;
  unsigned char* lo = sel_start < sel_end ? sel_start : sel_end;
  unsigned char* hi = sel_start < sel_end ? sel_end : sel_start;
  if (!lo || lo < buf_start || hi > buf_end) {
    sel_start = sel_end = nullptr;
    sel_shown = 0;
    return 0;
  }
  int len = (int)(hi - lo);
  move_point_to(lo);
  if (!delete_char(len)) return 0;
  col_stale = 1;
  after_paste(0, len, 0);
  return len;
}

// Positions are addresses: with the gap open, one past it is where the text stands, and one
// inside it (a step past the newline before it) is the start of the line after it.
void BufferView::move_point_to(unsigned char* pos) {
  TextBuffer* b = buffer;
  unsigned char* after = b->gap ? b->gap + b->gap_len : nullptr;
  if (after && pos >= b->gap && pos < after) pos = after;
  if (pos < buf_start) pos = buf_start;
  if (pos > buf_end) pos = buf_end;
  // The newlines between two positions, those filling the gap left out.
  auto newlines = [&](const unsigned char* lo, const unsigned char* hi) {
    if (after && lo < b->gap && hi >= after)
      return count_newlines(lo, b->gap) + count_newlines(after, hi);
    return count_newlines(lo, hi);
  };
  if (cur_line < 0) {
    point = pos;
    set_cur_line();
  } else if (pos >= point) {
    cur_line += (int)newlines(point, pos);
  } else {
    cur_line -= (int)newlines(pos, point);
  }
  point = pos;
  attr_point = attr_start + (pos - buf_start);
}

int BufferView::line_bsearch(const unsigned char* pos, int first, int count) {
  if (count < 1 || first < 0 || first >= n_lines) return -1;
  if ((int64_t)first + count > n_lines) count = n_lines - first;
  int lo = first, hi = first + count - 1;
  if (pos < line_start[lo] || pos >= line_start[hi + 1]) return -1;
  while (lo < hi) {
    int mid = lo + (hi - lo + 1) / 2;
    if (line_start[mid] <= pos) lo = mid;
    else hi = mid - 1;
  }
  return lo;
}

int BufferView::num_line(const unsigned char* pos) {
  if (pos > buf_end) pos = buf_end;
  int n = 1;
  const unsigned char* p = buf_start;
  while (p < pos) {
    const unsigned char* q = (const unsigned char*)memchr(p, '\n', (size_t)(pos - p));
    if (!q) break;
    if (attr_start[q - buf_start] != 2) n++;
    p = q + 1;
  }
  return n;
}

int BufferView::get_indent(bool braces, bool* use_tabs, const unsigned char* pos) {
  if (!pos) pos = point;
  const unsigned char* ls = pos;
  while (ls[-1] != '\n') ls--;   // the leading sentinel stops the walk
  // The braces the line opens before pos and leaves open: "{ a; }" opens none, "} else {" one.
  int d = 0;
  if (braces)
    for (const unsigned char* p = ls; p < pos; p++) {
      if (*p == '{') d++;
      else if (*p == '}' && d >= 1) d--;
    }
  int c = 0;
  bool tab = false;
  const unsigned char* p = ls;
  for (;; p++) {
    if (*p == ' ') c++;
    else if (*p == '\t') {
      c = (c / tab_equiv + 1) * tab_equiv;
      tab = true;
    } else break;
  }
  bool indent_with_tabs = eff_mode && mode_indent_with_tabs && mode_indent_with_tabs(eff_mode);
  bool tabs = (tab || (c == 0 && indent_with_tabs)) && indent_with_tabs;
  if (use_tabs) *use_tabs = tabs;
  if (!braces) return c;
  if (d > 0) return c + tab_equiv * d;
  static const char* const openers[] = {"if (", "else", "while (", "case ", "default:", "for ("};
  for (const char* o : openers)
    if (!strncmp((const char*)p, o, strlen(o))) return c + tab_equiv;
  if (p[0] == 'd' && p[1] == 'o' && (p[2] == ' ' || p[2] == '\t' || p[2] == '\n'))
    return c + tab_equiv;
  return c;
}
