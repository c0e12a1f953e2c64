#include <sys/time.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/text/buffer_arrays.h"
#include "core/text/buffer_view.h"
#include "core/text/byte_scan.h"
#include "core/text/raw_ranges.h"

NuvMode* BufferView::fundamental_mode = nullptr;
NuvMode* BufferView::mono_mode = nullptr;

BufferView::BufferView(bool mono, BufferView* other)
    : buffer(other ? other->buffer : new TextBuffer),
      buf_start(buffer->buf_start),
      buf_end(buffer->buf_end),
      attr_start(buffer->attr_start),
      attr_end(buffer->attr_end),
      capacity(buffer->capacity),
      line_start(buffer->line_start),
      n_lines(buffer->n_lines),
      line_hash(buffer->line_hash),
      line_hash_nb(buffer->line_hash_nb),
      lines_stale(buffer->lines_stale),
      hashes_stale(buffer->hashes_stale),
      n_views(buffer->n_views),
      soft_wrap(buffer->soft_wrap),
      modified(buffer->modified),
      read_only(buffer->read_only),
      words_changed(buffer->words_changed),
      spell_changed(buffer->spell_changed),
      edit_count(buffer->edit_count),
      mode(buffer->mode),
      file_name(buffer->file_name),
      file_name_len(buffer->file_name_len),
      short_name(buffer->short_name),
      cur_dir(buffer->cur_dir),
      reserved(buffer->reserved),
      file_flags(buffer->file_flags),
      write_crlf(buffer->write_crlf),
      utf8_file(buffer->utf8_file),
      convert_utf8(buffer->convert_utf8),
      detect_encoding(buffer->detect_encoding),
      octal(buffer->octal),
      raw(buffer->raw),
      mtime(buffer->mtime),
      file_stamp(buffer->file_stamp),
      undo_fp(buffer->undo_fp),
      redo_limit(buffer->redo_limit),
      undoing(buffer->undoing),
      undo_suspended(buffer->undo_suspended),
      no_command_blocks(buffer->no_command_blocks),
      buffer_id(buffer->buffer_id) {
  monoline = mono;
  is_twin = other != nullptr;
  if (!other) {
    mode = fundamental_mode;
    if (!new_buffer(kInitialBufferSize)) {
      fprintf(stderr, "nuvk: cannot allocate a buffer\n");
      abort();
    }
    raw = new RawRanges;
  } else {
    // A further view starts where the other one is.
    other->make_lines(false);
    point = other->point;
    attr_point = other->attr_point;
    cur_line = other->cur_line;
    top_line = other->top_line;
    n_marks = other->n_marks;
    for (int i = 0; i < kNumSlots; i++) pos_slot[i] = other->pos_slot[i];
  }
  eff_mode = mode;
  buffer->attach(this);
  if (mono) mode = eff_mode = mono_mode;
  else if (!other) open_undo_log();
  open_kill_stack();
}

BufferView::FileIdentity BufferView::closed_identity[1024];

BufferView::~BufferView() {
  buffer->detach(this);
  if (!buffer->views.empty()) return;   // the buffer stays with its other views
  if (!monoline && buffer_id < sizeof closed_identity / sizeof *closed_identity)
    closed_identity[buffer_id] = {mtime,      file_stamp,   file_flags,
                                  write_crlf, utf8_file,    convert_utf8,
                                  octal,      buffer->cr_line_ends,
                                  buffer->emoji_received};
  if (!monoline) close_undo_log();
  delete buffer;
}

namespace {

// The arrays are `size` bytes now: the sentinels, and what the old ones held that is not kept.
void finish_relocation(BufferView& w, int64_t size) {
  w.buf_start[-1] = '\n';
  *w.buf_end = '\n';
  w.attr_start[-1] = 0;
  *w.attr_end = 0;
  // hashes are rebuilt on demand by make_lines(true)
  free(w.line_hash);
  free(w.line_hash_nb);
  w.line_hash = w.line_hash_nb = nullptr;
  w.hashes_stale = true;
  w.capacity = (int)(size - 1);
  w.col_stale = 1;
}

}  // namespace

