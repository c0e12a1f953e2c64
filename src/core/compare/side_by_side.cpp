#include "core/compare/side_by_side.h"

#include <cstdio>
#include <sys/time.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "core/compare/myers.h"
#include "core/text/buffer_view.h"
#include "core/text/text_buffer.h"

namespace {

const unsigned char kSoftBreakAttr = 2;

using Fillers = std::vector<std::pair<int64_t, int>>;   // (offset in the text, filler lines)

// Offsets of the line starts, which stay right below a place where lines are added. The table's
// last entry lies past the sentinel newline: lines added after a last line without a newline
// go at the end of the text.
std::vector<int64_t> line_offsets(BufferView& v) {
  std::vector<int64_t> o((size_t)v.n_lines + 1);
  const int64_t len = v.length();
  for (int k = 0; k <= v.n_lines; k++) o[(size_t)k] = std::min<int64_t>(v.line_start[k] - v.buf_start, len);
  return o;
}

void colour_from(BufferView& v, int64_t from, int count, unsigned char style) {
  unsigned char* p = v.buf_start + from;
  unsigned char* a = v.attr_start + from;
  for (int k = 0; k < count && p < v.buf_end; k++) {
    while (p < v.buf_end) {
      bool ends = *p == '\n' && *a != kSoftBreakAttr;
      // A filler ending a last line without a newline keeps its mark: it is no byte of the file.
      if (!(*p == '\n' && *a == kFillerLine)) *a = style;
      a++;
      p++;
      if (ends) break;
    }
  }
}

// Every filler line of one view in one pass: the text moves once, from the end down, rather
// than once per place. places: (offset in the text as it is, count). Not logged for undo.
bool add_fillers(BufferView& v, Fillers places) {
  std::sort(places.begin(), places.end(),
            [](const std::pair<int64_t, int>& x, const std::pair<int64_t, int>& y) {
              return x.first > y.first;
            });
  int64_t total = 0;
  for (auto& p : places) total += p.second;
  if (total == 0) return true;
  const int64_t len = v.length();
  if (len + total + 2 > BufferView::kMaxBufferSize) {
    v.message("Cannot allocate a buffer of %lld bytes", (long long)(len + total + 2));
    return false;
  }
  if ((int64_t)v.capacity - len <= total && !v.new_buffer((len + total) * 6 / 5 + 16)) return false;
  unsigned char* t = v.buf_start;
  unsigned char* a = v.attr_start;
  int64_t src_end = len, shift = total;
  for (auto& p : places) {
    const int64_t off = p.first;
    memmove(t + off + shift, t + off, (size_t)(src_end - off));
    memmove(a + off + shift, a + off, (size_t)(src_end - off));
    shift -= p.second;
    memset(t + off + shift, '\n', (size_t)p.second);
    memset(a + off + shift, kFillerLine, (size_t)p.second);
    src_end = off;
  }
  v.buf_end += total;
  v.attr_end += total;
  *v.buf_end = '\n';
  *v.attr_end = 0;
  v.mark_lines_stale();
  // Raw characters and the views' positions follow, place by place from the end, so that each
  // offset is still the one it had before.
  for (auto& p : places) {
    v.raw_inserted(p.first, p.second);
    v.buffer->notify({BufferChange::kInsert, &v, v.buf_start + p.first, p.first, 0, p.second,
                      p.second, false});
  }
  v.move_point_to(v.buf_start);
  return true;
}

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

bool ends_with_newline(const BufferView& v) {
  return v.buf_end == v.buf_start || v.buf_end[-1] == '\n';
}

// The file's own lines as the comparison counts them: a final newline ends the last line rather
// than starting an empty one, and a last line without it differs from the same bytes with it.
DiffSide side_of(BufferView& v) {
  DiffSide s;
  s.hash = v.line_hash;
  s.blank_free = v.line_hash_nb;
  s.starts = v.line_start.in_one_piece();   // the hashes were made with the text whole
  const bool ends = ends_with_newline(v);
  s.lines = ends ? v.n_lines - 1 : v.n_lines;
  s.open_line = ends ? -1 : s.lines - 1;
  return s;
}

// Lines added after a last line without a newline take one filler more: the first ends that
// line. Then a pane whose text still ends without a newline, facing one that ends with it, gets
// one, so that both panes count their lines alike.
void end_alike(BufferView& left, Fillers& lf, BufferView& right, Fillers& rf) {
  auto ends = [](BufferView& v, Fillers& f) {
    if (ends_with_newline(v)) return true;
    for (auto& p : f)
      if (p.first == v.length()) {
        p.second++;
        return true;
      }
    return false;
  };
  const bool le = ends(left, lf), re = ends(right, rf);
  if (le && !re) rf.push_back({right.length(), 1});
  if (re && !le) lf.push_back({left.length(), 1});
}

}  // namespace

