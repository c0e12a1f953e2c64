#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/text/buffer_arrays.h"
#include "core/text/buffer_view.h"
#include "core/text/byte_scan.h"
#include "core/text/text_colouring.h"

// The gap after the line being typed in. Without it a key in a large buffer moves every byte
// after the cursor (and every line-table entry after its line); with it a key moves only the rest
// of its line, whatever the size of the file. The gap sits at a line boundary so that every line
// stays in one piece: drawing, colouring and the corrector read whole lines. The
// line table has a hole at the same place, so that a new line or a joined one moves no entry of
// the rest of the file; every position and entry after the gap keeps its address while keys
// edit the line. Opening and closing the gap each cost what one key costs without it. The
// colouring and spelling slices and the file writer read the lines before it and those after it as two
// pieces (TextBuffer::pieces); everything else has the text made whole first.

namespace {

TextBuffer* open_gap_buffer = nullptr;
// A journey of the gap runs: a close asked for meanwhile (by what ran between its slices) goes
// at once, and lets no events through.
bool travelling = false;

// Room left in the gap when it opens: a line can grow by this much before it is opened again.
const int64_t kGapBytes = 256 << 10;
// The gap's last bytes repeat those before it, attributes included, for the walks and tests
// that look back from the start of the line after it (a newline, a CR kept before it).
const int64_t kMirror = 4;
// The free entries of the line table's gap: new lines typed before it is opened again.
const int kTableGap = 4096;
// The attribute of a newline that stands for a blank (a line folded at the window's edge).
const unsigned char kSoftBreakAttr = 2;


int64_t from_environment(const char* name, int64_t otherwise) {
  const char* e = getenv(name);
  if (e && *e) {
    char* end;
    long long v = strtoll(e, &end, 10);
    if (*end == 0 && v >= 0) return v;
  }
  return otherwise;
}

}  // namespace

// Smaller bounds let the tests put every edit of every buffer through the gap, and make it
// travel in slices of a few lines.
int64_t TextBuffer::gap_from = from_environment("NUVK_GAP_FROM", 1 << 20);
int64_t TextBuffer::gap_slice = from_environment("NUVK_GAP_SLICE", 16 << 20);
bool TextBuffer::typing = false;
void (*TextBuffer::between_slices)(BufferView& v, double done) = nullptr;
int TextBuffer::slice_events = 0;

TextBuffer* TextBuffer::gap_owner() { return open_gap_buffer; }
bool TextBuffer::gap_travelling() { return travelling; }

void LineTable::move_hole(int at) {
  if (hole_n && at < hole_at) memmove(raw + at + hole_n, raw + at, (size_t)(hole_at - at) * sizeof *raw);
  else if (hole_n && at > hole_at)
    memmove(raw + hole_at, raw + hole_at + hole_n, (size_t)(at - hole_at) * sizeof *raw);
  hole_at = at;
}

void LineTable::open(int at, int n, int entries) {
  close(entries);
  memmove(raw + at + n, raw + at, (size_t)(entries - at) * sizeof *raw);
  hole_at = at;
  hole_n = n;
}

void LineTable::close(int entries) {
  if (hole_n && entries > hole_at)
    memmove(raw + hole_at, raw + hole_at + hole_n, (size_t)(entries - hole_at) * sizeof *raw);
  hole_n = 0;
}

// The gap's own steps: friends of the buffer and its line table, whose gap they move.
struct LineGap {

  static void sync_sentinel(BufferView& w) { w.buffer->mirror_gap(); }

