#include <cstdio>
#include <cstring>
#include <string>

#include "core/search/kept_patterns.h"
#include "core/search/regex.h"
#include "core/search/regex_lines.h"
#include "core/search/string_search.h"
#include "core/text/buffer_view.h"

// Regular-expression searches in the buffer, line by line: a match never spans a newline.
// The buffer is only read. Only the lines that can hold a match are tried: those holding the
// run of literal bytes the expression requires, found by the skip search, and, without a
// back-reference, those the line automaton accepts.

char BufferView::regexp_pattern[256] = "";

namespace {

SkipTable literal_forward, literal_backward;

const char kNotFound[] = "Regular expression not found";
const char kGaveUp[] = "Search stopped: pattern too costly";
const char kStopped[] = "Search stopped";

// How lines are picked: by the run of literal bytes the expression requires, by the automaton,
// or all. The skip search passes over most lines faster than the automaton, even for one byte;
// the automaton then tests the lines it stops on, when there is no back-reference.
enum class Pick { literal, automaton, every };

// Whether the buffer being searched keeps the CRs of its CR-LF line ends in the text.
bool cr_ends = false;

// With the CRs kept, a CR before a line's newline is part of the line end, not of its text.
const unsigned char* text_end(const unsigned char* ls, const unsigned char* le,
                              const unsigned char* bend) {
  return cr_ends && le < bend && le > ls && le[-1] == '\r' ? le - 1 : le;
}

// The buffer's characters of several bytes (its raw sequences) and its line ends, for the
// matcher while it runs over this buffer.
struct BufferChars : ReChars {
  const BufferView& w;
  explicit BufferChars(const BufferView& v) : w(v) {
    re_chars = w.raw_empty() ? nullptr : this;
    cr_ends = w.buffer->cr_line_ends;
  }
  ~BufferChars() override {
    re_chars = nullptr;
    cr_ends = false;
  }
  int len_at(const unsigned char* p) const override {
    int n = w.raw_len_at(p);
    return n ? n : 1;
  }
  bool boundary(const unsigned char* p) const override { return w.raw_boundary(p); }
};

Pick pick_lines(const unsigned char*& lit, int& n, bool& test_lines) {
  lit = re_required_literal(n);
  // The line automaton reads a byte as a character and a CR as text.
  test_lines = !re_chars && !cr_ends && re_lines_scannable();
  if (n > 0) return Pick::literal;
  return test_lines ? Pick::automaton : Pick::every;
}

// The leftmost match in the first line, from `from` to its end, that holds one; then in each
// following line whole. 1 found, 0 none, -1 the work bound ran out on a line: the lines after
// it are not tried, since a match there would not be the first one.
int match_forward(const unsigned char* from, const unsigned char* bend,
                  const unsigned char* no_empty_at, const unsigned char*& start,
                  const unsigned char*& end) {
  int n;
  const unsigned char* lit;
  bool test_lines;
  Pick pick = pick_lines(lit, n, test_lines);
  if (pick == Pick::literal) literal_forward.prepare(lit, n, false, false);
  const unsigned char* pos = from;   // `from` or a line start
  for (;;) {
    const unsigned char* piece = pos;
    if (pick != Pick::every) {
      const unsigned char* hit = pick == Pick::literal
                                     ? literal_forward.find_forward(pos, bend)
                                     : re_scan_lines_forward(pos, bend, pos[-1] == '\n');
      if (!hit) return 0;
      const unsigned char* nl = (const unsigned char*)memrchr(pos, '\n', (size_t)(hit - pos));
      if (nl) piece = nl + 1;
      if (piece >= bend) return 0;   // the place after a final newline
    }
    const unsigned char* le = (const unsigned char*)memchr(piece, '\n', (size_t)(bend - piece));
    if (!le) le = bend;
    bool bol = piece[-1] == '\n';
    const unsigned char* te = text_end(piece, le, bend);
    if (pick != Pick::literal || !test_lines || re_scan_lines_forward(piece, te, bol)) {
      // The engine tries no start before the first the automaton allows: it would fail there.
      const unsigned char* first = test_lines ? re_leftmost_start(piece, te) : piece;
      if (!first) first = piece;
      if (int r = re_exec_range(first, te, bol && first == piece, true, no_empty_at, start, end))
        return r;
    }
    // The place after a final newline is the buffer's end, not a line.
    if (le + 1 >= bend) return 0;
    pos = le + 1;
  }
}

// Each line that ends before `upto` (a line start) and begins at or after bstart (one too),
// nearest first: the leftmost match of the first line that holds one.
int match_lines_backward(const unsigned char* bstart, const unsigned char* bend,
                         const unsigned char* upto, const unsigned char*& start,
                         const unsigned char*& end) {
  int n;
  const unsigned char* lit;
  bool test_lines;
  Pick pick = pick_lines(lit, n, test_lines);
  if (pick == Pick::literal) literal_backward.prepare(lit, n, false, true);
  while (upto > bstart) {
    const unsigned char* le = upto - 1;   // the newline closing the previous line
    if (pick != Pick::every) {
      const unsigned char* hit = pick == Pick::literal ? literal_backward.find_backward(bstart, le)
                                                       : re_scan_lines_backward(bstart, le);
      if (!hit) return 0;
      le = (const unsigned char*)memchr(hit, '\n', (size_t)(le - hit) + 1);
    }
    const unsigned char* nl = (const unsigned char*)memrchr(bstart, '\n', (size_t)(le - bstart));
    const unsigned char* line = nl ? nl + 1 : bstart;
    if (pick != Pick::literal || !test_lines || re_scan_lines_backward(line, le)) {
      if (int r = re_exec_range(line, text_end(line, le, bend), true, true, nullptr, start, end))
        return r;
    }
    upto = line;
  }
  return 0;
}

// The part of the cursor's line before `from` (a match lies wholly before the cursor and does
// not begin at it; "$" only where that part ends its line): a match there, or -3 with the start
// of that line in `line` to go on with the lines before it.
int match_cursor_line_backward(const unsigned char* bstart, const unsigned char* bend,
                               const unsigned char* from, const unsigned char*& line,
                               const unsigned char*& start, const unsigned char*& end) {
  const unsigned char* nl = (const unsigned char*)memrchr(bstart, '\n', (size_t)(from - bstart));
  const unsigned char* ls = nl ? nl + 1 : bstart;
  line = ls;
  // At the end of a buffer whose last line is closed there is no line to search.
  bool after_last_line = ls == bend && ls > bstart;
  const unsigned char* to = from;
  bool eol = *from == '\n';
  if (cr_ends && from < bend) {
    const unsigned char* le = (const unsigned char*)memchr(from, '\n', (size_t)(bend - from));
    if (le && text_end(ls, le, bend) <= from) {   // the cursor is on the line end's CR or after it
      to = text_end(ls, le, bend);
      eol = true;
    }
  }
  if (!after_last_line)
    if (int r = re_exec_range(ls, to, true, eol, from, start, end)) return r;
  return -3;
}

// The cursor's line before `from`, then each previous line whole, nearest first; the leftmost
// match of the first line that holds one.
int match_backward(const unsigned char* bstart, const unsigned char* bend,
                   const unsigned char* from, const unsigned char*& start,
                   const unsigned char*& end) {
  const unsigned char* line;
  int r = match_cursor_line_backward(bstart, bend, from, line, start, end);
  if (r != -3) return r;
  return match_lines_backward(bstart, bend, line, start, end);
}

// The next match from the cursor. An empty match where the previous forward match ended is
// passed over, so that repeated searches and replacements of an expression that matches
// nothing move on; the place is kept as the length of text after it, which the replacement
// just made before it does not change.
int next_match(BufferView& w, const unsigned char*& start, const unsigned char*& end) {
  int r = 0;
  BufferChars chars(w);
  const unsigned char* from = w.point;
  bool resumed = w.search_state.re_resume_tail == w.buf_end - w.point;
  // An expression anchored at the line start matches once a line: after a match, even one
  // whose replacement left the cursor at the line start, the next is on a later line.
  if (resumed && circf) {
    from = (const unsigned char*)memchr(from, '\n', (size_t)(w.buf_end - from));
    from = from ? from + 1 : w.buf_end;
  }
  if (from < w.buf_end) r = match_forward(from, w.buf_end, resumed ? w.point : nullptr, start, end);
  w.search_state.re_resume_tail = r == 1 ? w.buf_end - end : -1;
  return r;
}

const char* compile_user_pattern(const char* pattern);

// next_match over a long text, chunk by chunk of whole lines, letting events through between
// them (LongSearch): ^G stops it (-2), the cursor staying. The events may run searches of
// their own, which compile their expression and reset the matcher's view of the buffer: both
// are set again for each chunk.
int next_match_in_chunks(BufferView& w, const std::string& pattern, const unsigned char*& start,
                         const unsigned char*& end) {
  const unsigned char* from = w.point;
  bool resumed = w.search_state.re_resume_tail == w.buf_end - w.point;
  if (resumed && circf) {
    from = (const unsigned char*)memchr(from, '\n', (size_t)(w.buf_end - from));
    from = from ? from + 1 : w.buf_end;
  }
  const unsigned char* no_empty_at = resumed ? w.point : nullptr;
  const double total = (double)(w.buf_end - from);
  int r = 0;
  LongSearch::depth++;
  LongSearch::hook(w, 0);
  for (const unsigned char* c = from; c < w.buf_end;) {
    const unsigned char* stop = w.buf_end;
    if (w.buf_end - c > LongSearch::chunk) {
      const unsigned char* nl = (const unsigned char*)memchr(c + LongSearch::chunk, '\n',
                                                             (size_t)(w.buf_end - c - LongSearch::chunk));
      if (nl) stop = nl + 1;
    }
    {
      BufferChars chars(w);
      r = match_forward(c, stop, no_empty_at, start, end);
    }
    if (r != 0 || stop >= w.buf_end) break;
    c = stop;
    if (!LongSearch::hook(w, (double)(c - from) / total) ||
        compile_user_pattern(pattern.c_str())) {
      r = -2;
      break;
    }
  }
  LongSearch::hook(w, 1);
  LongSearch::depth--;
  if (r != -2) w.search_state.re_resume_tail = r == 1 ? w.buf_end - end : -1;
  return r;
}

// match_backward over a long text, chunk by chunk of whole lines from the cursor back, letting
// events through between them as next_match_in_chunks does.
int prev_match_in_chunks(BufferView& w, const std::string& pattern, const unsigned char*& start,
                         const unsigned char*& end) {
  const unsigned char* upto;
  int r;
  {
    BufferChars chars(w);
    r = match_cursor_line_backward(w.buf_start, w.buf_end, w.point, upto, start, end);
  }
  if (r != -3) return r;
  const double total = (double)(w.point - w.buf_start);
  r = 0;
  LongSearch::depth++;
  LongSearch::hook(w, 0);
  while (upto > w.buf_start) {
    const unsigned char* lo = w.buf_start;
    if (upto - w.buf_start > LongSearch::chunk) {
      const unsigned char* nl = (const unsigned char*)memrchr(
          w.buf_start, '\n', (size_t)(upto - LongSearch::chunk - w.buf_start));
      if (nl) lo = nl + 1;
    }
    {
      BufferChars chars(w);
      r = match_lines_backward(lo, w.buf_end, upto, start, end);
    }
    if (r != 0 || lo <= w.buf_start) break;
    upto = lo;
    if (!LongSearch::hook(w, (double)(w.point - upto) / total) ||
        compile_user_pattern(pattern.c_str())) {
      r = -2;
      break;
    }
  }
  LongSearch::hook(w, 1);
  LongSearch::depth--;
  return r;
}

// Which bytes of an expansion are kept as they are: those of the match's raw characters, and
// the complete sequences of the template (the prompt keeps a character with no one-byte code as
// its UTF-8).
void flag_raw_bytes(const BufferView& w, const unsigned char* text, int n, unsigned char* flags) {
  for (int i = 0; i < n;) {
    const unsigned char* from = sub_origin(i);
    if (from) {
      flags[i++] = w.raw_len_at(from) > 0;
      continue;
    }
    int own = 1;   // the template's bytes from here on
    while (own < 4 && i + own < n && !sub_origin(i + own)) own++;
    int len = w.octal ? 1 : typed_sequence_len(text + i, own);
    for (int k = 0; k < len; k++) flags[i + k] = len > 1;
    i += len;
  }
}

// An empty pattern stands for the expression the user compiled last (a search or a
// query-replace), none when it did not compile; never for the code compiled last, which may be
// a pattern the editor matched for itself (a mode's magic lines, paragraph patterns). Before
// any, the search pattern kept from the last session is the previous one.
char previous[256] = "";
bool previous_set = false;

const char* user_pattern(const char* pattern) {
  if (pattern && *pattern) return pattern;
  const char* p = previous_set ? previous : BufferView::regexp_pattern;
  return *p ? p : nullptr;
}

const char* compile_user_pattern(const char* pattern) {
  const char* err = my_re_comp(pattern);
  BufferView::note_user_regexp(err ? "" : pattern);
  return err;
}

const char kNoPrevious[] = "No previous regular expression";

void remember_regexp(const BufferView& w, const char* pattern) {
  if (!pattern || !*pattern || pattern == BufferView::regexp_pattern) return;
  strncpy(BufferView::regexp_pattern, pattern, sizeof BufferView::regexp_pattern - 1);
  BufferView::regexp_pattern[sizeof BufferView::regexp_pattern - 1] = 0;
  kept_patterns::note(kept_patterns::kRegexp, BufferView::regexp_pattern, w.is_secret());
}

}  // namespace

