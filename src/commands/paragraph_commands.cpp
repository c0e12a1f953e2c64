#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "commands/dispatch_state.h"
#include "core/search/regex.h"
#include "commands/text_scan.h"
#include "core/modes/mode_info.h"
#include "core/modes/nuv_mode.h"

// Paragraphs, filling and indentation. Each command builds the new text of the lines it
// changes and applies it with one logged replace: one undo step, and no tail of the buffer
// moved once per line.

namespace {

bool blank(unsigned char c) { return c == ' ' || c == '\t'; }

// A CR kept before a hard newline: part of the line end, never of the text joined or filled.
bool kept_cr_end(const NuvWidget& w, const unsigned char* p) {
  return *p == '\r' && after_kept_cr(w, p + 1) && w.hard_newline(p + 1);
}

// Whether a line ends at p: a hard newline, or the kept CR before one.
bool line_ends_at(const NuvWidget& w, const unsigned char* p) {
  return w.hard_newline(p) || kept_cr_end(w, p);
}

// The newline of the line end at p.
const unsigned char* newline_of(const NuvWidget& w, const unsigned char* p) {
  return kept_cr_end(w, p) ? p + 1 : p;
}

// Gives the newlines of a filled text their endings: a line end kept from the text (its source
// recorded) its own, a new one the ending of the line the text is put in place of (crlf).
void end_lines(const NuvWidget& w, bool crlf, std::string& out,
               std::vector<const unsigned char*>& out_src) {
  if (!w.buffer->cr_line_ends) return;
  std::string ended;
  std::vector<const unsigned char*> ended_src;
  for (size_t j = 0; j < out.size(); j++) {
    const unsigned char* s = out_src[j];
    if (out[j] == '\n' && (s ? s > w.buf_start && kept_cr_end(w, s - 1) : crlf)) {
      ended += '\r';
      ended_src.push_back(s ? s - 1 : nullptr);
    }
    ended += out[j];
    ended_src.push_back(s);
  }
  out.swap(ended);
  out_src.swap(ended_src);
}

}  // namespace

NuvMode* NuvWidget::paragraph_mode() { return eff_mode ? eff_mode : mode; }

bool NuvWidget::hard_newline(const unsigned char* p) const {
  return *p == '\n' && attr_start[p - buf_start] != kSoftBreak;
}

// The longest paragraph pattern matching at the line start ls (after its blanks), its length
// from ls, and its kind (2 when none).
int NuvWidget::paragraph_match(const unsigned char* ls, int& kind) {
  kind = 2;
  NuvMode* m = paragraph_mode();
  if (!m || !m->paragraph_delimiters) return 0;
  const unsigned char* from = ls;
  while (blank(*from)) from++;
  const unsigned char* le = from;
  while (le < buf_end && *le != '\n') le++;
  if (le > from && kept_cr_end(*this, le - 1)) le--;
  int best = 0;
  for (const ParDelimiter* d = m->paragraph_delimiters; d->pattern; d++) {
    if (my_re_comp(d->pattern)) continue;
    const unsigned char *s, *e;
    if (re_exec_range(from, le, true, true, nullptr, s, e) == 1 && s == from &&
        (e - ls > best || (best == 0 && kind == 2))) {
      best = (int)(e - ls);
      kind = d->kind;
    }
  }
  return best;
}

bool NuvWidget::at_end_of_paragraph(const unsigned char* p) {
  if (p >= buf_end) return true;
  p = newline_of(*this, p);
  if (!hard_newline(p)) return false;
  if (p + 1 >= buf_end || line_ends_at(*this, p + 1)) return true;
  int kind;
  return paragraph_match(p + 1, kind) > 0 && kind != 2;
}

bool NuvWidget::comment_line(const unsigned char* ls) {
  while (blank(*ls)) ls++;
  return line_comment_at(ls) > 0;
}