  // The gap moves to just before `next`, the start of another line, carrying the lines between
  // across it: the cost is theirs, not the file's.
  static void move_gap(BufferView& w, unsigned char* next, int line) {
    TextBuffer* b = w.buffer;
    unsigned char* after = b->gap + b->gap_len;
    ptrdiff_t g = b->gap_len;
    unsigned char* attr_gap = w.attr_start + (b->gap - w.buf_start);
    w.line_start.move_hole(line + 1);
    if (next > after) {
      size_t size = (size_t)(next - after);
      memmove(b->gap, after, size);
      memmove(attr_gap, attr_gap + g, size);
      for (int i = line; i >= 0 && w.line_start[i] >= after; i--) w.line_start[i] -= g;
      for (BufferView* v : b->views) v->shift_range(after, next, -g);
      b->gap += size;
    } else {
      size_t size = (size_t)(b->gap - next);
      unsigned char* attr_next = w.attr_start + (next - w.buf_start);
      memmove(next + g, next, size);
      memmove(attr_next + g, attr_next, size);
      for (int i = line + 1; i < w.n_lines && w.line_start[i] < b->gap; i++)
        w.line_start[i] += g;
      for (BufferView* v : b->views) v->shift_range(next, b->gap, g);
      b->gap = next;
    }
    memset(b->gap, '\n', (size_t)g);
    memset(w.attr_start + (b->gap - w.buf_start), w.attr_start[b->gap - 1 - w.buf_start], (size_t)g);
    sync_sentinel(w);
  }

  // The newline before entry `entry` of the table is a hard one: with lines folded at the
  // window's edge the gap stands only after those.
  static bool hard_boundary(const BufferView& w, int entry) {
    if (!w.soft_wrap) return true;
    const unsigned char* nl = w.line_start[entry] - 1;
    return w.attr_start[nl - w.buf_start] != kSoftBreakAttr;
  }

  // The gap, before entry hole_at of the line table, goes to stand before entry `to` (a line
  // start after a hard newline), carrying at most gap_slice bytes across it at a time (a longer
  // line goes whole). Between slices events may run: false when they took the gap away.
  static bool travel(BufferView& w, int to) {
    TextBuffer* b = w.buffer;
    LineTable& t = w.line_start;
    const int64_t slice = std::max<int64_t>(TextBuffer::gap_slice, 1);
    int64_t total = to > t.hole_at ? t[to] - (b->gap + b->gap_len) : b->gap - t[to];
    bool events = TextBuffer::between_slices && TextBuffer::slice_events > 0 && !travelling &&
                  total > slice;
    bool was = travelling;
    travelling = true;
    if (events) TextBuffer::between_slices(w, 0);
    int64_t done = 0;
    while (b->gap && open_gap_buffer == b && t.hole_at != to) {
      int at = t.hole_at, k;
      if (to > at) {
        // the farthest line start within a slice after the gap, at least the next one
        unsigned char* base = b->gap + b->gap_len;
        int lo = at + 1, hi = to;
        while (lo < hi) {
          int mid = lo + (hi - lo + 1) / 2;
          if (t[mid] - base <= slice) lo = mid;
          else hi = mid - 1;
        }
        k = lo;
        while (k < to && !hard_boundary(w, k)) k++;
        done += t[k] - base;
      } else {
        unsigned char* base = b->gap;
        int lo = to, hi = at - 1;
        while (lo < hi) {
          int mid = lo + (hi - lo) / 2;
          if (base - t[mid] <= slice) hi = mid;
          else lo = mid + 1;
        }
        k = lo;
        while (k > to && !hard_boundary(w, k)) k--;
        done += base - t[k];
      }
      move_gap(w, t[k], k - 1);
      if (events && t.hole_at != to) TextBuffer::between_slices(w, (double)done / (double)total);
    }
    if (events) TextBuffer::between_slices(w, 1);
    travelling = was;
    return b->gap && open_gap_buffer == b && t.hole_at == to;
  }

  // Entries the line table can take beyond its lines and its gap.
  static int64_t table_room(const BufferView& w) {
    return (int64_t)(w.capacity + 1) / 8 - 10 - (w.n_lines + 1) - w.line_start.hole_n;
  }

