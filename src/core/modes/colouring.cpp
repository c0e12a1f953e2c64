#include "core/modes/colouring.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

#include "core/modes/keyword_table.h"
#include "core/modes/mode_keys.h"
#include "core/modes/mode_pattern.h"
#include "core/modes/nuv_mode.h"
#include "core/text/buffer_view.h"
#include "core/text/text_buffer.h"
#include "core/text/text_colouring.h"
#include "core/text/whole_file.h"

using mode_pattern::xre_match;

namespace {
constexpr unsigned char kSoftBreakAttr = 2;   // a newline that is a soft line break
}

ModeColouring::~ModeColouring() { delete keywords; }

// The text reaches the engine through an interface of its own, filled in here before main: a
// mode's destructor needs this file, so every program with modes has it.
static const bool text_colouring_set = [] {
  text_colouring.text_edited = colouring::text_edited;
  text_colouring.filter_buffer = filter_buffer;
  text_colouring.filter_curline = filter_curline;
  text_colouring.buffer_gone = colouring::buffer_gone;
  return true;
}();

ModeColouring* colouring_of(NuvMode* m) {
  if (!m) return nullptr;
  if (m->colouring) return m->colouring;
  ModeColouring* c = new ModeColouring();
  memset(c->starts, 0, sizeof c->starts);
  memset(c->ends, 0, sizeof c->ends);
  memset(c->delim, 0, sizeof c->delim);
  memset(c->can_end, 0, sizeof c->can_end);
  memset(c->pattern_can_begin, 0, sizeof c->pattern_can_begin);
  for (const char* d = m->colour_delimiters ? m->colour_delimiters : " \t\n"; *d; d++)
    c->delim[(unsigned char)*d] = true;
  c->delim[0] = c->delim[(unsigned char)' '] = c->delim[(unsigned char)'\t'] =
      c->delim[(unsigned char)'\n'] = true;
  for (int r = ModeKeys::kFirstStyle; r < NuvMode::kNumStyles; r++) {
    const char* s = m->region_start[r];
    if (!s || !*s) continue;
    c->has_regions = true;
    const char* e = m->region_end[r];
    for (int ch = 9; ch < 256; ch++) {
      if (mode_pattern::any_can_begin_with(s, (unsigned char)ch)) {
        unsigned char* l = c->starts[ch];
        int n = 0;
        while (l[n]) n++;
        if (n < ModeColouring::kListLen) l[n] = (unsigned char)r;
      }
      if (e && *e && mode_pattern::any_can_begin_with(e, (unsigned char)ch)) {
        unsigned char* l = c->ends[ch];
        int n = 0;
        while (l[n]) n++;
        if (n < ModeColouring::kListLen) l[n] = (unsigned char)r, c->can_end[r][ch] = true;
      }
    }
  }
  if (m->keywords) {
    c->keywords = new KeywordTable();
    c->keywords->build(m->keywords, m->colour_delimiters);
    for (int i = 0; i < KeywordTable::kPatterns; i++) {
      const KeywordEntry& e = c->keywords->slots[KeywordTable::kHashed + i];
      for (int ch = 0; ch < 256; ch++)
        c->pattern_can_begin[i][ch] =
            !e.word || mode_pattern::any_can_begin_with(e.word, (unsigned char)ch);
    }
  }
  // Quiet bytes begin no region and no pattern; without a pattern of fixed length, a byte
  // inside a word takes the rest of the word with it, and a delimiter may be a keyword. Regions
  // and patterns that begin with "^" are tried at line starts only.
  KeywordTable* t = c->keywords;
  bool tried = t && t->n_patterns > 0 && t->slots[KeywordTable::kHashed].length > 0;
  for (int ch = 0; ch < 256; ch++) {
    unsigned char b = (unsigned char)ch;
    bool q = ch != '\\', mid = q;
    for (const unsigned char* l = c->starts[ch]; *l; l++) {
      q = false;
      if (m->region_start[*l][0] != '^') mid = false;
    }
    if (t) {
      if (!tried && !(c->delim[ch] && t->find(&b, 1) < 0)) q = mid = false;
      for (int i = KeywordTable::kHashed; mid && i < KeywordTable::kHashed + t->n_patterns; i++) {
        const KeywordEntry& e = t->slots[i];
        if (e.length <= 0) break;
        if (e.word) {
          if (c->pattern_can_begin[i - KeywordTable::kHashed][ch]) {
            q = false;
            if (e.word[0] != '^') mid = false;
          }
          continue;
        }
        // A length bucket: the words of that length holding delimiters.
        for (int k = 0; mid && k < KeywordTable::kHashed; k++) {
          const KeywordEntry& w = t->slots[k];
          if (w.word && w.kind == 1 && w.length == e.length && (unsigned char)w.word[0] == b)
            q = mid = false;
        }
      }
    }
    c->plain[ch] = (unsigned char)((q ? ModeColouring::kQuiet : 0) | (mid ? ModeColouring::kQuietMidLine : 0) |
                                   (c->delim[ch] ? ModeColouring::kDelimiter : 0));
  }
  m->colouring = c;
  return c;
}

namespace colouring {

bool stop_filtering = false;
int64_t marked_line = 64 << 10;
int64_t opened_at_once = kWholeLimit;

namespace {

const void* last_buffer = nullptr;          // the text buffer and mode coloured whole last
const NuvMode* last_mode = nullptr;

// One scan over a text. attrs may be null (learning only).
class Scan {
public:
  Scan(NuvMode* m, ModeColouring* c, const unsigned char* begin, const unsigned char* end,
       unsigned char* attrs)
      : m_(m), c_(c), t_(c->keywords), begin_(begin), end_(end), limit_(end + 1), attrs_(attrs) {}

  int64_t first_change = -1;

  // Marks made along a long line (null: none): every mark_every bytes where a token starts
  // outside any nested region. reach: how far the tokens before `from` looked.
  std::vector<ColourMark>* marks = nullptr;
  int64_t mark_every = 0, next_mark = 0, reach = -1;
  bool semicolon_rule = false;
  // The marks of the scan before, past the edit: where this scan comes to one in the same
  // state with the keyword table as it was, the rest is as it was; stopped_at is set there.
  const ColourMark *old_begin = nullptr, *old_end = nullptr;
  int64_t stopped_at = -1;
  // A scan that pauses: it stops at the first token that starts at or past `to`, its tokens
  // written as far as write_end (the line's end), and `paused` is where the next one resumes
  // with the state returned and the regions it is nested in (nesting, innermost last).
  const unsigned char* write_end = nullptr;
  const unsigned char* paused = nullptr;
  std::vector<int>* nesting = nullptr;