void colour_lines(BufferView& v, int line, int count, unsigned char style) {
  if (count < 1 || !v.make_lines(false) || line < 0 || line >= v.n_lines) return;
  colour_from(v, v.line_start[line] - v.buf_start, count, style);
}

SideBySide show_differences(BufferView& left, BufferView& right) {
  SideBySide r;
  uint64_t t0 = BufferView::current_time();
  if (!left.make_lines(true) || !right.make_lines(true)) return r;
  // 100% is said of equal bytes only: lines may be equal for the comparison and differ still.
  const bool same_bytes = left.length() == right.length() &&
                          memcmp(left.buf_start, right.buf_start, (size_t)left.length()) == 0;
  Myers m(side_of(left), side_of(right), false);
  std::vector<DiffCmd> cmds = m.process(true);
  r.stopped = m.stopped();
  bool fuzzy = m.fuzzy();
  std::vector<int64_t> lo = line_offsets(left), ro = line_offsets(right);
  {
    Quiet ql(left), qr(right);
    // The colours first, at the offsets the commands give; then the filler lines of each side.
    Fillers left_fillers, right_fillers;
    for (const DiffCmd& c : cmds) {
      if (c.kind == DIFF_DELETE) {
        right_fillers.push_back({ro[(size_t)c.line_b], c.count});
        colour_from(left, lo[(size_t)c.line_a], c.count, kDeleteStyle);
      } else if (c.kind == DIFF_INSERT) {
        left_fillers.push_back({lo[(size_t)c.line_a], c.count});
        colour_from(right, ro[(size_t)c.line_b], c.count, kInsertStyle);
      } else if (c.kind == DIFF_CHANGE) {
        colour_from(left, lo[(size_t)c.line_a], c.count, kChangeStyle);
        colour_from(right, ro[(size_t)c.line_b], c.count, kChangeStyle);
      }
    }
    end_alike(left, left_fillers, right, right_fillers);
    add_fillers(left, std::move(left_fillers));
    add_fillers(right, std::move(right_fillers));
  }
  left.make_lines(true);
  right.make_lines(true);
  int unchanged = 0;
  if (fuzzy) {
    for (int k = 0; k < left.n_lines; k++) {
      if (left.attr_start[left.line_start[k] - left.buf_start] != 0) continue;
      unchanged++;
      if (k >= right.n_lines || left.line_start[k + 1] - left.line_start[k] <= 1) continue;
      if (left.line_hash[k] != right.line_hash[k]) {
        colour_from(left, left.line_start[k] - left.buf_start, 1, kSameStyle);
        colour_from(right, right.line_start[k] - right.buf_start, 1, kSameStyle);
      }
    }
    r.score = (int)((int64_t)unchanged * 100 / left.n_lines);
    if (r.score == 100 && !same_bytes) r.score = 99;
  }
  for (BufferView* v : {&left, &right}) {
    v->move_point_to(v->buf_start);
    v->top_line = 0;
  }
  r.micros = BufferView::current_time() - t0;
  unsigned long long shown = r.micros < 1000 ? r.micros : (r.micros + 500) / 1000;
  const char* unit = r.micros < 1000 ? "us" : "ms";
  // The lines compare without their ends: files differing only there would look the same.
  const bool left_crlf = left.file_flags & BufferView::kFileCrlf;
  const bool right_crlf = right.file_flags & BufferView::kFileCrlf;
  char ends[64] = "";
  if (left_crlf != right_crlf)
    snprintf(ends, sizeof ends, "; line ends differ: %s left, %s right", left_crlf ? "CR-LF" : "LF",
             right_crlf ? "CR-LF" : "LF");
  if (r.stopped)
    left.message("Files too different: compared in part (%llu %s)%s", shown, unit, ends);
  else
    left.message("Identity score: %d%% (%llu %s)%s", r.score, shown, unit, ends);
  return r;
}

void clear_diff(BufferView& v) {
  {
    // Through the primitives, from the end: marks, other views and raw bytes follow.
    Quiet q(v);
    for (int64_t off = v.length(); off > 0;) {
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
  for (unsigned char *p = v.buf_start, *a = v.attr_start; p < v.buf_end; p++, a++)
    if (!(*p == '\n' && *a == kSoftBreakAttr)) *a = 0;
  v.move_point_to(v.buf_start);
  v.top_line = 0;
  v.mark_lines_stale();
  // The logged offsets counted the filler lines: the history is given up, not replayed wrong.
  if (v.undo_fp) fseeko(v.undo_fp, 0, SEEK_SET);
  v.redo_limit = 0;
}