  // The table's hole (at the line after the text's gap) can take `need` new entries: widened,
  // at the cost of one move of the entries after it, when it cannot.
  static bool table_gap_ready(BufferView& w, int64_t need) {
    LineTable& t = w.line_start;
    if (t.hole_n >= need) return true;
    int64_t room = table_room(w) + t.hole_n;
    if (room < need) return false;
    t.open(t.hole_at, (int)std::min(room, std::max<int64_t>(need, kTableGap)), w.n_lines + 1);
    return true;
  }

  // The gap is open right after the cursor's line with room for `need` more bytes, opened there
  // when the buffer allows it: one view (twins would have to be told of a moving boundary), no
  // soft wrap, a current line table, a cursor line that is not the last.
  static bool gap_may_go_after(BufferView& w, int line) {
    TextBuffer* b = w.buffer;
    if (!TextBuffer::typing || w.monoline || w.reserved >= 0 || w.undoing ||
        b->views.size() != 1 ||
        !w.table_current() || w.length() < TextBuffer::gap_from)
      return false;
    int cur = w.cur_line;
    if (cur < 0 || line < cur || line >= w.n_lines - 1 || w.point < w.line_start[cur] ||
        w.point >= w.line_start[cur + 1])
      return false;
    // With lines folded at the window's edge the gap goes only after a hard newline: folding
    // rewrites the breaks of one hard line, which then lies wholly before the gap.
    return hard_boundary(w, line + 1);
  }

  // The last screen line of the hard line holding screen line `line`, but never the text's
  // last line: the gap goes after it, and a key anywhere in a folded paragraph moves only the
  // rest of the paragraph.
  static int last_screen_line(const BufferView& w, int line) {
    if (!w.soft_wrap || !w.table_current() || line < 0) return line;
    while (line + 1 < w.n_lines - 1 && !hard_boundary(w, line + 1)) line++;
    return line;
  }

  // The text of the screen lines after `line` up to the gap moved by d: their entries follow.
  // `dropped` entries before them went (newlines deleted), `added` come after `line` (newlines
  // typed): the entries move by the difference, within the room the table's gap gives.
  static void shift_lines_before_gap(BufferView& w, int line, int64_t d, int dropped, int added) {
    LineTable& t = w.line_start;
    int first = line + 1 + dropped, count = t.hole_at - first;
    if (count <= 0) return;
    unsigned char** raw = t.raw;
    memmove(raw + line + 1 + added, raw + first, (size_t)count * sizeof *raw);
    for (int i = line + 1 + added; i < line + 1 + added + count; i++) raw[i] += d;
  }

