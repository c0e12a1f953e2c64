/*
 * Aligns two buffer views line by line. Their line hashes go to a Myers diff, and each command it
 * returns either inserts filler lines into the other side or writes a style into the attribute
 * bytes of changed lines. While that happens, Quiet keeps the edits out of the undo log, out of
 * recolouring and away from the modified flag. When the diff is fuzzy, a second pass scores how
 * many lines stayed the same. clear_diff strips the fillers and styles again and drops the undo
 * history that counted them.
 */
#include "compare/side_by_side.h"

#include <sys/time.h>

#include <cstring>
#include <vector>

#include "compare/myers.h"
#include "widget/buffer_view.h"

namespace {

// A newline carrying this attribute is a soft wrap break, not the end of a line.
const unsigned char kSoftBreakAttr = 2;

DiffSide side_of(BufferView& v) {
  DiffSide s;
  s.hash = v.line_hash;
  s.blank_free = v.line_hash_nb;
  s.starts = v.line_start;
  s.lines = v.n_lines;
  return s;
}

// Offsets of the line starts, which stay right below a place where lines are added.
std::vector<int64_t> line_offsets(BufferView& v) {
  // Holds n_lines + 1 entries, so an insertion at the very end (line n_lines) can still be looked
  // up.
  std::vector<int64_t> o((size_t)v.n_lines + 1);
  for (int k = 0; k <= v.n_lines; k++) o[(size_t)k] = v.line_start[k] - v.buf_start;
  return o;
}

// Styles count lines from offset from, each through its newline but not stopping at soft breaks;
// the writing stops early at the end of the buffer.
void colour_from(BufferView& v, int64_t from, int count, unsigned char style) {
  unsigned char* p = v.buf_start + from;
  unsigned char* a = v.attr_start + from;
  for (int k = 0; k < count && p < v.buf_end; k++) {
    while (p < v.buf_end) {
      bool ends = *p == '\n' && *a != kSoftBreakAttr;
      *a++ = style;
      p++;
      if (ends) break;
    }
  }
}

// All n filler lines of one place go in with one insertion.
bool add_fillers(BufferView& v, int64_t at, int n) {
  // Each filler is a newline whose attribute marks it as a filler; clear_diff and is_difference
  // recognise fillers by that attribute.
  std::vector<unsigned char> text((size_t)n, '\n'), attrs((size_t)n, kFillerLine);
  v.move_point_to(v.buf_start + at);
  return v.insert_string(text.data(), n, attrs.data());
}

// Saves the view's flags, and its destructor puts them back, with modify_buffer restoring the old
// modified state, so inserting fillers never marks the buffer as edited.
struct Quiet {  // no undo record, no re-colouring, no modified mark, line breaks allowed
  BufferView& v;
  bool undo, recolour, modified, no_newline;
  explicit Quiet(BufferView& view)
      : v(view), undo(view.undo_suspended), recolour(view.no_recolour), modified(view.modified),
        no_newline(view.no_newline) {
    v.undo_suspended = true;
    v.no_recolour = true;
    v.no_newline = false;
  }
  ~Quiet() {
    v.undo_suspended = undo;
    v.no_recolour = recolour;
    v.no_newline = no_newline;
    v.modify_buffer(modified);
  }
};

}  // namespace

void colour_lines(BufferView& v, int line, int count, unsigned char style) {
  // Does nothing when count is below one, when the lines cannot be built, or when line lies
  // outside the text.
  if (count < 1 || !v.make_lines(false) || line < 0 || line >= v.n_lines) return;
  colour_from(v, v.line_start[line] - v.buf_start, count, style);
}