int typed_sequence_len(const unsigned char* text, int n) {
  if (n < 2 || text[0] < 0xC0) return 1;
  int want = text[0] >= 0xF0 ? 4 : text[0] >= 0xE0 ? 3 : 2;
  int k = 1;
  while (k < want && k < n && (text[k] & 0xC0) == 0x80) k++;
  return k == want ? want : 1;
}

void BufferView::note_user_regexp(const char* pattern) {
  if (pattern == previous) return;
  snprintf(previous, sizeof previous, "%s", pattern ? pattern : "");
  previous_set = true;
}

const char* BufferView::forward_re_search(const char* pattern, unsigned char*& match_start) {
  // The engine and its line automata walk one array, and a match may span lines: the text is
  // searched in one piece (a search is a command, so the gap moves once, not per key).
  buffer->make_whole();
  pattern = user_pattern(pattern);
  if (!pattern) return kNoPrevious;
  if (const char* err = compile_user_pattern(pattern)) return err;
  remember_regexp(*this, pattern);
  const unsigned char *start, *end;
  search_state.stopped = false;
  int r;
  if (LongSearch::hook && buf_end - point > LongSearch::chunk) {
    r = next_match_in_chunks(*this, pattern, start, end);
    if (r == -2) {
      search_state.stopped = true;
      return kStopped;
    }
  } else {
    r = next_match(*this, start, end);
  }
  if (r < 0) return kGaveUp;
  if (r == 0) return kNotFound;
  match_start = (unsigned char*)start;
  move_cursor_far(*this, (unsigned char*)end);
  return nullptr;
}