  int run(const unsigned char* from, const unsigned char* to, int state, bool learn) {
    learn_ = learn;
    to_ = to;
    clamp_ = write_end ? write_end : to;
    s_ = state;
    depth_ = 0;
    if (nesting) {
      for (int r : *nesting) stack_[depth_++] = r;
      nesting->clear();
    }
    const unsigned char* p = from;
    if (!marks) {
      while (p < to) p = s_ ? inside(p) : outside(p);
      return finish(p);
    }
    uint64_t changes = t_ ? t_->changes : 0;
    mode_pattern::farthest = from;
    while (p < to) {
      if (depth_ == 0) {
        int64_t off = p - begin_;
        touch(mode_pattern::farthest);
        while (old_begin < old_end && old_begin->offset < off) old_begin++;
        if (old_begin < old_end && old_begin->offset == off && old_begin->state == s_ &&
            (t_ ? t_->changes : 0) == changes) {
          stopped_at = off;
          break;
        }
        if (off >= next_mark) {
          marks->push_back({off, reach, s_, semicolon_rule});
          next_mark = off + mark_every;
        }
      }
      const unsigned char* q = s_ ? inside(p) : outside(p);
      touch(q - 1);
      p = q;
    }
    return finish(p);
  }

private:
  NuvMode* m_;
  ModeColouring* c_;
  KeywordTable* t_;
  const unsigned char *begin_, *end_, *limit_;
  unsigned char* attrs_;
  const unsigned char* to_ = nullptr;
  const unsigned char* clamp_ = nullptr;    // no attribute is written from here on
  bool learn_ = true;
  int s_ = 0;
  int stack_[kMaxNesting];
  int depth_ = 0;

  // The last ';' from p to the end of its line, or null. The line's end and its last ';' are
  // found once for all the tokens of a line that ask: a long line is read once, not once a token.
  const unsigned char *line_from_ = nullptr, *line_end_ = nullptr, *line_semi_ = nullptr;
  const unsigned char* last_semicolon(const unsigned char* p) {
    if (!line_from_ || p < line_from_ || p > line_end_) {
      line_from_ = p;
      line_end_ = (const unsigned char*)memchr(p, '\n', (size_t)(end_ - p));
      if (!line_end_) line_end_ = end_;
      line_semi_ = (const unsigned char*)memrchr(p, ';', (size_t)(line_end_ - p));
    }
    return line_semi_ && line_semi_ >= p ? line_semi_ : nullptr;
  }
  int finish(const unsigned char* p) {
    paused = p;
    if (nesting) nesting->assign(stack_, stack_ + depth_);
    return s_;
  }
  bool delim(const unsigned char* p) const { return p < begin_ || p >= end_ || c_->delim[*p]; }
  void touch(const unsigned char* q) {
    if (marks && q - begin_ > reach) reach = q - begin_;
  }
  bool soft_break(const unsigned char* p) const {
    return attrs_ && *p == '\n' && attrs_[p - begin_] == kSoftBreakAttr;
  }
  bool line_start(const unsigned char* p) const {
    return p <= begin_ || (p[-1] == '\n' && !soft_break(p - 1));
  }
  void set(const unsigned char* p, int style) {
    if (!attrs_ || p >= clamp_ || p >= end_) return;
    unsigned char& a = attrs_[p - begin_];
    if (*p == '\n' && a == kSoftBreakAttr) return;
    unsigned char v = (unsigned char)((a & 0xe0) | style);
    if (v != a) {
      if (first_change < 0 || p - begin_ < first_change) first_change = p - begin_;
      a = v;
    }
  }
  void set_run(const unsigned char* p, int n, int style) {
    // Most runs already hold their style (a text coloured again, fresh attributes coloured
    // plain): one pass that the compiler can widen tells.
    const unsigned char* stop = clamp_ < end_ ? clamp_ : end_;
    if (attrs_ && p < stop) {
      int m = (int)std::min<int64_t>(n, stop - p);
      const unsigned char* a = attrs_ + (p - begin_);
      unsigned char differ = 0;
      for (int i = 0; i < m; i++) differ |= (unsigned char)((a[i] & 0x1f) ^ style);
      if (!differ) return;
    }
    for (int i = 0; i < n; i++) set(p + i, style);
  }
  int word_len(const unsigned char* p) {
    const unsigned char* q = p;
    while (q < end_ && !c_->delim[*q]) q++;
    touch(q);
    return (int)(q - p);
  }

  // A region start at p (line starts only for "^" patterns): its length, with r set.
  int region_start(const unsigned char* p, bool after_newline_only, int& r) {
    for (const unsigned char* l = c_->starts[*p]; *l; l++) {
      const char* pat = m_->region_start[*l];
      if (*pat == '^') {
        bool ok = after_newline_only ? (p <= begin_ || p[-1] == '\n') : line_start(p);
        if (!ok) continue;
      }
      int n = xre_match(pat, p, limit_);
      if (n > 0) {
        r = *l;
        return n;
      }
    }
    return 0;
  }

  // The end of the run of quiet bytes from p that begin no word, or null when p is none.
  const unsigned char* quiet_run(const unsigned char* p) const {
    const unsigned char* stop = to_ < end_ ? to_ : end_;
    const unsigned char* q = p;
    for (; q < stop; q++) {
      unsigned char k = c_->plain[*q];
      if (q <= begin_) {
        if (!(k & ModeColouring::kQuiet) || !(k & ModeColouring::kDelimiter)) break;
        continue;
      }
      unsigned char before = q[-1];
      if (!(k & (before == '\n' ? ModeColouring::kQuiet : ModeColouring::kQuietMidLine))) break;
      if (!(k & ModeColouring::kDelimiter) && c_->delim[before]) break;
    }
    return q > p ? q : nullptr;
  }

