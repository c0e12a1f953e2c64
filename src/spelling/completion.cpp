/*
 * Gathers completion candidates for a prefix from one source: a mode's alias text, the words of
 * the buffer, or a personal, main or alternate word list. Alias text is parsed per mode and cached
 * until that text changes. Word-list results also keep pointers to their table entries in
 * `entries`, with `list` naming the list, while each source's words go to `texts`.
 */
#include "spelling/completion.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "modes/nuv_mode.h"
#include "spelling/spell_check.h"
#include "widget/buffer_view.h"

namespace {

// Holds one mode's parsed alias table and its text, with the string they came from; copying is
// deleted so each array is freed once.
struct ParsedAliases {
  std::string source;
  Alias* table = nullptr;
  char* text = nullptr;
  int count = 0;
  ParsedAliases() = default;
  ParsedAliases(const ParsedAliases&) = delete;
  ParsedAliases& operator=(const ParsedAliases&) = delete;
  ~ParsedAliases() {
    delete[] table;
    delete[] text;
  }
};

bool completion_char(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '$' ||
         c == '_' || c >= 0xC0;
}

}  // namespace

Alias* alias_table(NuvMode* m, int& count) {
  static std::unordered_map<NuvMode*, ParsedAliases> parsed;
  count = 0;
  if (!m || !m->alias || !*m->alias) return nullptr;
  ParsedAliases& p = parsed[m];
  if (!p.table || p.source != m->alias) {
    // The mode's text changed (or the mode is new at this address): parse it again.
    delete[] p.table;
    delete[] p.text;
    p.table = make_alias_table((const unsigned char*)m->alias, (int64_t)strlen(m->alias), p.count,
                               false, &p.text, false, nullptr);
    p.source = m->alias;
  }
  count = p.count;
  return p.table;
}

Candidates completion_candidates(int source, const BufferView& v, NuvMode* m, bool use_alt,
                                 const std::string& prefix, int64_t start, bool exact,
                                 bool alias_prefix) {
  Candidates c;
  int len = (int)prefix.size();
  if (len == 0) return c;
  if (source == kFromAliases) {
    int n;
    Alias* t = alias_table(m, n);
    for (int i = 0; i < n; i++) {
      const Alias& a = t[i];
      if (a.flag) continue;   // patterns are not offered here
      // An alias whose replacement equals its word is a plain word; any other alias is offered
      // only when the prefix is its whole word, or when alias_prefix is set without exact.
      bool one_word = a.replacement == a.word;
      if (strncmp(a.word, prefix.c_str(), (size_t)len) != 0) continue;
      if (one_word || (alias_prefix && !exact) || strcmp(a.word, prefix.c_str()) == 0)
        if (a.replacement != prefix) c.texts.push_back(a.replacement);
    }
  } else if (source == kFromBuffer) {
    const unsigned char* s = v.buf_start;
    int64_t n = v.buf_end - v.buf_start, cursor = v.point - v.buf_start;
    std::unordered_map<std::string, int64_t> nearest;
    for (int64_t i = 0; i < n;) {
      if (!completion_char(s[i])) {
        i++;
        continue;
      }
      int64_t j = i;
      while (j < n && completion_char(s[j])) j++;
      int64_t wl = j - i;
      // A buffer word counts when it starts with the prefix, is longer than it and at least three
      // bytes, and does not span start, the word being typed: with prefix "ab", "abc" qualifies
      // and "ab" does not.
      if (wl > len && wl >= 3 && !(i <= start && start <= j) &&
          memcmp(s + i, prefix.data(), (size_t)len) == 0) {
        int64_t d = i > cursor ? i - cursor : cursor - i;
        auto r = nearest.emplace(std::string((const char*)s + i, (size_t)wl), d);
        if (!r.second && d < r.first->second) r.first->second = d;
      }
      i = j;
    }
    // Each word keeps its nearest distance to the cursor; sorting the pairs ranks the nearest
    // first, with ties in byte order of the word.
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
      if (prefix != a->word) c.entries.push_back(a);
    // With usage counts, the list's matches go most used first; the stable sort keeps table order
    // among equal counts.
    if (source == kFromList && l->use && c.entries.size() > 1)
      std::stable_sort(c.entries.begin(), c.entries.end(), [l](Alias* x, Alias* y) {
        return l->use[x - l->table] > l->use[y - l->table];
      });
    for (Alias* e : c.entries) c.texts.push_back(e->word);
  }
  return c;
}