const char* BufferView::backward_re_search(const char* pattern, unsigned char*& match_end) {
  // The engine and its line automata walk one array, and a match may span lines: the text is
  // searched in one piece (a search is a command, so the gap moves once, not per key).
  buffer->make_whole();
  pattern = user_pattern(pattern);
  if (!pattern) return kNoPrevious;
  if (const char* err = compile_user_pattern(pattern)) return err;
  remember_regexp(*this, pattern);
  search_state.re_resume_tail = -1;
  const unsigned char *start, *end;
  search_state.stopped = false;
  int r;
  if (LongSearch::hook && point - buf_start > LongSearch::chunk) {
    r = prev_match_in_chunks(*this, pattern, start, end);
    if (r == -2) {
      search_state.stopped = true;
      return kStopped;
    }
  } else {
    BufferChars chars(*this);
    r = match_backward(buf_start, buf_end, point, start, end);
  }
  if (r < 0) return kGaveUp;
  if (r == 0) return kNotFound;
  match_end = (unsigned char*)end;
  move_cursor_far(*this, (unsigned char*)start);
  return nullptr;
}

bool BufferView::forw_re_sub(const char* pattern, const char* templ, char* result, int result_size,
                            int& match_length, int& result_length, unsigned char* raw_bytes) {
  // The engine and its line automata walk one array, and a match may span lines: the text is
  // searched in one piece (a search is a command, so the gap moves once, not per key).
  buffer->make_whole();
  if (const char* err = _compsub(pattern, templ)) {
    if (err == kReTooLong) message("%s", err);
    return false;
  }
  const unsigned char *start, *end;
  if (next_match(*this, start, end) != 1) return false;
  int n = 0;
  const char* text = _dosub(start, end, &n);
  if (!text || !result || n >= result_size) {
    // The expansion does not fit: nothing is taken, the cursor stays.
    search_state.re_resume_tail = -1;
    message("%s", kReTooLong);
    return false;
  }
  memcpy(result, text, (size_t)n + 1);
  if (raw_bytes) flag_raw_bytes(*this, (const unsigned char*)result, n, raw_bytes);
  match_length = (int)(end - start);
  result_length = n;
  move_cursor_far(*this, (unsigned char*)end);
  return true;
}