  const unsigned char* outside(const unsigned char* p) {
    if (const unsigned char* q = quiet_run(p)) {
      touch(q);
      set_run(p, (int)(q - p), 0);
      return q;
    }
    touch(p + 1);
    if (*p == '\\' && p + 1 < end_ && c_->delim[p[1]]) {
      set_run(p, 2, 0);
      return p + 2;
    }
    int r = 0;
    int L = c_->starts[*p][0] ? region_start(p, false, r) : 0;
    if (L > 0) {
      set_run(p, L, (m_->region_flags[r] & 1) ? r : 0);
      s_ = r;
      return p + L;
    }
    if (!t_) {
      set(p, 0);
      return p + 1;
    }
    // The word from p is measured only where it is needed: inside a word every byte is seen
    // once, not the rest of the word from each of them.
    bool word_start = !c_->delim[*p] && delim(p - 1);
    int wl = word_start ? word_len(p) : -1;
    if (word_start) {
      if (t_->has_before_rules) before_rule(p, wl);
      int k = t_->find(p, wl);
      if (k >= 0) {
        set_run(p, wl, t_->entry(k).style);
        color_next(p + wl, k);
        return p + wl;
      }
    }
    if (*p == '\\') {
      set_run(p, 2, 0);
      return p + 2;
    }
    bool tried = false;
    const int last = KeywordTable::kHashed + t_->n_patterns;
    int i = KeywordTable::kHashed;
    for (; i < last && t_->slots[i].length > 0; i++) {
      const KeywordEntry& e = t_->slots[i];
      tried = true;
      int M = 0, k = -1;
      if (!e.word) {
        if (p + e.length <= end_) {
          touch(p + e.length - 1);
          k = t_->find(p, e.length);
          if (k >= 0 && t_->entry(k).kind == 1) M = e.length;
        }
      } else {
        if (*e.word == '^' && !line_start(p)) continue;
        if (!c_->pattern_can_begin[i - KeywordTable::kHashed][*p]) continue;
        M = xre_match(e.word, p, limit_);
        k = i;
      }
      if (M <= 0) continue;
      const KeywordEntry& hit = t_->entry(k);
      int n = (int)std::min<int64_t>(clamp_ - p, M);
      set_run(p, n, hit.style);
      if (hit.kind == 1 && hit.next_style < 0) learn_word_before(p, -hit.next_style);
      color_next(p + M, k);
      return p + M;
    }
    if (word_start) {
      for (; i < last && t_->slots[i].length == -1; i++) {
        const KeywordEntry& e = t_->slots[i];
        if (*e.word == '^' && !line_start(p)) continue;
        if (!c_->pattern_can_begin[i - KeywordTable::kHashed][*p]) continue;
        if (xre_match(e.word, p, limit_) == wl) {
          set_run(p, wl, e.style);
          color_next(p + wl, i);
          return p + wl;
        }
      }
    }
    int k = t_->one_char(*p);
    if (k >= 0) {
      set(p, !tried && c_->delim[*p] ? t_->entry(k).style : 0);
      return p + 1;
    }
    if (tried || c_->delim[*p]) {
      set(p, 0);
      return p + 1;
    }
    if (wl < 0) wl = word_len(p);
    set_run(p, wl, 0);
    return p + wl;
  }

  const unsigned char* inside(const unsigned char* p) {
    int r = s_;
    if (soft_break(p)) return p + 1;
    set(p, r);
    if (c_->can_end[r][*p]) {
      int M = xre_match(m_->region_end[r], p, limit_);
      if (M > 0) {
        const unsigned char* next;
        if (m_->region_flags[r] & 2) {
          set_run(p, M, r);
          next = p + M;
        } else {
          set_run(p, M, 0);
          next = (m_->region_flags[r] & 1) ? p + M - 1 : p + M;
        }
        s_ = depth_ > 0 ? stack_[--depth_] : 0;
        return next;
      }
    }
    if (*p == '\\') {
      if (p + 1 < end_) set(p + 1, r);
      return p + 2;
    }
    if ((m_->region_flags[r] & 8) && depth_ < kMaxNesting && c_->starts[*p][0]) {
      int r2 = 0;
      int L = region_start(p, true, r2);
      if (L > 0) {
        stack_[depth_++] = r;
        s_ = r2;
        set_run(p, L, (m_->region_flags[r2] & 1) ? r2 : 0);
        return p + L;
      }
    }
    return p + 1;
  }

  // The next word after W (blanks and tabs skipped) colours W itself.
  void before_rule(const unsigned char* p, int wl) {
    const unsigned char* q = p + wl;
    while (q < end_ && (*q == ' ' || *q == '\t')) q++;
    int nl = word_len(q);
    if (nl == 0) return;
    int k = t_->find(q, nl);
    if (k < 0) return;
    int v = t_->entry(k).next_style;
    if (v < 0) learn(p, wl, -v);
  }

  void learn(const unsigned char* w, int n, int style) {
    if (n <= 0 || style < 0 || style >= NuvMode::kNumStyles) return;
    int k = t_->intern(w, n, style, -1);
    if (k < 0) {
      if (!t_->full_reported) fputs("keyword table overflow...\n", stderr);
      t_->full_reported = true;
      return;
    }
    KeywordEntry& e = t_->entry(k);
    if (e.kind == -1 && e.style != style) {
      e.style = style;
      t_->changes++;
    }
  }

  // The word before p (blanks, tabs and newlines skipped) is learned and coloured.
  void learn_word_before(const unsigned char* p, int style) {
    const unsigned char* q = p;
    while (q > begin_ && (q[-1] == ' ' || q[-1] == '\t' || q[-1] == '\n')) q--;
    const unsigned char* e = q;
    while (q > begin_ && !c_->delim[q[-1]]) q--;
    if (q == e) return;
    // The marks this write reaches back over no longer tell the colours before them.
    if (marks)
      while (!marks->empty() && marks->back().offset > q - begin_) marks->pop_back();
    learn(q, (int)(e - q), style);
    int k = t_->find(q, (int)(e - q));
    if (k >= 0 && t_->entry(k).kind == -1) set_run(q, (int)(e - q), style);
  }

