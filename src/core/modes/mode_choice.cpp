/*
 * Chooses the editing mode for a file from its name and a sample of its start, with the_modes[0]
 * as the fallback. choose() collects the later modes whose suffix patterns match the name, then
 * narrows or widens that set with magic_score() over the sample. Ties are settled by spelling
 * scores when several candidates have a dictionary, and otherwise by magic score or priority.
 * read_sample() supplies the sample and inflates it when the file is gzip. match_suffixes,
 * spell_score and dictionary_loaded are replaceable hooks; the last two start null and are skipped
 * while null.
 */
#include "core/modes/mode_choice.h"

#include <fnmatch.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/search/regex.h"
#include "core/modes/nuv_mode.h"
#include "core/text/buffer_view.h"

namespace mode_choice {

namespace {

// patterns holds shell globs separated by spaces, matched by fnmatch with no flags; the first
// match wins, and null input matches nothing.
bool system_match(const char* patterns, const char* name) {
  if (!patterns || !name) return false;
  for (const char* p = patterns; *p;) {
    while (*p == ' ') p++;
    size_t len = strcspn(p, " ");
    if (!len) break;
    std::string one(p, len);
    if (fnmatch(one.c_str(), name, 0) == 0) return true;
    p += len;
  }
  return false;
}

}  // namespace

bool (*match_suffixes)(const char*, const char*) = system_match;
double (*spell_score)(NuvMode*, const unsigned char*, int64_t) = nullptr;
bool (*dictionary_loaded)(NuvMode*) = nullptr;

bool name_matches(const char* suffix, const char* name) {
  if (!suffix || !*suffix || !name) return false;
  if (match_suffixes(suffix, name)) return true;
  // Each pattern with ".gz" after it.
  std::string gz;
  for (const char* p = suffix; *p;) {
    while (*p == ' ' || *p == '\t') p++;
    size_t len = strcspn(p, " \t");
    if (!len) break;
    gz.append(p, len).append(".gz ");
    p += len;
  }
  return match_suffixes(gz.c_str(), name);
}

int magic_score(const char* magic, const unsigned char* from, const unsigned char* to) {
  if (!magic || !*magic) return 0;
  int first = 1, last = kDefaultLastLine;
  const char* p = magic;
  {
    const char* q = p;
    char* e = nullptr;
    long a = strtol(q, &e, 10);
    if (e != q && *q >= '0' && *q <= '9') {
      long b = a;
      bool ok = false;
      if (*e == ':') {
        ok = true;
      } else if (*e == ',') {
        const char* r = e + 1;
        char* e2 = nullptr;
        b = strtol(r, &e2, 10);
        if (e2 != r && *r >= '0' && *r <= '9' && *e2 == ':') ok = true, e = e2;
      }
      if (ok) {
        first = (int)a;
        last = (int)b;
        p = e + 1;
        // An empty range is an error (-1), reported even for an empty sample.
        if (last < first) {
          fprintf(stderr, "magic: empty range '%s'\n", magic);
          return -1;
        }
      }
    }
  }
  if (from >= to) return 0;
  int score = 0;
  std::string rest(p);
  size_t at = 0;
  // The rest splits at '|' into at most 32 alternatives, each compiled on its own. A leading '!'
  // makes an alternative negative, and any match of it in range makes the whole score 0. Each
  // positive alternative adds one per matching line, so "^a|b" on a line "ab" gives 2.
  for (int n = 0; n < 32 && at <= rest.size(); n++) {
    size_t bar = rest.find('|', at);
    std::string alt = rest.substr(at, bar == std::string::npos ? std::string::npos : bar - at);
    at = bar == std::string::npos ? rest.size() + 1 : bar + 1;
    bool negative = !alt.empty() && alt[0] == '!';
    if (negative) alt.erase(0, 1);
    if (alt.empty()) continue;
    // A pattern that does not compile gives -1, which choose() counts as no match.
    if (my_re_comp(alt.c_str())) return -1;
    const unsigned char* line = from;
    for (int ln = 1; line < to && ln <= last; ln++) {
      const unsigned char* eol = (const unsigned char*)memchr(line, '\n', (size_t)(to - line));
      if (!eol) eol = to;
      if (ln >= first) {
        const unsigned char *s = nullptr, *e = nullptr;
        // A return of 1 counts as a match on that line.
        if (re_exec_range(line, eol, true, true, nullptr, s, e) == 1) {
          if (negative) return 0;
          score++;
        }
      }
      line = eol + 1;
    }
  }
  return score;
}

bool score_before(const NuvMode* a, const NuvMode* b) {
  // The difference is truncated toward zero: 10.0 against 13.5 gives -3, so priority decides.
  // Scores 4 or more apart put the lower score first.
  int d = (int)(a->spell_score - b->spell_score);
  if (d <= -4) return true;
  if (d >= 4) return false;
  return a->priority < b->priority;
}

void sort_candidates(NuvMode** modes, int n) {
  if (n < 2) return;
  float best = modes[0]->spell_score;
  for (int i = 1; i < n; i++) best = std::min(best, modes[i]->spell_score);
  // Within 4 of the best score the priority decides; further away, the score.
  auto key = [best](const NuvMode* m) { return (int)(m->spell_score - best) < 4 ? best : m->spell_score; };
  std::stable_sort(modes, modes + n, [&](const NuvMode* a, const NuvMode* b) {
    float ka = key(a), kb = key(b);
    if (ka != kb) return ka < kb;
    return a->priority < b->priority;
  });
}

int mem_inflate(const unsigned char* in, int size, unsigned char* out, int out_size) {
  if (!in || size <= 0 || !out || out_size <= 0) return -1;
  z_stream z;
  memset(&z, 0, sizeof z);
  // 16 + MAX_WBITS makes zlib expect a gzip header.
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return -1;
  z.next_in = const_cast<unsigned char*>(in);
  z.avail_in = (uInt)size;
  z.next_out = out;
  z.avail_out = (uInt)out_size;
  // A single inflate call fills at most out_size bytes. A sample cut off mid-stream still yields
  // what was decoded, since only data, memory and dictionary errors give -1.
  int r = inflate(&z, Z_SYNC_FLUSH);
  int produced = (int)(out_size - z.avail_out);
  inflateEnd(&z);
  if (r == Z_DATA_ERROR || r == Z_MEM_ERROR || r == Z_NEED_DICT) return -1;
  return produced;
}

int read_sample(FILE* f, unsigned char* out, int cap, bool& gz) {
  gz = false;
  if (!f || cap <= 0) return 0;
  // The file is read from its start and left positioned there.
  rewind(f);
  size_t n = fread(out, 1, (size_t)cap, f);
  rewind(f);
  // These are the gzip magic bytes with the deflate method. The raw bytes are copied out first
  // because out is also the inflate target; if the copy or the inflate fails, the raw bytes are
  // returned with gz false.
  if (n >= 3 && out[0] == 0x1f && out[1] == 0x8b && out[2] == 0x08) {
    unsigned char* raw = (unsigned char*)malloc(n);
    if (!raw) return (int)n;
    memcpy(raw, out, n);
    int m = mem_inflate(raw, (int)n, out, cap);
    free(raw);
    if (m >= 0) {
      gz = true;
      return m;
    }
  }
  return (int)n;
}

Result choose(const char* name, const unsigned char* sample, int64_t len, bool has_content,
              bool gz) {
  Result res;
  // The first mode is the fallback and never becomes a candidate below; binary content that was
  // not gzip gets it at once.
  NuvMode* fundamental = NuvMode::n_modes ? NuvMode::the_modes[0] : nullptr;
  res.mode = fundamental;
  int flags = has_content ? BufferView::file_type(sample, len) : 0;
  if (has_content && !gz && len > 0 && (flags & BufferView::kFileBinary)) return res;

  NuvMode* cand[NuvMode::kMaxModes];
  int n = 0;
  for (int i = 1; i < NuvMode::n_modes; i++) {
    NuvMode* m = NuvMode::the_modes[i];
    if (m->suffix && *m->suffix && name && name_matches(m->suffix, name)) cand[n++] = m;
  }
  // A single suffix match wins without the content being looked at.
  if (n == 1) {
    res.mode = cand[0];
    return res;
  }
  for (int i = 0; i < NuvMode::n_modes; i++) NuvMode::the_modes[i]->magic_score = 0;
  if (has_content) {
    const unsigned char* end = sample + (len > 0 ? len : 0);
    // With several suffix matches, a mode that has a magic must score at least 1 to stay, and a
    // mode without one stays. If none stays, all suffix matches are kept.
    if (n > 1) {
      int kept = 0;
      NuvMode* keep[NuvMode::kMaxModes];
      for (int i = 0; i < n; i++) {
        NuvMode* m = cand[i];
        if (m->magic && *m->magic) {
          m->magic_score = magic_score(m->magic, sample, end);
          if (m->magic_score >= 1) keep[kept++] = m;
        } else {
          keep[kept++] = m;
        }
      }
      if (kept) {
        memcpy(cand, keep, sizeof(NuvMode*) * (size_t)kept);
        n = kept;
      }
    } else {
      // With no suffix match, every mode whose magic scores at least 1 becomes a candidate.
      for (int i = 1; i < NuvMode::n_modes; i++) {
        NuvMode* m = NuvMode::the_modes[i];
        if (!m->magic || !*m->magic) continue;
        m->magic_score = magic_score(m->magic, sample, end);
        if (m->magic_score >= 1) cand[n++] = m;
      }
    }
  }

  if (n == 0) {
    // With no candidate, ISO or UTF-8 text gets the first mode with a loaded dictionary when that
    // hook is set; anything else gets the fallback.
    if ((flags & (BufferView::kFileIso | BufferView::kFileUtf8)) && dictionary_loaded)
      for (int i = 1; i < NuvMode::n_modes; i++)
        if (dictionary_loaded(NuvMode::the_modes[i])) {
          res.mode = NuvMode::the_modes[i];
          return res;
        }
    return res;
  }
  if (n == 1) {
    res.mode = cand[0];
    return res;
  }
  int with_dict = 0;
  for (int i = 0; i < n; i++) with_dict += cand[i]->main_dictionary && *cand[i]->main_dictionary;
  // Picks the highest magic score, ties going to the later candidate.
  auto best_magic = [&] {
    NuvMode* best = cand[0];
    for (int i = 1; i < n; i++)
      if (cand[i]->magic_score >= best->magic_score) best = cand[i];
    return best;
  };
  // Several candidates have a main dictionary. If the best magic score belongs to a mode without
  // one, that mode wins. Otherwise all candidates are ranked by spelling, scoring 0 without
  // content and 100 when the spell_score hook is unset.
  if (with_dict > 1) {
    NuvMode* best = best_magic();
    if (!(best->main_dictionary && *best->main_dictionary)) {
      res.mode = best;
      return res;
    }
    for (int i = 0; i < n; i++)
      cand[i]->spell_score = !has_content ? 0.0f
                             : spell_score ? (float)spell_score(cand[i], sample, len)
                                           : 100.0f;
    sort_candidates(cand, n);
    res.mode = cand[0];
    res.by_spelling = true;
    return res;
  }
  bool same = true;
  for (int i = 1; i < n; i++) same &= cand[i]->priority == cand[0]->priority;
  // With equal priorities the best magic score decides; otherwise the lowest priority value wins,
  // ties again going to the later candidate.
  if (same) {
    res.mode = best_magic();
    return res;
  }
  NuvMode* best = cand[0];
  for (int i = 1; i < n; i++)
    if (cand[i]->priority <= best->priority) best = cand[i];
  res.mode = best;
  return res;
}

}  // namespace mode_choice