  static bool gap_ready(BufferView& w, int64_t need, int line) {
    TextBuffer* b = w.buffer;
    line = last_screen_line(w, line);
    if (!gap_may_go_after(w, line)) return false;
    if (b->gap && b->gap_len > need + kMirror) {
      // Far from the cursor the gap comes a slice at a time; what ran between the slices may
      // have closed it or moved the cursor.
      if (b->gap + b->gap_len != w.line_start[line + 1] && !travel(w, line + 1)) return false;
      return b->gap && gap_may_go_after(w, line) && b->gap + b->gap_len == w.line_start[line + 1];
    }
    b->close_gap();
    TextBuffer::make_all_whole();
    int64_t g = kGapBytes + need;
    // Before a long tail the gap is a whole number of page runs, so that the tail can move up
    // by pages rather than bytes.
    const bool far = w.buf_end - w.line_start[line + 1] > TextBuffer::gap_slice;
    if (far) g = (g + kPageShift - 1) / kPageShift * kPageShift;
    int64_t used = w.buf_end - w.buf_start;
    if ((int64_t)w.capacity - used <= g) {
      int64_t size = ((int64_t)w.capacity + g) * 6 / 5;
      if (size > BufferView::kMaxBufferSize || used + g + 2 > size) return false;
      int q = BufferView::quiet_messages;
      BufferView::quiet_messages = q + 1;   // the plain path says it if memory is short
      bool ok = w.new_buffer(size);
      BufferView::quiet_messages = q;
      if (!ok || !w.table_current()) return false;
    }
    int at = line + 1;
    unsigned char* next = w.line_start[at];
    unsigned char* attr_next = w.attr_start + (next - w.buf_start);
    size_t tail = (size_t)(w.buf_end - next) + 1;
    const int64_t size = (int64_t)w.capacity + 1;
    bool paged = far && shift_up_by_pages(w.buf_start - 1, size, next, w.buf_end + 1, g);
    if (paged && !shift_up_by_pages(w.attr_start - 1, size, attr_next, w.attr_end + 1, g))
      memmove(attr_next + g, attr_next, tail);
    if (far && !paged) {
      // Else the gap opens at the last line and travels back to the cursor's a slice at a time:
      // the tail moves up as it would have, between events.
      at = w.n_lines - 1;
      while (at > line + 1 && !hard_boundary(w, at)) at--;
      next = w.line_start[at];
      attr_next = w.attr_start + (next - w.buf_start);
      tail = (size_t)(w.buf_end - next) + 1;
    }
    if (!paged) {
      memmove(next + g, next, tail);
      memmove(attr_next + g, attr_next, tail);
    }
    memset(next, '\n', (size_t)g);
    memset(attr_next, attr_next[-1], (size_t)g);
    w.buf_end += g;
    w.attr_end += g;
    w.line_start.open(at, (int)std::clamp<int64_t>(table_room(w), 0, kTableGap), w.n_lines + 1);
    for (int i = at; i <= w.n_lines; i++) w.line_start[i] += g;
    w.shift_range(next, nullptr, g);
    b->gap = next;
    b->gap_len = g;
    sync_sentinel(w);
    open_gap_buffer = b;
    if (at == line + 1) return true;
    if (!travel(w, line + 1)) return false;
    return b->gap && gap_may_go_after(w, line) && b->gap + b->gap_len == w.line_start[line + 1];
  }

  // The cursor's line coloured again as far as its newline. When the newline's state changes
  // the lines after it change colour too: the gap closes and they are coloured as usual.
  static void recolour_line(BufferView& w) {
    if (w.no_recolour) return;
    TextBuffer* b = w.buffer;
    unsigned char* nl_attr = w.attr_start + (b->gap - 1 - w.buf_start);
    unsigned char before = *nl_attr;
    unsigned char* end = b->gap;
    text_colouring.filter_curline(w.mode, &w, w.point, w.attr_point, end, w.buf_start);
    if ((*nl_attr & 0x1f) != (before & 0x1f)) {
      // Coloured again whole, with the newline's old state so that the change is seen. The
      // edit is half made: no events run meanwhile.
      int events = TextBuffer::slice_events;
      TextBuffer::slice_events = 0;
      b->close_gap();
      TextBuffer::slice_events = events;
      *nl_attr = before;
      text_colouring.filter_curline(w.mode, &w, w.point, w.attr_point, w.buf_end, w.buf_start);
      return;
    }
    sync_sentinel(w);
  }

};

void TextBuffer::make_whole() { close_gap(); }

void TextBuffer::make_all_whole() {
  if (open_gap_buffer) open_gap_buffer->close_gap();
}

void TextBuffer::make_whole_but(const TextBuffer* typed) {
  if (open_gap_buffer && open_gap_buffer != typed) open_gap_buffer->close_gap();
}

TextPieces TextBuffer::pieces() const {
  TextPieces p;
  int64_t n = buf_end - buf_start - gap_len;
  if (!gap) {
    p.piece[p.n++] = {buf_start, attr_start, 0, n};
    return p;
  }
  int64_t g = gap - buf_start;
  p.piece[p.n++] = {buf_start, attr_start, 0, g};
  p.piece[p.n++] = {buf_start + gap_len, attr_start + gap_len, g, n};
  return p;
}