// The first line of the cursor's paragraph, and the indentation its further lines take
// (> 0: a hanging indent in columns; 0: the first line's own).
const unsigned char* NuvWidget::paragraph_start(int& hanging) {
  hanging = 0;
  NuvMode* m = paragraph_mode();
  bool stop_on_comment = m && m->stop_on_comment;
  const unsigned char* ls = beginning_of_line(point);
  for (;;) {
    if (line_ends_at(*this, ls) && (ls == buf_start || hard_newline(ls - 1)))
      return newline_of(*this, ls) + 1;
    int kind;
    int len = paragraph_match(ls, kind);
    if (len > 0 && kind != 2) {
      const unsigned char* after = ls + len;
      while (blank(*after)) after++;
      if (*after == '\n' || kept_cr_end(*this, after)) {
        // The delimiter is alone on its line: the paragraph proper starts below it.
        after = newline_of(*this, after);
        return after < buf_end ? after + 1 : after;
      }
      if (kind == 0) hanging = get_column(ls, after) * tab_equiv / (tab_width_px ? tab_width_px : 1);
      return ls;
    }
    if (ls <= buf_start) return buf_start;
    const unsigned char* above = beginning_of_line((unsigned char*)ls - 1);
    if (stop_on_comment && comment_line(above)) return ls;
    ls = above;
  }
}

// "   " or tabs for n columns.
std::string NuvWidget::indentation(int n, bool tabs) {
  if (n < 0) n = 0;
  if (n > 1000) n = 1000;
  std::string s;
  if (tabs && tab_equiv > 0) s.assign((size_t)(n / tab_equiv), '\t');
  s.append((size_t)(tabs && tab_equiv > 0 ? n % tab_equiv : n), ' ');
  return s;
}

bool NuvWidget::replace_logged(int64_t from, int64_t to, const std::string& text) {
  unsigned char* at = buf_start + from;
  int old_len = (int)(to - from);
  if (old_len == (int)text.size() && !memcmp(at, text.data(), text.size())) return true;
  undo_write_block(kUndoDelete, (int)from, at, old_len, attr_start + from);
  if (!replace(at, old_len, (const unsigned char*)text.data(), (int)text.size())) return false;
  undo_write_block(kUndoInsert, (int)from, buf_start + from, (int)text.size(), nullptr);
  modify_buffer(true);
  return true;
}

namespace {

// Starts a command of many edits: one undo block, soft wrap off while it runs.
struct ParagraphEdit {
  NuvWidget* w;
  bool blocks, wrap;
  explicit ParagraphEdit(NuvWidget* v) : w(v), blocks(v->no_command_blocks), wrap(v->soft_wrap) {
    if (wrap) w->unfold_buffer();
    w->soft_wrap = false;
    w->open_command_block(false);
    w->no_command_blocks = true;
  }
  ~ParagraphEdit() {
    w->no_command_blocks = blocks;
    w->soft_wrap = wrap;
    if (wrap) w->fold_page();
    w->col_stale = 1;
    w->h_scroll = 0;
  }
};

}  // namespace

bool NuvWidget::on_empty_line() {
  return line_ends_at(*this, point) && (point == buf_start || hard_newline(point - 1));
}

// The paragraph as lines kept apart (comment lines) or joined by one blank, from the start
// found to the newline that ends it. Each output byte remembers its source byte (null for a
// blank put in place of a line end).
void NuvWidget::paragraph_units(const unsigned char* start, const unsigned char*& end,
                                std::vector<const unsigned char*>& src,
                                std::vector<bool>& kept_break, bool keep_indent) {
  NuvMode* m = paragraph_mode();
  bool stop_on_comment = m && m->stop_on_comment;
  const unsigned char* p = start;
  bool in_comment_line = comment_line(start);
  for (;;) {
    // p stays before a kept CR when the paragraph ends there: its line end is left as it is.
    const unsigned char* nl = p < buf_end ? newline_of(*this, p) : p;
    if (nl >= buf_end || *nl == '\n') {
      if (at_end_of_paragraph(nl)) break;
      const unsigned char* next = nl + 1;
      bool next_comment = comment_line(next);
      if (next_comment && stop_on_comment) break;
      const unsigned char* q = next;
      while (blank(*q)) q++;
      if ((q >= buf_end || line_ends_at(*this, q)) && at_end_of_paragraph(q)) break;   // a blank line ends it too
      if (next_comment || in_comment_line) {
        src.push_back(nl);                  // the line end stays
        kept_break.push_back(true);
      } else {
        src.push_back(nullptr);             // one blank joins the lines
        kept_break.push_back(false);
      }
      in_comment_line = next_comment;
      p = src.back() && keep_indent ? next : q;
      continue;
    }
    src.push_back(p);
    kept_break.push_back(false);
    p++;
  }
  end = p;
}