// Mapped arrays grow by moving their pages, the text not copied: true when grown to `size`.
// They may have moved all the same: every pointer into them follows.
bool BufferView::grow_by_pages(int64_t size) {
  BufferView& w = *this;
  const int64_t len = w.buf_end - w.buf_start;
  BufferArrays set;
  set.text = w.buf_start - 1;
  set.attr = w.attr_start - 1;
  set.lines = w.line_start.raw;
  set.size = (int64_t)w.capacity + 1;
  const bool grown = grow_buffer_arrays(set, size);
  const ptrdiff_t d = (set.text + 1) - w.buf_start, da = (set.attr + 1) - w.attr_start;
  if (d || da) w.buffer->rebase(d, da);
  // (the table moved with its entries, which point into the text; one only partly right is
  // made again)
  if (d && w.table_current())
    for (int i = 0; i <= w.n_lines; i++) set.lines[i] += d;
  else if (d)
    w.lines_stale = 1;
  w.buf_start = set.text + 1;
  w.buf_end = w.buf_start + len;
  w.attr_start = set.attr + 1;
  w.attr_end = w.attr_start + len;
  w.line_start.raw = set.lines;
  return grown;
}

// Relocation: the text, its attributes and every pointer into them move to arrays of `size`
// bytes. A current line table is carried over (rebased), so growth costs no rescan.
bool BufferView::new_buffer(int64_t size) {
  buffer->make_whole();
  int64_t len = buf_start ? buf_end - buf_start : 0;
  if (size < len + 16) size = len + 16;
  if (size < 64) size = 64;
  if (size > kMaxBufferSize) {
    message("Cannot allocate a buffer of %lld bytes", (long long)size);
    return false;
  }
  if (buf_start && grow_by_pages(size)) {
    finish_relocation(*this, size);
    return true;
  }
  BufferArrays fresh;
  if (!take_buffer_arrays(size, fresh)) {
    message("Cannot allocate a buffer of %lld bytes", (long long)size);
    return false;
  }
  size = fresh.size;
  unsigned char* text = fresh.text;
  unsigned char* attr = fresh.attr;
  unsigned char** lines = fresh.lines;

  if (!buf_start) {
    text[0] = text[1] = '\n';
    attr[0] = attr[1] = attr[2] = 0;
    buf_start = buf_end = point = text + 1;
    attr_start = attr_end = attr_point = attr + 1;
    for (int i = 0; i < 8; i++) pos_slot[i] = buf_start;
    lines[0] = buf_start;
    lines[1] = buf_end + 1;
    line_start.raw = lines;
    line_start.hole_n = 0;
    n_lines = 1;
    lines_stale = 0;
  } else {
    bool keep_table = table_current();
    memcpy(text, buf_start - 1, (size_t)len + 1);
    memcpy(attr, attr_start - 1, (size_t)len + 1);
    ptrdiff_t d = (text + 1) - buf_start;
    ptrdiff_t da = (attr + 1) - attr_start;
    buffer->rebase(d, da);
    if (keep_table)
      for (int i = 0; i <= n_lines; i++) lines[i] = line_start[i] + d;
    BufferArrays old;
    old.text = buf_start - 1;
    old.attr = attr_start - 1;
    old.lines = line_start.raw;
    old.size = (int64_t)capacity + 1;
    release_buffer_arrays(old);
    buf_start = text + 1;
    buf_end = buf_start + len;
    attr_start = attr + 1;
    attr_end = attr_start + len;
    line_start.raw = lines;
    line_start.hole_n = 0;
    lines_stale = keep_table ? 0 : 1;
  }
  finish_relocation(*this, size);
  return true;
}