void TextBuffer::attributes_written() { mirror_gap(); }


void TextBuffer::close_gap() {
  if (!gap) return;
  // A long tail goes down a slice at a time: the gap travels to the last line, whose bytes
  // alone are then moved.
  if (!travelling && !lines_stale && views.size() == 1 &&
      buf_end - (gap + gap_len) > gap_slice) {
    BufferView& w = *views.front();
    int to = n_lines - 1;
    while (to > line_start.hole_at && !LineGap::hard_boundary(w, to)) to--;
    if (to > line_start.hole_at) LineGap::travel(w, to);
    if (!gap) return;
  }
  unsigned char* after = gap + gap_len;
  ptrdiff_t d = gap_len;
  size_t tail = (size_t)(buf_end - after) + 1;   // the end sentinel with it
  unsigned char* attr_gap = attr_start + (gap - buf_start);
  memmove(gap, after, tail);
  memmove(attr_gap, attr_gap + d, tail);
  buf_end -= d;
  attr_end -= d;
  if (!lines_stale) {
    // The table's gap is where the text's is: the entries after it move down in one pass.
    unsigned char** raw = line_start.raw;
    int at = line_start.hole_at, n = line_start.hole_n;
    for (int i = at; i <= n_lines; i++) raw[i] = raw[i + n] - d;
  }
  line_start.hole_n = 0;
  if (lines_stale == 2) lines_stale = 1;   // the changed newlines moved
  for (BufferView* v : views) v->shift_range(after, nullptr, -d);
  gap = nullptr;
  gap_len = 0;
  if (open_gap_buffer == this) open_gap_buffer = nullptr;
}

void TextBuffer::mirror_gap() {
  if (!gap) return;
  int64_t n = std::min<int64_t>(kMirror, gap - (buf_start - 1));
  unsigned char* end = gap + gap_len;
  memcpy(end - n, gap - n, (size_t)n);
  memcpy(attr_start + (end - n - buf_start), attr_start + (gap - n - buf_start), (size_t)n);
}

void BufferView::shift_range(const unsigned char* from, const unsigned char* to, ptrdiff_t d) {
  auto move = [&](unsigned char*& p) {
    if (p && p >= from && (!to || p < to)) p += d;
  };
  if (point && point >= from && (!to || point < to)) attr_point += d;
  move(point);
  for (auto& s : pos_slot) move(s);
  move(sel_start);
  move(sel_end);
  move(hl_start);
  move(hl_end);
}


bool BufferView::insert_in_gap(const unsigned char* text, int len, const unsigned char* attrs) {
  if (len <= 0 || !text) return false;
  // New lines take entries from the line table's gap: neither the text nor the entries after
  // the line move.
  int64_t nl = byte_scan::count(text, text + len, '\n');
  if (nl > LineGap::table_room(*this) + line_start.hole_n) return false;
  if (!LineGap::gap_ready(*this, len, cur_line) || !LineGap::table_gap_ready(*this, nl)) return false;
  TextBuffer* b = buffer;
  unsigned char* at = point;
  unsigned char* at_attr = attr_point;
  unsigned char* old_gap = b->gap;
  int64_t off = at - buf_start;
  size_t tail = (size_t)(old_gap - at);   // the rest of the line, its newline with it
  // In a folded paragraph the gap is after its last screen line: those after the cursor's move.
  LineGap::shift_lines_before_gap(*this, cur_line, len, 0, (int)nl);
  memmove(at + len, at, tail);
  memmove(at_attr + len, at_attr, tail);
  memcpy(at, text, (size_t)len);
  if (attrs) memcpy(at_attr, attrs, (size_t)len);
  else memset(at_attr, 0, (size_t)len);
  b->gap += len;
  b->gap_len -= len;
  LineGap::sync_sentinel(*this);
  if (nl > 0) {
    // The new entries fill the table's gap from its start (the entries moved before them).
    int line = cur_line;
    line_start.hole_at += (int)nl;
    line_start.hole_n -= (int)nl;
    int e = line + 1;
    byte_scan::each(at, at + len, '\n', [&](const unsigned char* q) {
      line_start[e++] = (unsigned char*)q + 1;
      return true;
    });
    n_lines += (int)nl;
    cur_line += (int)nl;
  }
  raw_inserted(off, len);
  point = at + len;
  attr_point = at_attr + len;
  hashes_stale = true;
  col_stale = 1;
  if (!undoing && !undo_suspended) {
    undo_write_block(kUndoInsert, (int)off, at, len, attrs ? at_attr : nullptr);
    modify_buffer(true);
  }
  text_colouring.text_edited(b, off, 0, len);
  LineGap::recolour_line(*this);
  sel_start = sel_end = nullptr;
  edit_count++;
  // Columns known of a line after the gap are kept in offsets that this edit does not move.
  if (columns.from() >= old_gap - buf_start) columns.forget();
  BufferChange c{BufferChange::kInsert, this, at, off, 0, len, (int)nl, true};
  c.moved_before = old_gap;
  b->notify(c);
  return true;
}

