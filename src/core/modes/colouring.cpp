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

  int run(const unsigned char* from, const unsigned char* to, int state, bool learn) {
    learn_ = learn;
    to_ = to;
    s_ = state;
    depth_ = 0;
    const unsigned char* p = from;
    if (!marks) {
      while (p < to) p = s_ ? inside(p) : outside(p);
      return s_;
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
    return s_;
  }

private:
  NuvMode* m_;
  ModeColouring* c_;
  KeywordTable* t_;
  const unsigned char *begin_, *end_, *limit_;
  unsigned char* attrs_;
  const unsigned char* to_ = nullptr;
  bool learn_ = true;
  int s_ = 0;
  int stack_[kMaxNesting];
  int depth_ = 0;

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
    if (!attrs_ || p >= to_ || p >= end_) return;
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
    const unsigned char* stop = to_ < end_ ? to_ : end_;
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
      int n = (int)(to_ - p) < M ? (int)(to_ - p) : M;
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
    const unsigned char* eol = pos;
    while (eol < end_ && *eol != '\n') eol++;
    // What this learns hangs on the line's last ';', which the marks follow apart.
    semicolon_rule = true;
    const unsigned char* semi = nullptr;
    for (const unsigned char* q = eol; q > pos; q--)
      if (q[-1] == ';') {
        semi = q - 1;
        break;
      }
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

void wait_from(TextBuffer* b, int64_t offset) {
  if (b->colour_pending >= 0 && b->colour_pending <= offset) return;
  bool was = b->colour_pending >= 0;
  b->colour_pending = offset;
  if (!was) {
    waiting.push_back(b);
    if (work_hook) work_hook();
  }
}

void done(TextBuffer* b) {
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

void text_edited(TextBuffer* b, int64_t offset, int64_t removed, int64_t inserted) {
  if (b) edit_marks(b->colour_marks, offset, removed, inserted);
  if (!b || b->colour_pending < 0) return;
  int64_t& p = b->colour_pending;
  if (offset + removed <= p) p += inserted - removed;
  else if (offset < p) p = offset;
}

namespace {

void colour_long_line(NuvMode* mode, TextBuffer* b, unsigned char* start, unsigned char* end,
                      unsigned char* attrs, int64_t ls, int64_t nl, int64_t to, int state,
                      bool learn, int64_t* first);

// Colours the whole hard lines [from, to) of b, read from start (offsets are the text's) up to
// end, as colorise does; a line long enough to keep states keeps them as it is coloured, so
// that the first key typed in it finds them. A scan that taught the keyword table names is
// made again (as that key would), for the line's colours and states to be those of the table
// it leaves.
void colour_lines(NuvMode* mode, TextBuffer* b, unsigned char* start, unsigned char* end,
                  unsigned char* attrs, int64_t from, int64_t to, int state, int64_t* first) {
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
    for (int pass = 0; pass < 2; pass++) {
      colour_long_line(mode, b, start, end, attrs, p, nl, stop, state, true, first);
      if (b->colour_marks.table != ~(uint64_t)0) break;
    }
    if (!q) return;
    state = attrs[nl] & 0x1f;
    from = p = stop;
  }
  colorise(mode, start, end, attrs, from, to, state, true, first);
}

}  // namespace

namespace {

// The lines of one piece of b, read from start (offsets are the text's) up to end, coloured
// from the one holding colour_pending to the one holding upto; colour_pending follows.
void colour_piece(TextBuffer* b, unsigned char* start, unsigned char* attrs, unsigned char* end,
                  int64_t upto, int64_t* first) {
  int64_t n = end - start;
  unsigned char* ls = start + std::min(b->colour_pending, n);
  while (ls > start && !hard_newline(b, ls - 1)) ls--;
  unsigned char* stop = start + std::min(std::max(upto, (int64_t)0), n);
  while (stop < end && !hard_newline(b, stop)) stop++;
  if (stop < end) stop++;
  int state = ls > start ? attrs[ls - 1 - start] & 0x1f : 0;
  colour_lines(b->mode, b, start, end, attrs, ls - start, stop - start, state, first);
  b->colour_pending = stop - start;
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

void colour_shown(TextBuffer* b, int64_t from, int64_t upto) {
  if (!b || b->colour_pending < 0 || upto < b->colour_pending) return;
  if (from - b->colour_pending > kShowUncolouredBeyond) {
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
  colour_upto(b, from + bytes);
  if (shown >= 0 && (b->colour_pending < 0 || b->colour_pending > shown)) {
    b->shown_uncoloured = -1;
    for (BufferView* v : b->views) v->refresh();
  }
  return !waiting.empty();
}

bool work_waits() { return !waiting.empty(); }

void buffer_gone(TextBuffer* b) {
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
  uint64_t after = t ? t->changes : 0;
  m.line = ls;
  m.line_end = nl;
  m.length = end - start;
  m.mode = mode;
  m.table = after == changes ? changes : ~(uint64_t)0;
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
    // The lines shown (and as many again) now, the rest in slices.
    int lines = w->top_line + 2 * (w->n_visible > 0 ? w->n_visible : 1) + 1;
    const unsigned char* q = start;
    for (int i = 0; i < lines && q < end; i++) {
      q = (const unsigned char*)memchr(q, '\n', (size_t)(end - q));
      q = q ? q + 1 : end;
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
  // A line among those still waiting is coloured with them, before it is shown.
  if (pending >= 0 && ls - start >= pending) return;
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
