/*
 * Manages the text behind a NuvWidget: allocating and relocating the text, its parallel attribute
 * bytes and the line table, rescanning lines and their hashes, and keeping a twin view that shares
 * the same buffer in step. Each array has a guard byte before its start and a sentinel after its
 * end, a newline in the text and a zero in the attributes. Methods that move or reset the arrays
 * copy the new pointers and table into the twin as well. Edits mark the table stale, and
 * make_lines rebuilds it on demand.
 */
#include <sys/time.h>

#include <cstdlib>
#include <cstring>

#include <FL/Fl.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include "widget/nuv_widget.h"
#include "widget/raw_ranges.h"

// Read by clipboard_changed and reset by the destructor, so a destroyed widget is not left here.
NuvWidget* NuvWidget::selection_owner = nullptr;
NuvMode* NuvWidget::fundamental_mode = nullptr;
NuvMode* NuvWidget::mono_mode = nullptr;
int NuvWidget::default_tab_equiv = 8;
int NuvWidget::default_monoline_font_size = 14;

namespace {

// Fonts can only be measured once the display is open; widgets built before (or in tests)
// get a fixed pitch of 8 px per blank.
bool display_open() { return fl_display != nullptr; }

// Blank width rounded to the nearest pixel and at least 1, since column counts and tab widths are
// built on it.
int blank_width(int font, int size) {
  if (!display_open()) return 8;
  fl_font(font, size);
  int w = (int)(fl_width(' ') + 0.5);
  return w > 0 ? w : 1;
}

// Kept at 1 or more, since the count of visible lines divides by it.
int font_height(int font, int size) {
  if (!display_open()) return size > 0 ? size : 1;
  fl_font(font, size);
  int h = fl_height();
  return h > 0 ? h : 1;
}

// Another application took the clipboard: the selection offered to it is gone.
void clipboard_changed(int source, void*) {
  NuvWidget* w = NuvWidget::selection_owner;
  // FLTK reports 1 for the clipboard and 0 for the primary selection; only a clipboard change with
  // a nonempty selection drops it.
  if (source != 1 || !w || w->sel_start == w->sel_end) return;
  w->sel_start = w->sel_end = nullptr;
  w->sel_shown = 0;
  w->redraw();
}

void register_clipboard_notify() {
  // Registered once per process and only once the display is open; a widget built before that
  // leaves it to a later one.
  static bool registered = false;
  if (registered || !display_open()) return;
  Fl::add_clipboard_notify(clipboard_changed, nullptr);
  registered = true;
}

}  // namespace

// With tw the view becomes tw's twin and shares its buffer instead of allocating one; line_height
// is set before n_visible divides by it.
NuvWidget::NuvWidget(int x, int y, int w, int h, bool mono, NuvWidget* tw)
    : Fl_Widget(x, y, w, h) {
  is_twin = tw != nullptr;
  twin = tw;
  monoline = mono;
  register_clipboard_notify();

  eff_mode = mode = fundamental_mode;
  font_size = mono ? default_monoline_font_size : default_font_size;
  if (font_size < 1) font_size = 1;
  line_height = font_height(text_font, font_size);
  for (int s = 0; s < 32; s++) style_map[s][0] = style_map[s][1] = 0;
  style_map[1][1] = 2;
  style_map[2][1] = 1;
  for (int s = 3; s <= 6; s++) style_map[s][1] = (unsigned char)s;
  set_tab_equiv(default_tab_equiv);
  if (!mono) {
    int blank = blank_width(text_font, font_size);
    // Columns left after a margin of x plus four blanks and 14 px: w 600, x 0 and blank 8 give
    // (600 - 32 - 14) / 8 = 69.
    n_cols = (w - (x + 4 * blank) - 14) / blank;
    if (n_cols < 1) n_cols = 1;
    n_visible = (h - 4) / line_height;
    if (n_visible < 1) n_visible = 1;
  }

  if (!tw) {
    // A first view with no buffer has nothing to show or edit, so a failed allocation aborts.
    if (!new_buffer(kInitialBufferSize)) {
      fprintf(stderr, "NuvWidget: cannot allocate a buffer\n");
      abort();
    }
    raw = new RawRanges;
  } else {
    // tw's table is made current before set_buf_attr copies its pointers.
    tw->make_lines(false);
    tw->twin = this;
    set_buf_attr(tw);
    undo_fp = tw->undo_fp;
    buffer_id = tw->buffer_id;
  }

  // A one-line widget takes mono_mode and opens no undo log; a twin shares tw's log through
  // undo_fp.
  if (mono) {
    mode = eff_mode = mono_mode;
  } else if (!tw) {
    open_undo_log();
  }
  open_kill_stack();
}