  void color_next(const unsigned char* pos, int slot) {
    int v = t_->entry(slot).next_style;
    if (v == KeywordTable::kNoRule || v < 1) return;
    if (v < 100) {
      const unsigned char* q = pos;
      while (q < end_ && (*q == ' ' || *q == '\t')) q++;
      int n = word_len(q);
      if (n == 0) return;
      int k = t_->find(q, n);
      if (k >= 0 && t_->entry(k).next_style == KeywordTable::kNoRule && t_->entry(k).kind != -1)
        return;
      learn(q, n, v);
      if (!learn_)
        for (int i = 1; i < n; i++) {
          int kp = t_->find(q, i);
          if (kp >= 0 && t_->entry(kp).kind == -1 && t_->entry(kp).style == v) t_->remove(kp);
        }
      return;
    }
    // What this learns hangs on the line's last ';', which the marks follow apart.
    semicolon_rule = true;
    const unsigned char* semi = last_semicolon(pos);
    if (!semi) return;
    const unsigned char* e = semi;
    while (e > pos && (e[-1] == ' ' || e[-1] == '\t')) e--;
    if (e > pos && e[-1] == ']') {
      const unsigned char* br = (const unsigned char*)memchr(pos, '[', (size_t)(e - pos));
      if (!br) return;
      e = br;
      while (e > pos && (e[-1] == ' ' || e[-1] == '\t')) e--;
    }
    const unsigned char* b = e;
    while (b > pos && !c_->delim[b[-1]]) b--;
    if (b < e) learn(b, (int)(e - b), v - 100);
  }
};

// The modes scan with their own state; one at a time, as everything runs on one thread.
int scan(NuvMode* mode, const unsigned char* begin, const unsigned char* end, unsigned char* attrs,
         int64_t from, int64_t to, int state, bool learn, int64_t* first_change) {
  ModeColouring* c = colouring_of(mode);
  if (!c || from >= to) return state;
  Scan local(mode, c, begin, end, attrs);
  int r = local.run(begin + from, begin + to, state, learn);
  if (first_change && local.first_change >= 0 &&
      (*first_change < 0 || local.first_change < *first_change))
    *first_change = local.first_change;
  return r;
}

}  // namespace

int colorise(NuvMode* mode, const unsigned char* begin, const unsigned char* end,
             unsigned char* attrs, int64_t from, int64_t to, int state, bool learn,
             int64_t* first_change) {
  if (state < 0 || state >= NuvMode::kNumStyles) state = 0;
  return scan(mode, begin, end, attrs, from, to, state, learn, first_change);
}

void colorise_included(NuvMode* mode, const unsigned char* begin, const unsigned char* end) {
  scan(mode, begin, end, nullptr, 0, end - begin, 0, true, nullptr);
}

void forget_last() {
  last_buffer = nullptr;
  last_mode = nullptr;
}
const void* last_buffer_ref() { return last_buffer; }
const NuvMode* last_mode_ref() { return last_mode; }
void remember_last(const void* buffer, const NuvMode* mode) {
  last_buffer = buffer;
  last_mode = mode;
}

namespace {

// Reads at most max bytes of a regular file; false when it is not one or does not open.
bool read_regular(const char* path, std::string& out, int64_t max, int64_t* size = nullptr) {
  struct stat st;
  int fd = open_regular(path, nullptr, &st);
  if (fd < 0) return false;
  if (size) *size = st.st_size;
  out.clear();
  char buf[4096];
  while ((int64_t)out.size() < max) {
    size_t want = (size_t)(max - (int64_t)out.size());
    ssize_t n = read(fd, buf, want < sizeof buf ? want : sizeof buf);
    if (n <= 0) break;
    out.append(buf, (size_t)n);
  }
  close(fd);
  return true;
}

void collect(NuvMode* mode, const unsigned char* begin, const unsigned char* end,
             const char* base_dir, char names[][256], int& count,
             void (*not_found)(void*, const char*), void* ctx) {
  const char* directive = mode->include_directive;
  const unsigned char* p = begin;
  for (int line = 0; line < kIncludeLines && p < end && count < kMaxIncluded; line++) {
    const unsigned char* eol = (const unsigned char*)memchr(p, '\n', (size_t)(end - p));
    if (!eol) eol = end;
    const unsigned char* group = nullptr;
    int n = xre_match(directive, p, eol + (eol < end ? 1 : 0), &group);
    if (n > 0 && group && n < 256) {
      char name[256];
      memcpy(name, group, (size_t)n);
      name[n] = 0;
      char full[256];
      int fl = name[0] == '/' ? snprintf(full, sizeof full, "%s", name)
                              : snprintf(full, sizeof full, "%s/%s", base_dir ? base_dir : ".", name);
      bool listed = false;
      for (int i = 0; i < count; i++) listed |= strcmp(names[i], full) == 0;
      if (fl > 0 && fl < (int)sizeof full && !listed && !memchr(name, 0, (size_t)n)) {
        std::string text;
        if (read_regular(full, text, kIncludeScanBytes)) {
          snprintf(names[count++], 256, "%s", full);
          std::string dir(full);
          size_t slash = dir.rfind('/');
          dir = slash == std::string::npos ? "." : dir.substr(0, slash ? slash : 1);
          collect(mode, (const unsigned char*)text.data(),
                  (const unsigned char*)text.data() + text.size(), dir.c_str(), names, count,
                  not_found, ctx);
        } else if (not_found) {
          not_found(ctx, name);
        }
      }
    }
    p = eol + 1;
  }
}

void not_found(void* ctx, const char* name) {
  static_cast<BufferView*>(ctx)->message("included file '%s' not found.", name);
}

}  // namespace

int process_include(NuvMode* mode, const unsigned char* begin, const unsigned char* end,
                    const char* base_dir, char names[][256], int& count,
                    void (*missing)(void*, const char*), void* ctx) {
  if (!mode || !mode->include_directive || !*mode->include_directive) return count;
  collect(mode, begin, end, base_dir, names, count, missing, ctx);
  return count;
}

void learn_included(NuvMode* mode, BufferView* w, const unsigned char* start, const unsigned char* end) {
  static char names[colouring::kMaxIncluded][256];
  int count = 0;
  std::string dir = ".";
  if (w->file_name && *w->file_name) {
    dir = w->file_name;
    size_t slash = dir.rfind('/');
    dir = slash == std::string::npos ? "." : dir.substr(0, slash ? slash : 1);
  }
  colouring::process_include(mode, start, end, dir.c_str(), names, count, not_found, w);
  for (int i = 0; i < count; i++) {
    std::string text("\n");
    std::string body;
    int64_t size = 0;
    if (!read_regular(names[i], body, kIncludeLearnBytes + 1, &size) || size > kIncludeLearnBytes) continue;
    text += body;
    colouring::colorise_included(mode, (const unsigned char*)text.data(),
                                 (const unsigned char*)text.data() + text.size());
  }
}

}  // namespace colouring

namespace {

// Attributes changed from `from` on (not only there): the columns measured past it no longer
// hold; those before it, on the line it is in, do.
void forget_columns(TextBuffer* b, int64_t from) {
  for (BufferView* v : b->views) {
    if (v->columns.from() >= 0 && from >= v->columns.from()) v->columns.changed(from, 0, 0);
    else v->columns.forget();
  }
}

void forget_columns(BufferView* w, int64_t from = 0) {
  if (w && w->buffer) forget_columns(w->buffer, from);
}

// Colours changed beyond the edited line: the other views may show them (the editing one is
// drawn again anyway).
void refresh_others(BufferView* w) {
  if (!w || !w->buffer) return;
  for (BufferView* v : w->buffer->views)
    if (v != w) v->refresh();
}

}  // namespace