bool NuvWidget::adjust_paragraph(int, void*) {
  if (!can_edit_here() || on_empty_line()) return false;
  NuvMode* m = paragraph_mode();
  if (eff_mode && eff_mode != mode && !(m->wrap_column > 0) && !m->paragraph_delimiters)
    return false;
  int wrap = m ? m->wrap_column : 0;
  int width = wrap > 0 ? wrap * tab_width_px / (tab_equiv ? tab_equiv : 1) : w() - 60;
  int64_t cursor = point - buf_start;
  ParagraphEdit edit(this);
  if (!table_current()) make_lines(false);
  const unsigned char* cursor_line = beginning_of_line(point);
  if (comment_line(cursor_line)) return fill_comment(cursor_line, width, cursor);
  int hanging;
  const unsigned char* start = paragraph_start(hanging);
  if (line_ends_at(*this, start)) return false;
  bool tabs = false;
  int g = get_indent(false, &tabs, start);
  int indent = hanging ? (hanging - g > tab_equiv ? g + tab_equiv : hanging) : g;
  std::string ind = indentation(indent, tabs);
  int ind_w = indent * tab_width_px / (tab_equiv ? tab_equiv : 1);
  int blank_w = tab_width_px / (tab_equiv ? tab_equiv : 1);

  const unsigned char* end;
  std::vector<const unsigned char*> src;
  std::vector<bool> kept;
  paragraph_units(start, end, src, kept, false);

  // Filled greedily by pixels: before each byte, a line that reached the width is broken at
  // its last blank and the bytes after that blank are measured again on the new line.
  std::string out;
  std::vector<const unsigned char*> out_src;
  std::vector<int> out_w;
  int x = 0;
  long cand = -1;
  size_t i = 0;
  // The first line's own indentation is kept and never a break.
  while (i < src.size() && src[i] && blank(*src[i])) {
    int len;
    int a = char_advance(src[i], attr_start + (src[i] - buf_start), x, len);
    out += (char)*src[i];
    out_src.push_back(src[i]);
    out_w.push_back(a);
    x += a;
    i++;
  }
  std::vector<size_t> pending;              // indices into src still to place
  for (; i < src.size(); i++) pending.push_back(i);
  size_t k = 0;
  auto place = [&](const unsigned char* s, bool kept_break) {
    if (kept_break) {                       // a comment line's end: a new line at the indentation
      out += '\n';
      out_src.push_back(s);
      out_w.push_back(0);
      out += ind;
      for (size_t j = 0; j < ind.size(); j++) {
        out_src.push_back(nullptr);
        out_w.push_back(0);
      }
      x = ind_w;
      cand = -1;
      return;
    }
    unsigned char c = s ? *s : ' ';
    int a = blank_w;
    if (s) {
      int len;
      a = char_advance(s, attr_start + (s - buf_start), x, len);
    }
    out += (char)c;
    out_src.push_back(s);
    out_w.push_back(a);
    x += a;
    if (c == ' ') cand = (long)out.size() - 1;
  };
  std::vector<std::pair<const unsigned char*, bool>> queue;
  for (; k < pending.size(); k++) queue.push_back({src[pending[k]], kept[pending[k]]});
  for (size_t q = 0; q < queue.size(); q++) {
    while (x >= width && cand >= 0) {
      // Break at the candidate: the bytes after it go to the new line.
      std::vector<std::pair<const unsigned char*, bool>> tail;
      for (size_t j = (size_t)cand + 1; j < out.size(); j++) tail.push_back({out_src[j], false});
      out.resize((size_t)cand);
      out_src.resize((size_t)cand);
      out_w.resize((size_t)cand);
      out += '\n';
      out_src.push_back(nullptr);
      out_w.push_back(0);
      out += ind;
      for (size_t j = 0; j < ind.size(); j++) {
        out_src.push_back(nullptr);
        out_w.push_back(0);
      }
      x = ind_w;
      cand = -1;
      for (auto& t : tail) place(t.first, false);
    }
    place(queue[q].first, queue[q].second);
  }
  // A comment line's own text keeps its blanks and is never broken: it was placed whole.
  end_lines(*this, end < buf_end && kept_cr_end(*this, end), out, out_src);
  int64_t from = start - buf_start, to = end - buf_start;
  int64_t new_cursor = from + (int64_t)out.size();
  for (size_t j = 0; j < out_src.size(); j++)
    if (out_src[j] && out_src[j] - buf_start >= cursor) {
      new_cursor = from + (int64_t)j;
      break;
    }
  if (cursor < from) new_cursor = cursor;
  if (cursor > to) new_cursor = cursor + (int64_t)out.size() - (to - from);
  if (!replace_logged(from, to, out)) return false;
  move_point_to(buf_start + new_cursor);
  return true;
}