void BufferView::give_back_room() {
  buffer->make_whole();
  const int64_t set = (int64_t)capacity + 1;
  const int64_t used = (buf_end - buf_start) + 2;   // the text and its sentinels
  give_back_after(set, buf_start - 1, set, used);
  give_back_after(set, attr_start - 1, set, used);
  const int64_t entries = (int64_t)n_lines + 2 + line_start.hole_n;
  give_back_after(set, line_start.raw, set / 8 * (int64_t)sizeof(unsigned char*),
                  entries * (int64_t)sizeof(unsigned char*));
}

uint64_t BufferView::line_hash_of(const unsigned char* p, const unsigned char* end, bool skip_blanks) {
  uint64_t h = 11;
  for (; p < end; p++) {
    if (skip_blanks && (*p == ' ' || *p == '\t')) continue;
    h = (19 * (uint64_t)*p) ^ (h * 12347);
  }
  return h;
}

namespace {

// The entries of the newlines of [from, to), among the first `count` entries of `ls`, made
// again, the later ones of those shifted: their change in number, or false with nothing done
// when it passes `room`. The entry of a newline at q is q + 1: those of [from, to) are the
// ones in (from, to].
bool remake_entries(unsigned char** ls, int count, unsigned char* from, unsigned char* to,
                    int64_t room, int64_t& delta) {
  if (from > to) return false;
  int first = (int)(std::upper_bound(ls, ls + count, from) - ls);
  int end = (int)(std::upper_bound(ls, ls + count, to) - ls);
  delta = byte_scan::count(from, to, '\n') - (end - first);
  if (delta > room) return false;
  memmove(ls + end + delta, ls + end, sizeof *ls * (size_t)(count - end));
  unsigned char** e = ls + first;
  byte_scan::each(from, to, '\n', [&e](const unsigned char* q) {
    *e++ = (unsigned char*)q + 1;
    return true;
  });
  return true;
}

// The entries of the newlines of [breaks_from, breaks_to) made again, the later ones shifted:
// false, with nothing done, when the table has no room for the new ones.
bool remake_lines(BufferView& w) {
  TextBuffer& b = *w.buffer;
  unsigned char* from = b.breaks_from < w.buf_start ? w.buf_start : b.breaks_from;
  unsigned char* to = b.breaks_to > w.buf_end ? w.buf_end : b.breaks_to;
  int64_t delta;
  // make_lines closed the gap first
  if (!remake_entries(w.line_start.in_one_piece(), w.n_lines + 1, from, to,
                      (int64_t)w.capacity / 8 - 10 - w.n_lines, delta))
    return false;
  w.n_lines += (int)delta;
  return true;
}

}  // namespace

// The same while the gap is open, for breaks changed only before it (the line being typed in
// folded again): the entries there are made again in place and the table's hole takes or gives
// the difference, so that neither the gap nor the entries after it move. False, with nothing
// done, otherwise.
bool BufferView::remake_lines_before_gap() {
  TextBuffer& b = *buffer;
  LineTable& t = line_start;
  unsigned char* from = b.breaks_from < buf_start ? buf_start : b.breaks_from;
  // The newline just before the gap is a hard one, whose entry lies after the table's hole:
  // only newlines before it may have changed.
  int64_t delta;
  if (!b.gap || b.breaks_to > b.gap - 1 ||
      !remake_entries(t.raw, t.hole_at, from, b.breaks_to, t.hole_n, delta))
    return false;
  t.hole_at += (int)delta;
  t.hole_n -= (int)delta;
  n_lines += (int)delta;
  return true;
}