namespace colouring {

void (*work_hook)() = nullptr;

namespace {

std::vector<TextBuffer*> waiting;           // buffers with colours still to make

// A long hard line coloured a slice at a time: the scan's state where it stopped, so that the
// next slice goes on as the one scan would have (the colours are those of one scan). Its
// marks are the buffer's, made as it goes; they are kept for edits once the line is done.
struct LinePause {
  const TextBuffer* b = nullptr;
  const NuvMode* mode = nullptr;
  int64_t line = 0;                         // the hard line's start
  int line_state = 0;                       // the state it starts in
  int64_t at = 0;                           // the next token starts here: colour_pending
  int64_t stop = -1;                        // past its newline (or the piece's end); -1 unknown
  int state = 0;
  std::vector<int> nesting;
  int64_t reach = -1, next_mark = 0;
  bool semicolon_rule = false;
  int pass = 0;                             // 1: again, with the names the first pass taught
  uint64_t table = 0;                       // the keyword table's change count at the pass's start
};
std::vector<LinePause> pauses;
bool in_slice = false;                      // the colouring is a slice's, of so many bytes

LinePause* pause_of(const TextBuffer* b) {
  for (LinePause& z : pauses)
    if (z.b == b) return &z;
  return nullptr;
}

void drop_pause(const TextBuffer* b) {
  pauses.erase(std::remove_if(pauses.begin(), pauses.end(),
                              [b](const LinePause& z) { return z.b == b; }),
               pauses.end());
}

void begin_pass(LinePause& z, int pass) {
  const ModeColouring* c = z.mode ? z.mode->colouring : nullptr;
  z.at = z.next_mark = z.line;
  z.state = z.line_state;
  z.nesting.clear();
  z.reach = -1;
  z.semicolon_rule = false;
  z.pass = pass;
  z.table = c && c->keywords ? c->keywords->changes : 0;
}

void wait_from(TextBuffer* b, int64_t offset) {
  if (b->colour_pending >= 0 && b->colour_pending <= offset) return;
  // What waits starts before a line's pause: the line may start in another state now.
  drop_pause(b);
  bool was = b->colour_pending >= 0;
  b->colour_pending = offset;
  if (!was) {
    waiting.push_back(b);
    if (work_hook) work_hook();
  }
}

void done(TextBuffer* b) {
  drop_pause(b);
  b->colour_pending = -1;
  b->shown_uncoloured = -1;
  waiting.erase(std::remove(waiting.begin(), waiting.end(), b), waiting.end());
}

bool hard_newline(const TextBuffer* b, const unsigned char* p) {
  return *p == '\n' && b->attr_start[p - b->buf_start] != kSoftBreakAttr;
}

}  // namespace

namespace {

// Marks before an edit stay while their tokens did not look at the edited bytes; those after
// it move with the text.
void edit_marks(ColourMarks& m, int64_t offset, int64_t removed, int64_t inserted) {
  if (m.line < 0) return;
  int64_t d = inserted - removed;
  m.length += d;
  if (offset + removed < m.line || (removed == 0 && offset < m.line)) {
    m.line += d;
    m.line_end += d;
    for (ColourMark& k : m.at) k.offset += d, k.reach += d;
    if (m.edit_from >= 0) m.edit_from += d, m.edit_to += d;
    if (m.last_semicolon >= 0) m.last_semicolon += d;
    return;
  }
  // The reaches grow along the line: the marks kept before the edit are a prefix, those after
  // it a suffix, and a key at the line's end costs little however long the line.
  auto before = std::partition_point(m.at.begin(), m.at.end(),
                                     [&](const ColourMark& k) { return k.reach < offset; });
  auto after = std::partition_point(before, m.at.end(), [&](const ColourMark& k) {
    return k.offset < offset + removed;
  });
  auto moved = m.at.erase(before, after);
  for (auto k = moved; k != m.at.end(); ++k) k->offset += d, k->reach += d;
  if (offset > m.line_end) return;          // past the line: it keeps its colours
  // The newline before or after the line taken, or a second edit before the line is coloured
  // again: start afresh.
  if (offset < m.line || offset + removed > m.line_end || m.edit_from >= 0) {
    m.line = -1;
    m.at.clear();
    return;
  }
  m.line_end += d;
  m.edit_from = offset;
  m.edit_to = offset + inserted;
}

}  // namespace

namespace {

// An edit while a long line waits half coloured: true when the pause holds on (colour_pending
// is then its point). An edit past what the scan looked at leaves it as it is, but for the
// tokens that learn by the line's last ';'; over it, the scan goes back to the last mark whose
// tokens did not look at the edit, or to the line's start.
bool edit_pause(TextBuffer* b, int64_t offset) {
  LinePause* z = pause_of(b);
  if (!z) return false;
  if (offset < z->line) {
    drop_pause(b);
    return false;
  }
  // At the stop itself an edit may lengthen a line that no newline ends: the stop is found again.
  if (z->stop >= 0 && offset > z->stop) return true;
  z->stop = -1;
  if (offset > z->reach && !z->semicolon_rule) return true;
  std::vector<ColourMark>& made = b->colour_marks.at;
  const bool semis = z->semicolon_rule;
  auto keep = std::partition_point(made.begin(), made.end(), [&](const ColourMark& k) {
    return k.reach < offset && !(semis && k.semicolon_rule);
  });
  if (keep == made.begin()) {
    made.clear();
    begin_pass(*z, 0);
  } else {
    const ColourMark k = *(keep - 1);
    made.erase(keep - 1, made.end());       // made again by the scan
    z->at = z->next_mark = k.offset;
    z->state = k.state;
    z->nesting.clear();
    z->reach = k.reach;
    z->semicolon_rule = k.semicolon_rule;
  }
  b->colour_pending = z->at;
  return true;
}

}  // namespace

void text_edited(TextBuffer* b, int64_t offset, int64_t removed, int64_t inserted) {
  if (b) edit_marks(b->colour_marks, offset, removed, inserted);
  if (!b || b->colour_pending < 0 || edit_pause(b, offset)) return;
  int64_t& p = b->colour_pending;
  if (offset + removed <= p) p += inserted - removed;
  else if (offset < p) p = offset;
}

namespace {

void colour_long_line(NuvMode* mode, TextBuffer* b, unsigned char* start, unsigned char* end,
                      unsigned char* attrs, int64_t ls, int64_t nl, int64_t to, int state,
                      bool learn, int64_t* first);
void finish_marks(TextBuffer* b, NuvMode* mode, const unsigned char* start,
                  const unsigned char* end, int64_t ls, int64_t nl, int64_t last_semicolon,
                  bool table_kept);

// A tail shorter than this is coloured with the part before it rather than left for a slice.
constexpr int64_t kShortestTail = 64 << 10;

// The long hard line of b from ls (starting in `state`), [ls, stop), coloured from where it
// paused or from its start, as far as the first token at or past upto (-1: to its end), the
// colours those of one scan of it: a scan that taught the keyword table names is made again
// with them, as colour_long_line would, a second pass counted in the bytes upto allows. Its
// marks are made as it goes. Returns where it stopped: stop once it is done.
int64_t colour_line_part(NuvMode* mode, TextBuffer* b, unsigned char* start, unsigned char* end,
                         unsigned char* attrs, int64_t ls, int64_t stop, int state, int64_t upto,
                         int64_t* first) {
  ModeColouring* c = colouring_of(mode);
  const KeywordTable* t = c->keywords;
  ColourMarks& m = b->colour_marks;
  LinePause* z = pause_of(b);
  if (!z || z->line != ls || z->mode != mode || z->line_state != state) {
    drop_pause(b);
    m.line = -1;
    m.at.clear();
    pauses.emplace_back();
    z = &pauses.back();
    z->b = b;
    z->mode = mode;
    z->line = ls;
    z->line_state = state;
    begin_pass(*z, 0);
  }
  z->stop = stop;
  int64_t target = upto < 0 ? stop : std::max(upto, z->at);
  const int64_t budget = target - z->at;   // of a slice
  int64_t spent = 0;
  for (;;) {
    int64_t to = target + kShortestTail < stop ? std::max(target, z->at) : stop;
    Scan scan(mode, c, start, end, attrs);
    scan.marks = &m.at;
    scan.mark_every = kMarkEvery;
    scan.next_mark = z->next_mark;
    scan.reach = z->reach;
    scan.semicolon_rule = z->semicolon_rule;
    scan.write_end = start + stop;
    scan.nesting = &z->nesting;
    z->state = scan.run(start + z->at, start + to, z->state, true);
    if (scan.first_change >= 0 && (*first < 0 || scan.first_change < *first))
      *first = scan.first_change;
    const int64_t from = z->at;
    z->at = scan.paused - start;
    z->reach = scan.reach;
    z->next_mark = scan.next_mark;
    z->semicolon_rule = scan.semicolon_rule;
    if (z->at < stop) return z->at;
    const bool kept = (t ? t->changes : 0) == z->table;
    spent += stop - from;
    if (!kept && z->pass == 0) {
      m.at.clear();
      begin_pass(*z, 1);
      // A slice goes on with what is left of its bytes; a view's text is coloured through.
      if (in_slice) {
        if (spent >= budget) return z->at;
        target = ls + (budget - spent);
      }
      continue;
    }
    const int64_t nl = start[stop - 1] == '\n' ? stop - 1 : stop;
    const unsigned char* semi = (const unsigned char*)memrchr(start + ls, ';', (size_t)(stop - ls));
    finish_marks(b, mode, start, end, ls, nl, semi ? semi - start : -1, kept);
    drop_pause(b);
    return stop;
  }
}

// Colours the whole hard lines [from, to) of b, read from start (offsets are the text's) up to
// end, as colorise does; a line long enough to keep states keeps them as it is coloured, so
// that the first key typed in it finds them, and may pause at upto (see colour_line_part).
// Returns where the colours stop: to, or where a line paused.
int64_t colour_lines(NuvMode* mode, TextBuffer* b, unsigned char* start, unsigned char* end,
                     unsigned char* attrs, int64_t from, int64_t to, int state, int64_t* first,
                     int64_t upto = -1) {
  int64_t p = b->soft_wrap || b->mode != mode || to - from < marked_line ? to : from;
  while (p < to) {
    // The lines that begin before a window's last newline are short: a window at a time.
    int64_t window = std::min(marked_line, to - p);
    const unsigned char* q = (const unsigned char*)memrchr(start + p, '\n', (size_t)window);
    if (q) {
      p = q + 1 - start;
      continue;
    }
    if (window < marked_line) break;
    q = (const unsigned char*)memchr(start + p + window, '\n', (size_t)(to - p - window));
    int64_t nl = q ? q - start : to;
    state = colorise(mode, start, end, attrs, from, p, state, true, first);
    int64_t stop = q ? nl + 1 : to;
    int64_t reached = colour_line_part(mode, b, start, end, attrs, p, stop, state, upto, first);
    if (reached < stop) return reached;
    if (!q) return to;
    state = attrs[nl] & 0x1f;
    from = p = stop;
  }
  colorise(mode, start, end, attrs, from, to, state, true, first);
  return to;
}

}  // namespace

namespace {

// The first hard newline of b at or after p, or end.
unsigned char* hard_line_end(const TextBuffer* b, unsigned char* p, unsigned char* end) {
  for (;; p++) {
    p = (unsigned char*)memchr(p, '\n', (size_t)(end - p));
    if (!p) return end;
    if (hard_newline(b, p)) return p;
  }
}

// The lines of one piece of b, read from start (offsets are the text's) up to end, coloured
// from colour_pending through the line holding upto, or as far as upto in a long line, where
// they pause; colour_pending follows.
void colour_piece(TextBuffer* b, unsigned char* start, unsigned char* attrs, unsigned char* end,
                  int64_t upto, int64_t* first) {
  int64_t n = end - start;
  upto = std::min(std::max(upto, (int64_t)0), n);
  unsigned char* ls = start + std::min(b->colour_pending, n);
  int state;
  if (LinePause* z = pause_of(b); z && z->at == b->colour_pending && z->line < n) {
    // A line waiting half coloured goes on where it paused.
    if (z->stop < 0) z->stop = hard_line_end(b, start + z->at, end) + 1 - start;
    const int64_t stop = std::min(z->stop, n);
    const int64_t reached = colour_line_part(b->mode, b, start, end, attrs, z->line, stop,
                                             z->line_state, upto, first);
    b->colour_pending = reached;
    if (reached < stop || upto < stop) return;
    ls = start + stop;
    state = attrs[stop - 1] & 0x1f;
  } else {
    while (ls > start && !hard_newline(b, ls - 1)) ls--;
    state = ls > start ? attrs[ls - 1 - start] & 0x1f : 0;
  }
  unsigned char* stop = hard_line_end(b, start + upto, end);
  if (stop < end) stop++;
  if (stop <= ls) return;
  b->colour_pending =
      colour_lines(b->mode, b, start, end, attrs, ls - start, stop - start, state, first, upto);
}

}  // namespace

bool colour_upto(TextBuffer* b, int64_t upto) {
  if (!b || b->colour_pending < 0 || upto < b->colour_pending) return false;
  if (!b->mode || stop_filtering) {
    done(b);
    return false;
  }
  int64_t first = -1;
  // Piece by piece, so that a slice never moves the text under the user's typing. No line
  // spans two pieces; the copies of the attributes before a piece's end follow them, so that a
  // scan looking back from the next piece sees a line start.
  const TextPieces pieces = b->pieces();
  for (const TextPiece& p : pieces) {
    const bool last = &p == pieces.end() - 1;
    if (b->colour_pending < p.from || upto < p.from || (!last && b->colour_pending >= p.to))
      continue;
    colour_piece(b, p.base, p.attr_base, p.base + p.to, last ? upto : std::min(upto, p.to),
                 &first);
    if (!last) b->attributes_written();
  }
  if (b->colour_pending >= pieces.end()[-1].to) done(b);
  if (first >= 0)
    forget_columns(b, first);
  return true;
}

void colour_shown(TextBuffer* b, int64_t from, int64_t upto, int64_t at) {
  if (!b || b->colour_pending < 0 || upto < b->colour_pending) return;
  int64_t beyond = kShowUncolouredBeyond;
  if (upto - from > kLongView) {
    // A long line in view shows what is around the cursor, or its start: the colours go that
    // far, and the views are drawn again once the slices have coloured all they hold.
    int64_t near = std::max(from, at);
    if (b->shown_uncoloured < 0 || upto < b->shown_uncoloured) b->shown_uncoloured = upto;
    from = std::max(from, at - kLineShown);
    upto = std::min(upto, near + kLineShown);
    beyond = kLineShownBeyond;
    if (upto < b->colour_pending) return;
  }
  if (from - b->colour_pending > beyond) {
    if (b->shown_uncoloured < 0 || from < b->shown_uncoloured) b->shown_uncoloured = from;
    return;
  }
  colour_upto(b, upto);
}

bool colour_slice(int64_t bytes) {
  if (waiting.empty()) return false;
  TextBuffer* b = waiting.front();
  int64_t from = b->colour_pending;
  // What is shown was coloured before it was drawn (a slice never changes it), but for a page
  // shown ahead of its colours: once they pass it, its views are drawn again.
  int64_t shown = b->shown_uncoloured;
  in_slice = true;
  colour_upto(b, from + bytes);
  in_slice = false;
  if (shown >= 0 && (b->colour_pending < 0 || b->colour_pending > shown)) {
    b->shown_uncoloured = -1;
    for (BufferView* v : b->views) v->refresh();
  }
  return !waiting.empty();
}

bool work_waits() { return !waiting.empty(); }

void buffer_gone(TextBuffer* b) {
  drop_pause(b);
  waiting.erase(std::remove(waiting.begin(), waiting.end(), b), waiting.end());
}

}  // namespace colouring