SideBySide show_differences(BufferView& left, BufferView& right) {
  SideBySide r;
  uint64_t t0 = BufferView::current_time();
  // make_lines(true) prepares the hash tables that side_of passes to Myers; if either side fails,
  // the default result is returned.
  if (!left.make_lines(true) || !right.make_lines(true)) return r;
  Myers m(side_of(left), side_of(right), false);
  std::vector<DiffCmd> cmds = m.process(true);
  r.stopped = m.stopped();
  bool fuzzy = m.fuzzy();
  std::vector<int64_t> lo = line_offsets(left), ro = line_offsets(right);
  {
    Quiet ql(left), qr(right);
    for (const DiffCmd& c : cmds) {  // from the bottom up: what is added never moves what is left
      if (c.kind == DIFF_DELETE) {
        // A failed insertion ends the whole walk; lines that were already handled keep their
        // fillers and colours.
        if (!add_fillers(right, ro[(size_t)c.line_b], c.count)) break;
        colour_from(left, lo[(size_t)c.line_a], c.count, kDeleteStyle);
      } else if (c.kind == DIFF_INSERT) {
        if (!add_fillers(left, lo[(size_t)c.line_a], c.count)) break;
        colour_from(right, ro[(size_t)c.line_b], c.count, kInsertStyle);
      } else if (c.kind == DIFF_CHANGE) {
        colour_from(left, lo[(size_t)c.line_a], c.count, kChangeStyle);
        colour_from(right, ro[(size_t)c.line_b], c.count, kChangeStyle);
      } else {
        // A command kind that is not known stops the walk.
        break;
      }
    }
  }
  // The fillers moved the lines, so both tables are rebuilt before lines are read by number.
  left.make_lines(true);
  right.make_lines(true);
  int unchanged = 0;
  if (fuzzy) {
    for (int k = 0; k < left.n_lines; k++) {
      // A line with a style at its start is part of a difference and is not counted as unchanged.
      if (left.attr_start[left.line_start[k] - left.buf_start] != 0) continue;
      unchanged++;
      // Empty lines and lines past the right side's end are counted but never compared.
      if (k >= right.n_lines || left.line_start[k + 1] - left.line_start[k] <= 1) continue;
      if (left.line_hash[k] != right.line_hash[k]) {
        colour_from(left, left.line_start[k] - left.buf_start, 1, kSameStyle);
        colour_from(right, right.line_start[k] - right.buf_start, 1, kSameStyle);
      }
    }
    // The share of unchanged left lines as a whole percent; for example, 80 unchanged out of 100
    // gives 80.
    r.score = (int)((int64_t)unchanged * 100 / left.n_lines);
  }
  for (BufferView* v : {&left, &right}) {
    v->move_point_to(v->buf_start);
    v->top_line = 0;
  }
  r.micros = BufferView::current_time() - t0;
  // Times under a millisecond are shown in microseconds, longer ones rounded to milliseconds: 2499
  // us shows as 2 ms and 2500 us as 3 ms.
  unsigned long long shown = r.micros < 1000 ? r.micros : (r.micros + 500) / 1000;
  const char* unit = r.micros < 1000 ? "us" : "ms";
  if (r.stopped)
    left.message("Files too different: compared in part (%llu %s)", shown, unit);
  else
    left.message("Identity score: %d%% (%llu %s)", r.score, shown, unit);
  return r;
}

void clear_diff(BufferView& v) {
  {
    // Through the primitives, from the end: marks, other views and raw bytes follow.
    Quiet q(v);
    // Working from the end, each run of filler newlines is removed with one deletion, and offsets
    // below the run stay valid.
    for (int64_t off = v.buf_end - v.buf_start; off > 0;) {
      int64_t end = off;
      while (off > 0 && v.buf_start[off - 1] == '\n' && v.attr_start[off - 1] == kFillerLine) off--;
      if (off < end) {
        v.move_point_to(v.buf_start + off);
        v.delete_char((int)(end - off));
      } else {
        off--;
      }
    }
  }
  // Every attribute is zeroed except the soft-break marks, which wrapping still needs.
  for (unsigned char *p = v.buf_start, *a = v.attr_start; p < v.buf_end; p++, a++)
    if (!(*p == '\n' && *a == kSoftBreakAttr)) *a = 0;
  v.move_point_to(v.buf_start);
  v.top_line = 0;
  v.mark_lines_stale();
  // The logged offsets counted the filler lines: the history is given up, not replayed wrong.
  if (v.undo_fp) fseeko(v.undo_fp, 0, SEEK_SET);
  v.redo_limit = 0;
}