// Rebuilds the line table with one memchr pass; grows the buffer by half when the table
// cannot hold every line (it keeps at least 10 spare entries).
bool BufferView::make_lines(bool hashes) {
  if (table_current() && !(hashes && hashes_stale)) return true;
  if (!hashes && lines_stale == 2 && remake_lines_before_gap()) {
    lines_stale = 0;
    return true;
  }
  buffer->make_whole();
  bool ok = true;
  if (lines_stale == 2 && remake_lines(*this)) lines_stale = 0;
  for (; lines_stale;) {
    int limit = capacity / 8 - 10;
    int n = 1;
    line_start[0] = buf_start;
    const unsigned char* p = buf_start;
    bool grown = false;
    for (;;) {
      const unsigned char* q = (const unsigned char*)memchr(p, '\n', (size_t)(buf_end - p));
      if (!q) break;
      if (n >= limit) {
        if (!grown && new_buffer((int64_t)capacity * 3 / 2)) {
          grown = true;
          break;
        }
        // No room for more lines: the table ends here so that it stays safe to read.
        ok = false;
        break;
      }
      line_start[n++] = (unsigned char*)q + 1;
      p = q + 1;
    }
    if (grown) continue;
    line_start[n] = buf_end + 1;
    n_lines = n;
    break;
  }
  if (hashes) {
    size_t entries = (size_t)(capacity + 1) / 8;
    if (!line_hash) line_hash = (uint64_t*)malloc(entries * sizeof(uint64_t));
    if (!line_hash_nb) line_hash_nb = (uint64_t*)malloc(entries * sizeof(uint64_t));
    if (!line_hash || !line_hash_nb) {
      free(line_hash);
      free(line_hash_nb);
      line_hash = line_hash_nb = nullptr;
      message("Cannot allocate the line hashes");
      ok = false;
    } else {
      for (int i = 0; i < n_lines; i++) {
        const unsigned char* e = line_start[i + 1] - 1;
        line_hash[i] = line_hash_of(line_start[i], e, false);
        line_hash_nb[i] = line_hash_of(line_start[i], e, true);
      }
      for (int i = n_lines; i <= n_lines + 4; i++) line_hash[i] = line_hash_nb[i] = 0;
      hashes_stale = false;
    }
  }
  lines_stale = 0;
  return ok;
}

int BufferView::line_of(const unsigned char* pos) {
  if (cur_line >= 0 && cur_line < n_lines && line_start[cur_line] <= pos &&
      pos < line_start[cur_line + 1])
    return cur_line;
  return line_bsearch(pos, 0, n_lines);
}

int BufferView::set_cur_line() {
  if (table_current()) {
    cur_line = n_lines > 0 ? line_bsearch(point, 0, n_lines) : -1;
    return cur_line;
  }
  buffer->make_whole();   // the walk reads one piece
  int n = 0;
  const unsigned char* p = buf_start;
  while (p < point) {
    const unsigned char* q = (const unsigned char*)memchr(p, '\n', (size_t)(point - p));
    if (!q) break;
    n++;
    p = q + 1;
  }
  cur_line = n;
  return cur_line;
}

bool BufferView::clear_buffer() {
  if (refused_busy()) return false;
  buffer->make_whole();
  if (buf_end == buf_start) return false;
  if (!undoing && !undo_suspended) {
    undo_write_block(kUndoDelete, 0, buf_start, (int)(buf_end - buf_start), attr_start);
    words_changed = spell_changed = true;
    modify_buffer(true);
  }
  raw_cleared();   // raw bytes: clear
  buf_end = point = buf_start;
  attr_end = attr_point = attr_start;
  *buf_end = '\n';
  *attr_end = 0;
  // An empty text has one line: the table is set directly rather than rescanned.
  line_start[0] = buf_start;
  line_start[1] = buf_end + 1;
  n_lines = 1;
  hashes_stale = true;
  lines_stale = 0;
  buffer->notify({BufferChange::kClear, this, buf_start, 0, 0, 0, 0, true});
  return true;
}

void BufferView::modify_buffer(bool m) {
  if (m) words_changed = spell_changed = true;
  if (modified != m) {
    modified = m;
    for (BufferView* v : buffer->views) v->modified_changed(m);
  }
}