namespace colouring {
namespace {

// The hard line [ls, to) of b, edited, coloured again from the last mark before the edit whose
// tokens did not look at it, and only until the colours meet those made before (the same state
// at a mark past the edit, with the keyword table unchanged). The result is that of colouring
// the line from its start: marks are used only while the table is as a scan of the whole line
// with it left it, and a scan that changes the table makes the next one start at the line.
void colour_long_line(NuvMode* mode, TextBuffer* b, unsigned char* start, unsigned char* end,
                      unsigned char* attrs, int64_t ls, int64_t nl, int64_t to, int state,
                      bool learn, int64_t* first) {
  ModeColouring* c = colouring_of(mode);
  KeywordTable* t = c->keywords;
  ColourMarks& m = b->colour_marks;
  uint64_t changes = t ? t->changes : 0;
  bool usable = m.line == ls && m.length == end - start && m.table == changes && m.mode == mode &&
                m.edit_from >= ls && m.edit_from <= to;
  // The marks before the edit stay where they are; those past it wait in `past` to be met.
  static std::vector<ColourMark> past;
  past.clear();
  std::vector<ColourMark>& made = m.at;
  int64_t from = ls, reach = -1;
  const ColourMark *old_begin = nullptr, *old_end = nullptr;
  // The tokens that learn the word before the line's last ';' learn what they learnt while
  // that ';' is before the edit and no other follows it.
  const unsigned char* after_edit =
      usable ? (const unsigned char*)memchr(start + m.edit_from, ';', (size_t)(to - m.edit_from)) : nullptr;
  bool same_semicolon = usable && m.last_semicolon < m.edit_from && !after_edit;
  if (usable) {
    // Offsets and reaches grow along the line.
    auto usable_end = std::partition_point(m.at.begin(), m.at.end(), [&](const ColourMark& k) {
      return k.offset <= m.edit_from && k.reach < m.edit_from;
    });
    if (!same_semicolon)
      usable_end = std::find_if(m.at.begin(), usable_end,
                                [](const ColourMark& k) { return k.semicolon_rule; });
    size_t i = (size_t)(usable_end - m.at.begin());
    // A token after a mark may look one byte back: only marks past that byte can be met.
    size_t j = (size_t)(std::partition_point(usable_end, m.at.end(), [&](const ColourMark& k) {
                          return k.offset <= m.edit_to;
                        }) - m.at.begin());
    past.assign(m.at.begin() + (long)j, m.at.end());
    old_begin = past.data();
    old_end = past.data() + past.size();
    if (i > 0) {
      from = made[i - 1].offset;
      state = made[i - 1].state;
      reach = made[i - 1].reach;
      made.resize(i - 1);   // the last is made again by the scan
    } else {
      made.clear();
    }
  } else {
    made.clear();
  }
  Scan scan(mode, c, start, end, attrs);
  scan.marks = &made;
  scan.mark_every = kMarkEvery;
  scan.next_mark = from;
  scan.reach = reach;
  scan.old_begin = old_begin;
  scan.old_end = old_end;
  scan.run(start + from, start + to, state, learn);
  // The tokens before the meeting may have looked farther than those of the scan before: the
  // reaches kept go on growing along the line, which edit_marks counts on.
  if (scan.stopped_at >= 0)
    for (const ColourMark* k = scan.old_begin; k < old_end; k++)
      made.push_back({k->offset, std::max(k->reach, scan.reach), k->state, k->semicolon_rule});
  if (past.capacity() > (1 << 16)) std::vector<ColourMark>().swap(past);
  if (scan.first_change >= 0 && (*first < 0 || scan.first_change < *first)) *first = scan.first_change;
  int64_t last_semicolon = -1;
  if (after_edit) {
    last_semicolon = (const unsigned char*)memrchr(after_edit, ';', (size_t)(start + to - after_edit)) - start;
  } else if (usable && m.last_semicolon < m.edit_from) {
    last_semicolon = m.last_semicolon;
  } else {
    const unsigned char* q = (const unsigned char*)memrchr(start + ls, ';', (size_t)(to - ls));
    if (q) last_semicolon = q - start;
  }
  finish_marks(b, mode, start, end, ls, nl, last_semicolon, (t ? t->changes : 0) == changes);
}

// The marks made along the hard line [ls, nl] hold from now on, for the keyword table as it is
// when table_kept (else they serve no edit).
void finish_marks(TextBuffer* b, NuvMode* mode, const unsigned char* start,
                  const unsigned char* end, int64_t ls, int64_t nl, int64_t last_semicolon,
                  bool table_kept) {
  const KeywordTable* t = colouring_of(mode)->keywords;
  ColourMarks& m = b->colour_marks;
  m.line = ls;
  m.line_end = nl;
  m.length = end - start;
  m.mode = mode;
  m.table = table_kept ? (t ? t->changes : 0) : ~(uint64_t)0;
  m.edit_from = m.edit_to = -1;
  m.last_semicolon = last_semicolon;
}

void drop_marks(TextBuffer* b) {
  if (b->colour_marks.line < 0) return;
  b->colour_marks.line = -1;
  b->colour_marks.at.clear();
}

// The hard line holding point, when it is the long line whose states are kept and the one edit
// since put no newline in it: its newline (or the end), with ls set to its start; else null.
unsigned char* known_line(TextBuffer* b, NuvMode* mode, unsigned char* start, unsigned char* end,
                          unsigned char* point, unsigned char*& ls) {
  if (!b || b->mode != mode || b->soft_wrap) return nullptr;
  const ColourMarks& m = b->colour_marks;
  int64_t at = point - start;
  if (m.line < 0 || m.mode != mode || m.length != end - start || m.edit_from < m.line ||
      at < m.line || at > m.line_end || m.line_end > end - start)
    return nullptr;
  if (memchr(start + m.edit_from, '\n', (size_t)(m.edit_to - m.edit_from))) return nullptr;
  ls = start + m.line;
  return start + m.line_end;
}

}  // namespace
}  // namespace colouring

