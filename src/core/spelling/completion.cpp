#include "core/spelling/completion.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "core/search/regex.h"
#include "core/modes/nuv_mode.h"
#include "core/spelling/spell_check.h"
#include "core/text/buffer_view.h"
#include "core/text/raw_ranges.h"

namespace {

struct ParsedAliases {
  std::string source;
  Alias* table = nullptr;
  char* text = nullptr;
  int count = 0;
  // The raw bytes of source (as Candidates::raws), and where the parsed copy begins in it.
  std::string raw;
  int64_t skipped = 0;
  ParsedAliases() = default;
  ParsedAliases(const ParsedAliases&) = delete;
  ParsedAliases& operator=(const ParsedAliases&) = delete;
  ~ParsedAliases() {
    delete[] table;
    delete[] text;
  }
};

// A pattern alias's word without its anchors: a leading '^' (the prefix starts a line) and a
// trailing unescaped '$' (it ends one).
std::string pattern_body(const char* word, bool& bol, bool& eol) {
  std::string p(word);
  bol = !p.empty() && p[0] == '^';
  if (bol) p.erase(0, 1);
  eol = !p.empty() && p.back() == '$' && (p.size() < 2 || p[p.size() - 2] != '\\');
  if (eol) p.pop_back();
  return p;
}

// The candidate of a pattern alias for the prefix at [start, start + prefix.size()): the
// substitution of the matched part, with the rest of the prefix around it.
void match_pattern(const Alias& a, const BufferView& v, const std::string& prefix, int64_t start,
                   Candidates& c) {
  bool bol, eol;
  std::string body = pattern_body(a.word, bol, eol);
  int64_t end = start + (int64_t)prefix.size(), n = v.length();
  if (bol && start > 0 && v.buf_start[start - 1] != '\n') return;
  if (eol && end < n && v.buf_start[end] != '\n') return;
  if (_compsub(body.c_str(), a.replacement)) return;   // reported when the table was read
  const char* p = prefix.c_str();
  const char* ms = nullptr;
  const char* me = my_re_exec(p, ms);
  if (!me || (eol && me != p + prefix.size())) return;
  int len = 0;
  const char* sub = _dosub((const unsigned char*)ms, (const unsigned char*)me, &len);
  if (!sub) return;
  c.texts.emplace_back(sub, (size_t)len);
  c.heads.emplace_back(p, (size_t)(ms - p));
  c.tails.emplace_back(me);
}

bool completion_char(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '$' ||
         c == '_' || c >= 0xC0;
}


// Which bytes of the mode's alias text are raw: its UTF-8 copy read again tells them, unless
// the text was changed since (then it has none).
std::string alias_raw(const NuvMode* m) {
  if (!m->alias_utf8) return std::string();
  int len = (int)strlen(m->alias_utf8);
  std::string iso((size_t)len + 16, '\0');
  RawRanges raw;
  iso.resize((size_t)BufferView::utf2iso((const unsigned char*)m->alias_utf8,
                                         (unsigned char*)iso.data(), len, &raw));
  if (raw.empty() || iso != m->alias) return std::string();
  std::string mask(iso.size(), '\0');
  for (int64_t i = 0; i < raw.count(); i++)
    for (int64_t k = raw.at(i).start; k < raw.at(i).end && k < (int64_t)mask.size(); k++) mask[k] = 1;
  return mask;
}

ParsedAliases* parsed_aliases(NuvMode* m) {
  static std::unordered_map<NuvMode*, ParsedAliases> parsed;
  if (!m || !m->alias || !*m->alias) return nullptr;
  ParsedAliases& p = parsed[m];
  if (!p.table || p.source != m->alias) {
    // The mode's text changed (or the mode is new at this address): parse it again.
    delete[] p.table;
    delete[] p.text;
    int64_t len = (int64_t)strlen(m->alias);
    p.table = make_alias_table((const unsigned char*)m->alias, len, p.count, false, &p.text,
                               false, nullptr);
    p.source = m->alias;
    p.raw = alias_raw(m);
    // The copy is the text after its leading blanks and line ends, entries ended in place.
    p.skipped = 0;
    while (p.skipped < len && strchr(" \t\r\n", m->alias[p.skipped])) p.skipped++;
    for (int i = 0; i < p.count; i++) {
      if (!p.table[i].flag) continue;
      bool bol, eol;
      std::string body = pattern_body(p.table[i].word, bol, eol);
      if (const char* err = _compsub(body.c_str(), p.table[i].replacement)) fprintf(stderr, "%s\n", err);
    }
  }
  return &p;
}

// The raw mask of len bytes at text, a string of the parsed copy (empty when none is raw).
std::string raw_of(const ParsedAliases& p, const char* text, size_t len) {
  if (p.raw.empty()) return std::string();
  size_t at = (size_t)(text - p.text + p.skipped);
  std::string mask = at < p.raw.size() ? p.raw.substr(at, len) : std::string();
  return mask.find('\1') == std::string::npos ? std::string() : mask;
}

}  // namespace