namespace {

// Where a comment line's text begins: after its blanks, its comment marker and the blanks after
// that; null when the line is no comment line.
const unsigned char* comment_text(NuvWidget& w, const unsigned char* ls) {
  const unsigned char* p = ls;
  while (blank(*p)) p++;
  int n = w.line_comment_at(p);
  if (n <= 0) return nullptr;
  p += n;
  while (blank(*p)) p++;
  return p;
}

}  // namespace

// A paragraph of line comments is the run of comment lines holding text around the cursor's
// line: a line of code or a comment line without text ends it. Every filled line takes the
// first line's indentation and marker, so that the code around stays code.
bool NuvWidget::fill_comment(const unsigned char* ls, int width, int64_t cursor) {
  auto no_text = [&](const unsigned char* t) { return !t || *t == '\n' || kept_cr_end(*this, t); };
  const unsigned char* text = comment_text(*this, ls);
  if (no_text(text)) return false;
  const unsigned char* first = ls;
  while (first > buf_start) {
    const unsigned char* above = beginning_of_line((unsigned char*)first - 1);
    const unsigned char* t = comment_text(*this, above);
    if (no_text(t)) break;
    first = above;
  }
  const unsigned char* last_end = ls;   // the newline (or buffer end) closing the run
  for (;;) {
    while (last_end < buf_end && *last_end != '\n') last_end++;
    if (last_end >= buf_end) break;
    const unsigned char* t = comment_text(*this, last_end + 1);
    if (no_text(t)) break;
    last_end = t;
  }
  if (last_end > first && kept_cr_end(*this, last_end - 1)) last_end--;   // the CR stays
  const unsigned char* first_text = comment_text(*this, first);
  const std::string prefix((const char*)first, (size_t)(first_text - first));
  const int prefix_w = get_column(first, first_text);
  const int blank_w = tab_width_px / (tab_equiv ? tab_equiv : 1);

  // The words of every line, each byte with its source so that the cursor stays on its
  // character.
  std::string out = prefix;
  std::vector<const unsigned char*> out_src(prefix.size(), nullptr);
  int x = prefix_w;
  bool line_has_word = false;
  for (const unsigned char* line = first; line < last_end;) {
    const unsigned char* p = comment_text(*this, line);
    const unsigned char* le = p;
    while (le < last_end && *le != '\n') le++;
    const unsigned char* next = le + 1;
    if (le > p && kept_cr_end(*this, le - 1)) le--;
    while (p < le) {
      if (blank(*p)) {
        p++;
        continue;
      }
      const unsigned char* we = p;
      int ww = 0;
      while (we < le && !blank(*we)) {
        int len;
        ww += char_advance(we, attr_start + (we - buf_start), x + ww, len);
        we += len > 0 ? len : 1;
      }
      if (line_has_word && x + blank_w + ww >= width) {
        out += '\n';
        out_src.push_back(nullptr);
        out += prefix;
        out_src.insert(out_src.end(), prefix.size(), nullptr);
        x = prefix_w;
        line_has_word = false;
      }
      if (line_has_word) {
        out += ' ';
        out_src.push_back(nullptr);
        x += blank_w;
      }
      for (const unsigned char* q = p; q < we; q++) {
        out += (char)*q;
        out_src.push_back(q);
      }
      x += ww;
      line_has_word = true;
      p = we;
    }
    line = next;
  }
  end_lines(*this, last_end < buf_end && kept_cr_end(*this, last_end), out, out_src);
  int64_t from = first - buf_start, to = last_end - buf_start;
  int64_t new_cursor = from + (int64_t)out.size();
  for (size_t j = 0; j < out_src.size(); j++)
    if (out_src[j] && out_src[j] - buf_start >= cursor) {
      new_cursor = from + (int64_t)j;
      break;
    }
  if (!replace_logged(from, to, out)) return false;
  move_point_to(buf_start + new_cursor);
  return true;
}