void filter_buffer(NuvMode* mode, BufferView* w, unsigned char*& start, unsigned char*& attr_start,
                   unsigned char*& end) {
  if (colouring::stop_filtering || !mode || !start || end < start) return;
  ModeColouring* c = colouring_of(mode);
  int64_t n = end - start;
  TextBuffer* b = w ? w->buffer : nullptr;
  if (b) colouring::done(b);
  if (b) colouring::drop_marks(b);
  if (!c->has_regions) {
    // A mode without regions colours nothing: every style code goes.
    bool changed = false;
    for (int64_t i = 0; i < n; i++) {
      unsigned char a = attr_start[i];
      if ((a & 0x1f) == 0 || (start[i] == '\n' && a == kSoftBreakAttr)) continue;
      attr_start[i] = a & 0xe0;
      changed = true;
    }
    if (changed) forget_columns(w);
    return;
  }
  const void* buffer = b ? (const void*)b : (const void*)start;
  if (buffer != colouring::last_buffer_ref() || mode != colouring::last_mode_ref()) {
    if (c->keywords) c->keywords->forget_learned();
    if (w && mode->include_directive && *mode->include_directive)
      colouring::learn_included(mode, w, start, end);
  }
  colouring::remember_last(buffer, mode);
  if (b && b->mode == mode && n > colouring::kWholeLimit) {
    // The lines shown (and as many again) now, the rest in slices; of a long line, its start.
    int lines = w->top_line + 2 * (w->n_visible > 0 ? w->n_visible : 1) + 1;
    const unsigned char* most = start + std::min(n, colouring::opened_at_once);
    const unsigned char* q = start;
    for (int i = 0; i < lines && q < most; i++) {
      q = (const unsigned char*)memchr(q, '\n', (size_t)(most - q));
      q = q ? q + 1 : most;
    }
    colouring::wait_from(b, 0);
    colouring::colour_upto(b, q - start);
    return;
  }
  int64_t first = -1;
  if (b && b->buf_start == start && b->attr_start == attr_start && b->buf_end == end)
    colouring::colour_lines(mode, b, start, end, attr_start, 0, n, 0, &first);
  else
    colouring::colorise(mode, start, end, attr_start, 0, n, 0, true, &first);
  if (first >= 0) {
    forget_columns(w);
    refresh_others(w);
  }
}