NuvWidget::~NuvWidget() {
  if (selection_owner == this) selection_owner = nullptr;
  if (twin) {
    // Not the last view: the survivor keeps the buffer and must not point back at this one.
    n_views--;
    twin->n_views = 1;
    twin->twin = nullptr;
    twin = nullptr;
    return;
  }
  if (!monoline) close_undo_log();
  // The arrays start one byte before buf_start and attr_start, at the guard byte, so they are
  // freed from there.
  if (buf_start) free(buf_start - 1);
  if (attr_start) free(attr_start - 1);
  free(line_start);
  free(line_hash);
  free(line_hash_nb);
  free(file_name);
  free(short_name);
  delete raw;
  raw = nullptr;
  buf_start = buf_end = point = attr_start = attr_end = attr_point = nullptr;
  line_start = nullptr;
  line_hash = line_hash_nb = nullptr;
  file_name = short_name = nullptr;
}

// Both flags are set in both views, which share one table.
void NuvWidget::mark_lines_stale() {
  lines_stale = 1;
  hashes_stale = true;
  if (twin) {
    twin->lines_stale = 1;
    twin->hashes_stale = true;
  }
}

// Relocation: the text, its attributes and every pointer into them move to arrays of `size`
// bytes. A current line table is carried over (rebased), so growth costs no rescan.
bool NuvWidget::new_buffer(int64_t size) {
  int64_t len = buf_start ? buf_end - buf_start : 0;
  // At least 16 spare bytes and 64 in all: 100 bytes of text asked to fit in 50 get 116.
  if (size < len + 16) size = len + 16;
  if (size < 64) size = 64;
  if (size > kMaxBufferSize) {
    message("Cannot allocate a buffer of %lld bytes", (long long)size);
    return false;
  }
  unsigned char* text = (unsigned char*)malloc((size_t)size);
  unsigned char* attr = (unsigned char*)malloc((size_t)size);
  // One table entry per 8 bytes of capacity; make_lines takes its line limit from the same ratio.
  unsigned char** lines = (unsigned char**)malloc((size_t)(size / 8) * sizeof(unsigned char*));
  if (!text || !attr || !lines) {
    free(text);
    free(attr);
    free(lines);
    message("Cannot allocate a buffer of %lld bytes", (long long)size);
    return false;
  }

  if (!buf_start) {
    // Fresh buffer: the guard newline at text[0], an empty text at text + 1 whose end sentinel is
    // text[1], and one line ending one past buf_end.
    text[0] = text[1] = '\n';
    attr[0] = attr[1] = attr[2] = 0;
    buf_start = buf_end = point = text + 1;
    attr_start = attr_end = attr_point = attr + 1;
    for (int i = 0; i < 8; i++) pos_slot[i] = buf_start;
    lines[0] = buf_start;
    lines[1] = buf_end + 1;
    line_start = lines;
    n_lines = 1;
    lines_stale = 0;
  } else {
    // Whether the old table can be rebased is read before any pointer moves.
    bool keep_table = table_current();
    // Copies the guard byte and the text; the end sentinel is written again below.
    memcpy(text, buf_start - 1, (size_t)len + 1);
    memcpy(attr, attr_start - 1, (size_t)len + 1);
    // d and da move each pointer from the old arrays into the new ones; both views are moved since
    // each holds its own point, slots, selection and highlight.
    ptrdiff_t d = (text + 1) - buf_start;
    ptrdiff_t da = (attr + 1) - attr_start;
    NuvWidget* views[2] = {this, twin};
    for (NuvWidget* v : views) {
      if (!v) continue;
      v->point += d;
      v->attr_point += da;
      for (auto& s : v->pos_slot)
        if (s) s += d;
      // selection and highlight live in the same text: keep them pointing at it
      if (v->sel_start) v->sel_start += d;
      if (v->sel_end) v->sel_end += d;
      if (v->hl_start) v->hl_start += d;
      if (v->hl_end) v->hl_end += d;
    }
    // n_lines + 1 entries: the last is the end marker one past buf_end.
    if (keep_table)
      for (int i = 0; i <= n_lines; i++) lines[i] = line_start[i] + d;
    free(buf_start - 1);
    free(attr_start - 1);
    free(line_start);
    buf_start = text + 1;
    buf_end = buf_start + len;
    attr_start = attr + 1;
    attr_end = attr_start + len;
    line_start = lines;
    lines_stale = keep_table ? 0 : 1;
  }
  text[0] = '\n';
  *buf_end = '\n';
  attr[0] = 0;
  *attr_end = 0;
  // hashes are rebuilt on demand by make_lines(true)
  free(line_hash);
  free(line_hash_nb);
  line_hash = line_hash_nb = nullptr;
  hashes_stale = true;
  capacity = (int)(size - 1);
  col_stale = 1;
  // The twin drops its hash pointers, which named the arrays freed above.
  if (twin) {
    twin->buf_start = buf_start;
    twin->buf_end = buf_end;
    twin->attr_start = attr_start;
    twin->attr_end = attr_end;
    twin->line_start = line_start;
    twin->line_hash = twin->line_hash_nb = nullptr;
    twin->hashes_stale = true;
    twin->capacity = capacity;
    twin->n_lines = n_lines;
    twin->lines_stale = lines_stale;
    twin->col_stale = 1;
  }
  return true;
}