bool NuvWidget::flatten_paragraph(int, void*) {
  if (!can_edit_here() || on_empty_line()) return false;
  int64_t cursor = point - buf_start;
  ParagraphEdit edit(this);
  int hanging;
  const unsigned char* start = paragraph_start(hanging);
  const unsigned char* end;
  std::vector<const unsigned char*> src;
  std::vector<bool> kept;
  paragraph_units(start, end, src, kept, true);
  std::string out;
  for (size_t j = 0; j < src.size(); j++) out += src[j] ? (char)*src[j] : ' ';
  end_lines(*this, false, out, src);
  int64_t from = start - buf_start, to = end - buf_start;
  int64_t new_cursor = from + (int64_t)out.size();
  for (size_t j = 0; j < src.size(); j++)
    if (src[j] && src[j] - buf_start >= cursor) {
      new_cursor = from + (int64_t)j;
      break;
    }
  if (cursor < from) new_cursor = cursor;
  if (cursor > to) new_cursor = cursor + (int64_t)out.size() - (to - from);
  if (!replace_logged(from, to, out)) return false;
  move_point_to(buf_start + new_cursor);
  return true;
}

// ---- indentation

bool NuvWidget::new_line_indent(int, void* arg) {
  if (!can_edit_here() || no_newline) return false;
  bool braces = arg_is(arg, "C"), more = arg_is(arg, "+"), less = arg_is(arg, "-");
  bool tabs = false;
  int g = get_indent(braces, &tabs);
  if (more) g += tab_equiv;
  if (less) g -= tab_equiv;
  open_command_block(false);
  unsigned char* ls = beginning_of_line(point);
  const unsigned char* p = ls;
  while (p < point && (blank(*p) || is_soft_break(p))) p++;
  int64_t off_ls = ls - buf_start;
  if (p == point) {
    const unsigned char* e = point;
    while (blank(*e)) e++;
    if (*e == '\n' || (*e == '\r' && after_kept_cr(*this, e + 1))) {   // a white line is emptied first
      std::string nl = line_ends_for(*this, e, (const unsigned char*)"\n", 1);
      if (!replace_logged(off_ls, e - buf_start, "")) return false;
      move_point_to(buf_start + off_ls);
      if (braces || more || less) nl += indentation(g, tabs);
      return insert_string((const unsigned char*)nl.data(), (int)nl.size());
    }
    // Text follows: the white space before the cursor goes.
    if (!replace_logged(off_ls, point - buf_start, "")) return false;
    move_point_to(buf_start + off_ls);
  }
  int64_t at = point - buf_start;
  const unsigned char* e = point;
  while (blank(*e)) e++;
  std::string text = line_ends_for(*this, e, (const unsigned char*)"\n", 1) + indentation(g, tabs);
  if (!replace_logged(at, e - buf_start, text)) return false;
  move_point_to(buf_start + at + (int64_t)text.size());
  return true;
}