Alias* alias_table(NuvMode* m, int& count) {
  ParsedAliases* p = parsed_aliases(m);
  count = p ? p->count : 0;
  return p ? p->table : nullptr;
}

std::string raw_mask(const BufferView& v, int64_t start, int64_t len) {
  std::string mask;
  for (int64_t i = 0; i < len;) {
    int n = v.raw_len_at(v.buf_start + start + i);
    if (n > 0 && mask.empty()) mask.assign((size_t)len, '\0');
    if (n > 0) mask.replace((size_t)i, (size_t)std::min<int64_t>(n, len - i), (size_t)std::min<int64_t>(n, len - i), '\1');
    i += n > 0 ? n : 1;
  }
  return mask;
}

Candidates completion_candidates(int source, const BufferView& v, NuvMode* m, bool use_alt,
                                 const std::string& prefix, int64_t start, bool exact,
                                 bool alias_prefix) {
  Candidates c;
  int len = (int)prefix.size();
  if (len == 0) return c;
  if (source == kFromAliases) {
    ParsedAliases* p = parsed_aliases(m);
    int n = p ? p->count : 0;
    // A character with no one-byte code matches only the same character, not Latin-1 letters
    // of the same bytes.
    const std::string prefix_raw = raw_mask(v, start, len);
    for (int i = 0; i < n; i++) {
      const Alias& a = p->table[i];
      if (a.flag) {
        match_pattern(a, v, prefix, start, c);
        c.raws.resize(c.texts.size());
        continue;
      }
      bool one_word = a.replacement == a.word;
      if (strncmp(a.word, prefix.c_str(), (size_t)len) != 0) continue;
      if (raw_of(*p, a.word, (size_t)len) != prefix_raw) continue;
      if (one_word || (alias_prefix && !exact) || strcmp(a.word, prefix.c_str()) == 0) {
        std::string raw = raw_of(*p, a.replacement, strlen(a.replacement));
        if (a.replacement != prefix || raw != prefix_raw) {
          c.texts.push_back(a.replacement);
          c.heads.emplace_back();
          c.tails.emplace_back();
          c.raws.push_back(raw);
        }
      }
    }
  } else if (source == kFromBuffer) {
    const unsigned char* s = v.buf_start;
    int64_t n = v.length(), cursor = v.point - v.buf_start;
    std::unordered_map<std::string, int64_t> nearest;
    // The lead byte of a raw character (an emoji, an ideograph) is no letter of a word.
    auto word_char = [&](int64_t k) {
      return completion_char(s[k]) && (s[k] < 0x80 || v.raw_len_at(s + k) == 0);
    };
    for (int64_t i = 0; i < n;) {
      if (!word_char(i)) {
        i++;
        continue;
      }
      int64_t j = i;
      while (j < n && word_char(j)) j++;
      int64_t wl = j - i;
      if (wl > len && wl >= 3 && !(i <= start && start <= j) &&
          memcmp(s + i, prefix.data(), (size_t)len) == 0) {
        int64_t d = i > cursor ? i - cursor : cursor - i;
        auto r = nearest.emplace(std::string((const char*)s + i, (size_t)wl), d);
        if (!r.second && d < r.first->second) r.first->second = d;
      }
      i = j;
    }
    std::vector<std::pair<int64_t, std::string>> by_dist;
    for (auto& e : nearest) by_dist.emplace_back(e.second, e.first);
    std::sort(by_dist.begin(), by_dist.end());
    for (auto& e : by_dist) c.texts.push_back(e.second);
  } else {
    WordList* l = nullptr;
    if (m && source == kFromPersonal) l = load_word_list(m->user_dictionary, kPersonalList);
    if (m && source == kFromList)
      l = load_word_list(use_alt ? m->alt_dictionary : m->main_dictionary, use_alt ? kAltList : kMainList);
    if (!l || !l->count) return c;
    c.list = l;
    Alias* a = prefix_search(prefix.c_str(), len, l->table, l->count);
    for (; a && a < l->table + l->count && folded_prefix(a->word, prefix.c_str(), len); a++)
      if (prefix != a->word && !has_utf8_character(a->word)) c.entries.push_back(a);
    if (source == kFromList && l->use && c.entries.size() > 1)
      std::stable_sort(c.entries.begin(), c.entries.end(), [l](Alias* x, Alias* y) {
        return l->use[x - l->table] > l->use[y - l->table];
      });
    for (Alias* e : c.entries) c.texts.push_back(e->word);
  }
  return c;
}