bool BufferView::value(char* out, int size) {
  buffer->make_whole();   // reads the text as one piece
  int64_t len = buf_end - buf_start;
  if (!out || size <= 0 || len >= size) return false;
  memcpy(out, buf_start, (size_t)len);
  out[len] = 0;
  if (monoline) monoline_newlines(out, len);
  return true;
}

void BufferView::monoline_newlines(char* text, int64_t len) {
  const unsigned char* u = (const unsigned char*)text;
  for (int64_t i = 0; i < len;) {
    int n = raw_sequence_len(u + i, u + len);
    if (n > 1) {
      i += n;
      continue;
    }
    if (u[i] == 0xA0) text[i] = '\n';
    i++;
  }
}

// The caller's text is never changed, and may even lie in this buffer: it is copied first.
bool BufferView::value(const unsigned char* text) {
  size_t len = text ? strlen((const char*)text) : 0;
  if (len > (size_t)kMaxBufferSize) {
    message("Cannot allocate a buffer of %lld bytes", (long long)len);
    return false;
  }
  unsigned char* copy = (unsigned char*)malloc(len + 1);
  if (!copy) {
    message("Cannot allocate a buffer of %lld bytes", (long long)len);
    return false;
  }
  if (len) memcpy(copy, text, len);
  clear_buffer();
  bool ok = insert_string(copy, (int)len);
  free(copy);
  return ok;
}

void BufferView::beginning_of_buffer() {
  point = buf_start;
  attr_point = attr_start;
  cur_col = 0;
  cur_line = 0;
  top_line = 0;
  h_scroll = 0;
  col_stale = 0;
}

void BufferView::clear_selection() {
  if (sel_start == sel_end) return;
  sel_start = sel_end = nullptr;
  sel_shown = 0;
  refresh();
}

uint64_t BufferView::current_time() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return (uint64_t)tv.tv_sec * 1000000u + (uint64_t)tv.tv_usec - 946681200000000ull;
}

void BufferView::note_visible() {
  int top = top_line;
  if (top < 0) top = 0;
  if (top > n_lines) top = n_lines;
  int64_t last = (int64_t)top + n_visible + 1;
  if (last > n_lines) last = n_lines;
  vis_from = line_start[top] - buf_start;
  vis_to = line_start[last] - buf_start;
}

void BufferView::rebase(ptrdiff_t d, ptrdiff_t da) {
  point += d;
  attr_point += da;
  for (auto& s : pos_slot)
    if (s) s += d;
  // selection and highlight live in the same text: keep them pointing at it
  if (sel_start) sel_start += d;
  if (sel_end) sel_end += d;
  if (hl_start) hl_start += d;
  if (hl_end) hl_end += d;
}

namespace {

// A position after an insertion of len bytes at `at`: at or after it, it moves behind the text.
void shift_for_insert(unsigned char*& p, const unsigned char* at, int64_t len) {
  if (p && p >= at) p += len;
}

// A position after k bytes at `at` went: inside the stretch it goes to `at`.
void shift_for_erase(unsigned char*& p, unsigned char* at, int64_t k) {
  if (!p) return;
  if (p > at + k) p -= k;
  else if (p > at) p = at;
}

}  // namespace