bool NuvWidget::indent_line(int, void*) {
  if (!can_edit_here()) return false;
  int n = block_level();
  unsigned char* ls = beginning_of_line(point);
  const unsigned char* e = ls;
  while (blank(*e)) e++;
  bool exact = e - ls == n;
  for (const unsigned char* q = ls; q < e && exact; q++) exact = *q == '\t';
  int64_t off = ls - buf_start;
  if (!exact && !replace_logged(off, e - buf_start, std::string((size_t)n, '\t'))) return false;
  move_point_to(buf_start + off + n);
  col_stale = 1;
  return true;
}

bool NuvWidget::re_indent(int, void* arg) {
  if (!can_edit_here() || !mark() || mark() == point) return false;
  bool out_dent = arg_is(arg, "-");
  NuvMode* m = paragraph_mode();
  bool tabs = m && m->indent_with_tabs;
  std::string level = tabs ? "\t" : std::string((size_t)tab_equiv, ' ');
  bool mark_later = mark() > point;
  unsigned char* lo = mark_later ? point : mark();
  unsigned char* hi = mark_later ? mark() : point;
  unsigned char* ls = beginning_of_line(lo);
  int64_t from = ls - buf_start, to = hi - buf_start;
  // The lines of [ls, hi): a line starting at hi is not part of the region.
  std::string out;
  out.reserve((size_t)(to - from) + 64);
  const unsigned char* p = ls;
  while (p < hi) {
    const unsigned char* le = p;
    while (le < buf_end && *le != '\n') le++;
    bool empty = le == p;
    if (!empty) {
      if (out_dent) {
        if ((size_t)(le - p) < level.size() || memcmp(p, level.data(), level.size())) {
          message("A line of the region has no indentation to remove");
          return false;
        }
        p += level.size();
      } else {
        out += level;
      }
    }
    const unsigned char* stop = le < hi ? le + 1 : hi;
    if (stop > p) out.append((const char*)p, (size_t)(stop - p));
    p = le + 1;
  }
  open_command_block(false);
  bool blocks = no_command_blocks;
  no_command_blocks = true;
  bool ok = replace_logged(from, to, out);
  no_command_blocks = blocks;
  if (!ok) return false;
  int64_t new_hi = from + (int64_t)out.size();
  if (mark_later) {
    move_point_to(buf_start + from);
    mark() = buf_start + new_hi;
  } else {
    mark() = buf_start + from;
    move_point_to(buf_start + new_hi);
  }
  col_stale = 1;
  return true;
}

// ---- bracket flash

bool NuvWidget::flasher_parenthesis(int numarg, void* arg) {
  int c = is_text_arg(arg) ? numarg & 0xff : (int)(intptr_t)arg & 0xff;
  if (!can_edit_here()) return false;
  open_command_block(true);
  unsigned char ch = (unsigned char)c;
  if (!insert_string(&ch, 1)) return false;
  if (dispatch->running_macro) return true;
  int open = c == ')' ? '(' : c == '}' ? '{' : c == ']' ? '[' : 0;
  if (!open) return true;
  int64_t back = point - buf_start;
  if (!find_open(open, c, c_syntax())) return true;
  // The partner is shown by drawing only: no event is handled while the cursor is there.
  redraw();
  if (window() && window()->shown()) {
    Fl::flush();
    usleep(300000);
  }
  move_point_to(buf_start + back);
  col_stale = 1;
  redraw();
  return true;
}