uint64_t NuvWidget::line_hash_of(const unsigned char* p, const unsigned char* end, bool skip_blanks) {
  uint64_t h = 11;
  for (; p < end; p++) {
    // With skip_blanks, blanks and tabs are not hashed, so lines differing only in spacing hash
    // alike.
    if (skip_blanks && (*p == ' ' || *p == '\t')) continue;
    h = (19 * (uint64_t)*p) ^ (h * 12347);
  }
  return h;
}

// Rebuilds the line table with one memchr pass; grows the buffer by half when the table
// cannot hold every line (it keeps at least 10 spare entries).
bool NuvWidget::make_lines(bool hashes) {
  if (table_current() && !(hashes && hashes_stale)) return true;
  bool ok = true;
  for (;;) {
    // Eight bytes of capacity per entry, less 10 spare: a capacity of 8191 allows 1013 lines.
    int limit = capacity / 8 - 10;
    int n = 1;
    line_start[0] = buf_start;
    const unsigned char* p = buf_start;
    bool grown = false;
    for (;;) {
      const unsigned char* q = (const unsigned char*)memchr(p, '\n', (size_t)(buf_end - p));
      if (!q) break;
      if (n >= limit) {
        // A full table grows the buffer by half and the scan restarts with the larger table, as
        // often as needed; only when growth fails is the table cut where it stands and false
        // returned.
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
    // The end marker one past buf_end lets line i run from line_start[i] up to its newline at
    // line_start[i + 1] - 1.
    line_start[n] = buf_end + 1;
    n_lines = n;
    break;
  }
  if (hashes) {
    // Sized like the table; new_buffer frees both arrays on each relocation, so they are sized for
    // the current capacity when allocated here.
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
      // Each line is hashed without its newline, once exactly and once ignoring blanks.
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
  if (twin) {
    twin->line_start = line_start;
    twin->n_lines = n_lines;
    twin->lines_stale = 0;
    twin->line_hash = line_hash;
    twin->line_hash_nb = line_hash_nb;
    twin->hashes_stale = hashes_stale;
  }
  return ok;
}

int NuvWidget::line_of(const unsigned char* pos) {
  // cur_line is tried first; any other position is searched for in the table.
  if (cur_line >= 0 && cur_line < n_lines && line_start[cur_line] <= pos &&
      pos < line_start[cur_line + 1])
    return cur_line;
  return line_bsearch(pos, 0, n_lines);
}

int NuvWidget::set_cur_line() {
  if (table_current()) {
    cur_line = n_lines > 0 ? line_bsearch(point, 0, n_lines) : -1;
    return cur_line;
  }
  // Without a current table, point's line is found by counting the newlines before it.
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

void NuvWidget::set_buf_attr(NuvWidget* other) {
  // Counts this view in other's n_views, then takes over its pointers, table, undo state and file
  // settings so that both views edit one text.
  other->n_views++;
  n_views = other->n_views;
  cur_line = other->cur_line;
  top_line = other->top_line;
  undoing = other->undoing;
  undo_suspended = other->undo_suspended;
  no_command_blocks = other->no_command_blocks;
  edit = other->edit;
  mode = other->mode;
  eff_mode = other->eff_mode;
  buf_start = other->buf_start;
  buf_end = other->buf_end;
  point = other->point;
  attr_start = other->attr_start;
  attr_end = other->attr_end;
  attr_point = other->attr_point;
  n_marks = other->n_marks;
  for (int i = 0; i < kNumSlots; i++) pos_slot[i] = other->pos_slot[i];
  line_hash = other->line_hash;
  line_hash_nb = other->line_hash_nb;
  hashes_stale = other->hashes_stale;
  line_start = other->line_start;
  lines_stale = other->lines_stale;
  capacity = other->capacity;
  n_lines = other->n_lines;
  modified = other->modified;
  mtime = other->mtime;
  short_name = other->short_name;
  file_name = other->file_name;
  file_name_len = other->file_name_len;
  raw = other->raw;
  redo_limit = other->redo_limit;
  // Both views save the same file: they must encode it the same way.
  file_flags = other->file_flags;
  write_crlf = other->write_crlf;
  utf8_file = other->utf8_file;
  convert_utf8 = other->convert_utf8;
  detect_encoding = other->detect_encoding;
  octal = other->octal;
  read_only = other->read_only;
}

bool NuvWidget::clear_buffer() {
  // An empty buffer returns false and logs nothing.
  if (buf_end == buf_start) return false;
  if (!undoing && !undo_suspended) {
    // Unless undoing or suspended, the whole text is logged as one delete and the buffer is marked
    // modified in both views.
    undo_write_block(kUndoDelete, 0, buf_start, (int)(buf_end - buf_start), attr_start);
    words_changed = spell_changed = true;
    if (!modified) {
      modified = true;
      if (twin) twin->modified = true;
      if (modified_cb) modified_cb(this, true);
    }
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
  // Both views are reset, since their points, slots, selection and highlight would otherwise lie
  // past the new end.
  NuvWidget* views[2] = {this, twin};
  for (NuvWidget* v : views) {
    if (!v) continue;
    v->buf_end = v->point = buf_start;
    v->attr_end = v->attr_point = attr_start;
    for (auto& s : v->pos_slot)
      if (s) s = buf_start;
    v->lines_stale = 0;
    v->hashes_stale = true;
    v->n_lines = 1;
    v->col_stale = 0;
    v->cur_col = 0;
    v->cur_line = 0;
    v->top_line = 0;
    v->sel_start = v->sel_end = nullptr;
    v->sel_shown = 0;
    v->hl_start = v->hl_end = nullptr;
  }
  return true;
}

void NuvWidget::modify_buffer(bool m) {
  if (m) words_changed = spell_changed = true;
  if (modified != m) {
    modified = m;
    if (twin) twin->modified = m;
    if (modified_cb) modified_cb(this, m);
  }
}

bool NuvWidget::value(char* out, int size) {
  int64_t len = buf_end - buf_start;
  // Fails without writing when the text and its closing zero do not fit: 10 bytes need a size of
  // 11. In a one-line widget each 0xA0 byte becomes '\n' in the copy.
  if (!out || size <= 0 || len >= size) return false;
  memcpy(out, buf_start, (size_t)len);
  out[len] = 0;
  if (monoline)
    for (int64_t i = 0; i < len; i++)
      if ((unsigned char)out[i] == 0xA0) out[i] = '\n';
  return true;
}

// The caller's text is never changed, and may even lie in this buffer: it is copied first.
bool NuvWidget::value(const unsigned char* text) {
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

void NuvWidget::beginning_of_buffer() {
  // The column is known to be 0, so col_stale is cleared; top_line and h_scroll go back to the
  // start.
  point = buf_start;
  attr_point = attr_start;
  cur_col = 0;
  cur_line = 0;
  top_line = 0;
  h_scroll = 0;
  col_stale = 0;
}

void NuvWidget::clear_selection() {
  if (sel_start == sel_end) return;
  sel_start = sel_end = nullptr;
  sel_shown = 0;
  redraw();
}

void NuvWidget::set_tab_equiv(int n) {
  // Clamped to 1..kMaxTabEquiv; the pixel width follows the blank width of the current font.
  if (n > kMaxTabEquiv) n = kMaxTabEquiv;
  if (n < 1) n = 1;
  tab_equiv = n;
  tab_width_px = blank_width(text_font, font_size) * n;
  if (tab_width_px < 1) tab_width_px = 1;
}

uint64_t NuvWidget::current_time() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  // Microseconds since the Unix epoch, less a fixed offset.
  return (uint64_t)tv.tv_sec * 1000000u + (uint64_t)tv.tv_usec - 946681200000000ull;
}