void filter_curline(NuvMode* mode, BufferView* w, unsigned char*& point, unsigned char*& attr_point,
                    unsigned char*& end, unsigned char*& start) {
  if (colouring::stop_filtering || !mode || !start || point < start || point > end) return;
  ModeColouring* c = colouring_of(mode);
  if (!c->has_regions) return;
  unsigned char* attrs = attr_point - (point - start);
  TextBuffer* b = w ? w->buffer : nullptr;
  int64_t pending = b && b->mode == mode ? b->colour_pending : -1;
  // Back to the start of the hard line holding point.
  unsigned char* ls = point;
  unsigned char* known_nl = colouring::known_line(b, mode, start, end, point, ls);
  while (!known_nl) {
    ls = ls > start ? (unsigned char*)memrchr(start, '\n', (size_t)(ls - start)) : nullptr;
    if (!ls) {
      ls = start;
      break;
    }
    if (attrs[ls - start] != kSoftBreakAttr) {
      ls++;
      break;
    }
  }
  // A line among those still waiting is coloured with them, before it is shown; so is the
  // rest of a long line that waits half coloured (an edit before its pause moved the pause).
  if (pending >= 0 && ls - start >= pending) return;
  if (pending >= 0 && point - start >= pending && colouring::pause_of(b)) return;
  int64_t first = -1;
  bool learn = false, spread = false;
  // The lines after follow while their closing state changes, as far as a screen reaches; the
  // rest waits.
  int budget = w && w->n_visible > 0 ? w->n_visible : 1;
  for (int line = 0;; line++) {
    if (pending >= 0 && ls - start >= pending) break;
    if (line > budget && b && b->mode == mode) {
      colouring::wait_from(b, ls - start);
      break;
    }
    int state = ls > start ? attrs[ls - 1 - start] & 0x1f : 0;
    unsigned char* nl = ls;
    if (line == 0 && known_nl) nl = known_nl;
    else for (;;) {
      nl = (unsigned char*)memchr(nl, '\n', (size_t)(end - nl));
      if (!nl) nl = end;
      if (nl >= end || attrs[nl - start] != kSoftBreakAttr) break;
      nl++;
    }
    int64_t stop = nl < end ? nl + 1 - start : end - start;
    int old = nl < end ? attrs[nl - start] & 0x1f : 0;
    if (line == 0 && b && b->mode == mode && !b->soft_wrap && nl - ls >= colouring::marked_line) {
      colouring::colour_long_line(mode, b, start, end, attrs, ls - start, nl - start, stop, state,
                                  learn, &first);
    } else {
      // States kept along another line, or made before a soft wrap, no longer hold.
      if (line == 0 && b) colouring::drop_marks(b);
      colouring::colorise(mode, start, end, attrs, ls - start, stop, state, learn, &first);
    }
    if (nl >= end || (attrs[nl - start] & 0x1f) == old) break;
    ls = nl + 1;
    learn = true;
    spread = true;
  }
  if (first >= 0 && first < point - start) forget_columns(w, first);
  if (spread) refresh_others(w);
}