bool BufferView::delete_in_gap(int n) {
  int64_t k = n < 0 ? -(int64_t)n : n;
  if (k == 0 || (!buffer->gap && length() < TextBuffer::gap_from)) return false;
  // The bytes deleted end on a line that is not the last; its own newline stays. The gap goes
  // after that line, and the entries of the newlines deleted go from the line table.
  int line = cur_line;
  if (line < 0 || line >= n_lines - 1 || !table_current() || point < line_start[line] ||
      point >= line_start[line + 1])
    return false;
  int64_t nl = 0;
  int last = line;
  {
    int64_t left = k;
    unsigned char* p = point;
    for (;;) {
      unsigned char* end = before_line(line_start[last + 1]);   // the line's newline
      if (p + left <= end) break;
      if (last + 1 >= n_lines - 1) return false;
      left -= end + 1 - p;
      nl++;
      last++;
      p = line_start[last];
    }
  }
  if (!LineGap::gap_ready(*this, 0, last)) return false;
  TextBuffer* b = buffer;
  unsigned char* at = point;
  unsigned char* old_gap = b->gap;
  if (at + k >= old_gap || (nl == 0 && memchr(at, '\n', (size_t)k))) return false;
  int64_t off = at - buf_start;
  if (!undoing && !undo_suspended) {
    if (n < 0) write_killed_block(at, (int)k, nullptr);
    undo_write_block(kUndoDelete, (int)off, at, (int)k, attr_point);
    modify_buffer(true);
  }
  raw_erased(off, k);
  LineGap::shift_lines_before_gap(*this, line, -k, (int)nl, 0);
  size_t tail = (size_t)(old_gap - (at + k));
  memmove(at, at + k, tail);
  memmove(attr_point, attr_point + k, tail);
  b->gap -= k;
  b->gap_len += k;
  memset(b->gap, '\n', (size_t)k);
  memset(attr_start + (b->gap - buf_start), 0, (size_t)k);
  LineGap::sync_sentinel(*this);
  if (nl > 0) {
    // Lines line+1 .. last are gone: their entries join the table's gap.
    line_start.hole_at -= (int)nl;
    line_start.hole_n += (int)nl;
    n_lines -= (int)nl;
  }
  hashes_stale = true;
  col_stale = 1;
  text_colouring.text_edited(b, off, k, 0);
  LineGap::recolour_line(*this);
  sel_start = sel_end = nullptr;
  edit_count++;
  if (columns.from() >= old_gap - buf_start) columns.forget();
  BufferChange c{BufferChange::kErase, this, at, off, k, 0, (int)nl, true};
  c.moved_before = old_gap;
  b->notify(c);
  return true;
}