// The editing view has already placed its own cursor; every view's tracked slots, and the
// cursor, selection and highlight of the others, follow the text. A view is drawn again only
// when the change reaches the lines it shows, or shifts them (and line numbers are shown).
void BufferView::buffer_changed(const BufferChange& c) {
  bool self = c.by == this;
  switch (c.kind) {
  case BufferChange::kInsert: columns.changed(c.offset, 0, c.inserted); break;
  case BufferChange::kErase: columns.changed(c.offset, c.removed, 0); break;
  case BufferChange::kOverwrite: columns.changed(c.offset, c.inserted, c.inserted); break;
  case BufferChange::kRewrite:
  case BufferChange::kClear: columns.forget(); break;
  }
  if (c.moved_before) {
    // Through the gap after the line typed in: what lies past the gap stays where it is.
    auto shift = [&c](unsigned char*& p) {
      if (p >= c.moved_before) return;
      if (c.kind == BufferChange::kInsert) shift_for_insert(p, c.at, c.inserted);
      else shift_for_erase(p, c.at, c.removed);
    };
    for (auto& s : pos_slot) shift(s);
    if (self) return;
    shift(point);
    attr_point = attr_start + (point - buf_start);
    for (unsigned char** p : {&sel_start, &sel_end, &hl_start, &hl_end}) shift(*p);
    col_stale = 1;
    refresh();
    return;
  }
  switch (c.kind) {
  case BufferChange::kInsert: {
    for (auto& s : pos_slot) shift_for_insert(s, c.at, c.inserted);
    if (self) return;
    if (point > c.at) {
      point += c.inserted;
      attr_point += c.inserted;
      if (cur_line >= 0) cur_line += c.newlines;
    }
    shift_for_insert(sel_start, c.at, c.inserted);
    shift_for_insert(sel_end, c.at, c.inserted);
    shift_for_insert(hl_start, c.at, c.inserted);
    shift_for_insert(hl_end, c.at, c.inserted);
    col_stale = 1;
    if (!c.lines_known) {
      refresh();
    } else if (c.offset < vis_from) {
      if (c.newlines > 0) {
        top_line += c.newlines;
        if (c.by->with_line_number) refresh();
      }
    } else if (c.offset <= vis_to) {
      refresh();
    }
    return;
  }
  case BufferChange::kErase: {
    for (auto& s : pos_slot) shift_for_erase(s, c.at, c.removed);
    if (self) return;
    if (point > c.at + c.removed) {
      point -= c.removed;
      attr_point -= c.removed;
      if (cur_line >= 0) cur_line -= c.newlines;
    } else if (point > c.at) {
      point = c.at;
      attr_point = attr_start + c.offset;
      set_cur_line();
    }
    shift_for_erase(sel_start, c.at, c.removed);
    shift_for_erase(sel_end, c.at, c.removed);
    shift_for_erase(hl_start, c.at, c.removed);
    shift_for_erase(hl_end, c.at, c.removed);
    col_stale = 1;
    if (!c.lines_known) {
      refresh();
    } else if (c.offset + c.removed <= vis_from) {
      if (c.newlines > 0) {
        top_line -= c.newlines;
        if (top_line < 0) top_line = 0;
        if (c.by->with_line_number) refresh();
      }
    } else if (c.offset <= vis_to) {
      refresh();
    }
    return;
  }
  case BufferChange::kOverwrite: {
    if (self) return;
    int64_t end = c.offset + c.inserted;
    if (!c.lines_known || (c.offset >= vis_from && c.offset <= vis_to) ||
        (end >= vis_from && end <= vis_to))
      refresh();
    return;
  }
  case BufferChange::kRewrite:
    if (self) return;
    if (c.newlines) set_cur_line();
    refresh();
    return;
  case BufferChange::kClear:
    point = buf_start;
    attr_point = attr_start;
    for (auto& s : pos_slot)
      if (s) s = buf_start;
    col_stale = 0;
    cur_col = 0;
    cur_line = 0;
    top_line = 0;
    sel_start = sel_end = nullptr;
    sel_shown = 0;
    hl_start = hl_end = nullptr;
    if (!self) refresh();
    return;
  }
}

const char BufferView::kFundamentalWordDelimiters[] = " \t\n\\!\";:.,~}*()[]=+-|@$%&?<>";
const char* (*BufferView::mode_word_delimiters)(NuvMode*) = nullptr;
bool (*BufferView::mode_indent_with_tabs)(const NuvMode*) = nullptr;

const char* BufferView::word_delimiters() {
  const char* d = mode_word_delimiters ? mode_word_delimiters(eff_mode) : nullptr;
  return d ? d : kFundamentalWordDelimiters;
}
