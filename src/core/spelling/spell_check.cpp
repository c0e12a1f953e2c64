#include "core/spelling/spell_check.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <cstring>
#include <string>
#include <vector>
#include <unordered_map>

#include "core/modes/nuv_mode.h"
#include "core/text/buffer_view.h"
#include "core/text/long_load.h"
#include "core/text/text_buffer.h"
#include "core/text/text_colouring.h"

namespace {

// Widens a hit to its run of accent variants (same length, same folded word); false when one
// of them is the word itself.
bool search_alt(Alias* hit, const char* word, int len, Alias* table, int count, WordFinding& f) {
  Alias* first = hit;
  Alias* last = hit;
  auto same = [&](const Alias* a) {
    return (int)strlen(a->word) == len && folded_prefix(a->word, word, len);
  };
  while (first > table && same(first - 1)) first--;
  while (last + 1 < table + count && last[1].word && same(last + 1)) last++;
  for (Alias* a = first; a <= last; a++)
    if (memcmp(a->word, word, (size_t)len) == 0) return false;
  f.run_first = first, f.run_last = last;
  f.variants = (int)(last - first) + 1;
  f.cls = f.variants == 1 ? kSpellOne : kSpellSeveral;
  f.variant = f.variants == 1 ? first : nullptr;
  return true;
}

int look_up_as_spelt(WordList* l, const char* word, int len, WordFinding& f);

// Looks the word up in one list, as typed and with its first letter lowered. 0 no hit, 1 the
// word is correct, 2 a finding was written. A list that spells no word with œ writes it "oe"
// ("coeur"): a word with œ is correct when its "oe" form is listed.
int look_up(WordList* l, const char* word, int len, WordFinding& f) {
  int r = look_up_as_spelt(l, word, len, f);
  if (r == 1 || !l || l->has_oe) return r;
  auto is_oe = [](char c) { return (unsigned char)c == kLowerOe || (unsigned char)c == kUpperOe; };
  int oes = (int)std::count_if(word, word + len, is_oe);
  if (!oes || len + oes > kMaxWordLen) return r;
  char oe[kMaxWordLen + 1];
  int n = 0;
  for (int k = 0; k < len; k++) {
    if (!is_oe(word[k])) {
      oe[n++] = word[k];
      continue;
    }
    oe[n++] = (unsigned char)word[k] == kUpperOe ? 'O' : 'o';
    oe[n++] = 'e';
  }
  oe[n] = 0;
  WordFinding g;
  return look_up_as_spelt(l, oe, n, g) == 1 ? 1 : r;
}

int look_up_as_spelt(WordList* l, const char* word, int len, WordFinding& f) {
  if (!l || !l->count) return 0;
  char low[kMaxWordLen + 1];
  for (int pass = 0; pass < 2; pass++) {
    const char* w = word;
    if (pass == 1) {
      if (!spell_upper((unsigned char)word[0]) && (unsigned char)word[0] != kUpperOe) break;
      memcpy(low, word, (size_t)len);
      low[0] = (char)((unsigned char)word[0] == kUpperOe ? kLowerOe : low[0] + 32);
      w = low;
    }
    if (Alias* hit = exbsearch(w, len, l->table, l->count)) {
      f.lowered = pass == 1;
      return search_alt(hit, w, len, l->table, l->count, f) ? 2 : 1;
    }
  }
  return 0;
}

bool spell_region(const BufferView& v, NuvMode* m, unsigned char attr) {
  int style = attr & kStyleBits;
  if (!m) return style == 0;
  if (style == 0 && v.eff_mode && v.eff_mode != m) return false;
  return (m->region_flags[style] & 4) != 0;
}

// The text read by offset: one of the buffer's pieces (TextBuffer::pieces), so that offsets
// stay the text's. No word spans two pieces, which meet after a newline.
struct Piece {
  const BufferView& v;
  const unsigned char* s;   // offset 0
  unsigned char* a;         // its attributes
  int64_t n;                // the piece ends at this offset
};

// The text whole, for callers that made it so.
Piece whole(const BufferView& v) { return {v, v.buf_start, v.attr_start, v.length()}; }

// A letter of a word in the buffer: the lead byte of a raw character (an emoji, an ideograph
// kept as UTF-8) is no accented letter.
bool letter_at(const Piece& p, int64_t off) {
  unsigned char c = p.s[off];
  return spell_letter(c) && (c < 0x80 || p.v.raw_len_at(p.s + off) == 0);
}

// A letter of a word in the buffer, '-' too for a word being typed.
bool word_letter(const Piece& p, int64_t off, bool dash) {
  return letter_at(p, off) || (dash && p.s[off] == '-');
}

// An apostrophe (' or the typographic one) in the buffer.
bool apostrophe_at(const Piece& p, int64_t off) {
  unsigned char c = p.s[off];
  return c == '\'' || (c == kRightQuote && p.v.raw_len_at(p.s + off) == 0);
}

// The end of the word that starts at off: its letters, and an apostrophe between two letters
// ("isn't", "aujourd'hui"), which the lookup takes whole first.
int64_t word_end(const Piece& v, int64_t off, int64_t n, bool dash) {
  int64_t j = off;
  while (j < n && (word_letter(v, j, dash) ||
                   (apostrophe_at(v, j) && j > off && j + 1 < n && letter_at(v, j + 1))))
    j++;
  return j;
}

// The start of the word that ends at off, likewise.
int64_t word_start(const Piece& v, int64_t off, bool dash) {
  int64_t b = off;
  while (b > 0 && (word_letter(v, b - 1, dash) ||
                   (apostrophe_at(v, b - 1) && b < off && b >= 2 && letter_at(v, b - 2))))
    b--;
  return b;
}

bool word_letter(const BufferView& v, int64_t off, bool dash) { return word_letter(whole(v), off, dash); }
int64_t word_end(const BufferView& v, int64_t off, int64_t n, bool dash) {
  return word_end(whole(v), off, n, dash);
}
int64_t word_start(const BufferView& v, int64_t off, bool dash) {
  return word_start(whole(v), off, dash);
}

// The word as it is looked up: first letter as typed, every other lowered, the typographic
// apostrophe as '. The length, or -1 when too long.
int word_key(const unsigned char* p, int len, char* out) {
  if (len > kMaxWordLen) return -1;
  for (int k = 0; k < len; k++) {
    unsigned char c = p[k];
    if (c == kRightQuote) c = '\'';
    else if (k > 0 && c == kUpperOe) c = kLowerOe;
    else if (k > 0 && spell_upper(c)) c = (unsigned char)(c + 32);
    out[k] = (char)c;
  }
  out[len] = 0;
  return len;
}

void set_class(unsigned char* attrs, int64_t off, int len, int cls) {
  unsigned char* a = attrs + off;
  for (int i = 0; i < len; i++) a[i] = (unsigned char)((a[i] & kStyleBits) | (cls << kSpellShift));
}

// The variant with the capitals of the word as typed.
void apply_case(const unsigned char* typed, const char* variant, int len, unsigned char* out) {
  for (int k = 0; k < len; k++) {
    unsigned char c = (unsigned char)variant[k];
    bool lower = (c >= 'a' && c <= 'z') || (c >= 0xE0 && c != 0xF7 && c != 0xFF);
    out[k] = spell_upper(typed[k]) && lower ? (unsigned char)(c - 32) : c;
  }
}

bool sentence_start(const unsigned char* start, const unsigned char* p) {
  while (p > start && (p[-1] == ' ' || p[-1] == '\t' || p[-1] == '\n' || p[-1] == '"' ||
                       p[-1] == '(' || p[-1] == '#' || p[-1] == '*'))
    p--;
  return p == start || p[-1] == '.' || p[-1] == '!' || p[-1] == '?' || p[-1] == ':';
}

// Elided forms of a language that its lists do not hold with their apostrophe ("qu'il",
// "jusqu'ici"); the lists' own ("l'", "d'", "aujourd'") count as well.
const char* const kFrenchElisions[] = {"c", "d", "j", "l", "m", "n", "s", "t", "qu", "jusqu",
                                       "lorsqu", "puisqu", "quoiqu"};
constexpr int kFrench = 0;

// Whether the letters before an apostrophe (key form: first letter as typed) are an elided form
// of the language of a list: kSpellOk for the active or personal list, kSpellOther for the
// other one, -1 none.
int elision_class(const SpellLists& lists, const char* w, int len) {
  if (len <= 0 || len + 1 > kMaxWordLen) return -1;
  char low[kMaxWordLen + 1];
  memcpy(low, w, (size_t)len);
  if (spell_upper((unsigned char)low[0])) low[0] = (char)(low[0] + 32);
  low[len] = '\'';
  low[len + 1] = 0;
  const WordList* in_order[] = {lists.personal, lists.active, lists.other};
  for (const WordList* l : in_order) {
    if (!l || !l->count) continue;
    int cls = l == lists.other ? kSpellOther : kSpellOk;
    if (exbsearch(low, len + 1, l->table, l->count)) return cls;
    if (l->language != kFrench) continue;
    for (const char* e : kFrenchElisions)
      if ((int)strlen(e) == len && memcmp(e, low, (size_t)len) == 0) return cls;
  }
  return -1;
}

// The parts of a word with apostrophes that no list holds whole, [start, end): part(b, len,
// class) for each, its class from classify(b, len) (0 for a part too short to check), except
// that an elided form before a rest that the list of its language holds (whole, or as its own
// parts: "jusqu'aujourd'hui") is no mistake there.
template <class Letter, class Classify, class Part>
void joined_parts(const SpellLists& lists, const unsigned char* s, int64_t start, int64_t end,
                  Letter letter, Classify classify, Part part) {
  struct Span {
    int64_t b, e;
    int cls;
  };
  std::vector<Span> parts;
  for (int64_t k = start; k < end;) {
    int64_t e = k;
    while (e < end && letter(e)) e++;
    parts.push_back({k, e, classify(k, e - k)});
    k = e;
    while (k < end && !letter(k)) k++;
  }
  // From the last part back, so that the rest after each part is judged already.
  for (size_t i = parts.empty() ? 0 : parts.size() - 1; i-- > 0;) {
    Span& p = parts[i];
    char key[kMaxWordLen + 1];
    if (!p.cls || word_key(s + p.b, (int)(p.e - p.b), key) <= 0) continue;
    int elided = elision_class(lists, key, (int)(p.e - p.b));
    if (elided < 0) continue;
    int rest = classify(parts[i + 1].b, end - parts[i + 1].b);
    if (rest != kSpellOk && rest != kSpellOther) rest = parts[i + 1].cls;
    if (rest == kSpellOk || rest == kSpellOther) p.cls = std::max(elided, rest);
  }
  for (const Span& p : parts) part(p.b, p.e - p.b, p.cls);
}

// The distinct words of one pass and their findings: open addressing over one array of slots,
// the words kept in one text, so that a lookup touches one slot and one key.
class WordCache {
public:
  struct Entry {
    WordFinding finding;
    bool counted = false;   // in the pass's count of distinct words
  };
  WordCache() : slots_(1 << 14) {}
  // The entry of the word, classified by make() when it is new.
  template <class Make>
  Entry& get(const char* w, int len, Make make) {
    uint64_t h = 1469598103934665603ULL;
    for (int i = 0; i < len; i++) h = (h ^ (unsigned char)w[i]) * 1099511628211ULL;
    h |= 1;   // 0 marks an empty slot
    size_t mask = slots_.size() - 1;
    for (size_t i = (size_t)h & mask;; i = (i + 1) & mask) {
      Slot& sl = slots_[i];
      if (!sl.hash) break;
      if (sl.hash == h && sl.len == len && memcmp(keys_.data() + sl.key, w, (size_t)len) == 0) {
        return findings_[sl.index];
      }
    }
    if ((findings_.size() + 1) * 2 > slots_.size()) grow();
    mask = slots_.size() - 1;
    size_t i = (size_t)h & mask;
    while (slots_[i].hash) i = (i + 1) & mask;
    slots_[i] = Slot{h, keys_.size(), (uint32_t)findings_.size(), (uint16_t)len};
    keys_.append(w, (size_t)len);
    findings_.push_back(Entry{make(), false});
    return findings_.back();
  }

private:
  struct Slot {
    uint64_t hash = 0;
    size_t key = 0;
    uint32_t index = 0;
    uint16_t len = 0;
  };
  void grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    size_t mask = slots_.size() - 1;
    for (const Slot& sl : old) {
      if (!sl.hash) continue;
      size_t i = (size_t)sl.hash & mask;
      while (slots_[i].hash) i = (i + 1) & mask;
      slots_[i] = sl;
    }
  }
  std::vector<Slot> slots_;
  std::string keys_;
  std::vector<Entry> findings_;
};

}  // namespace

SpellLists lists_of(NuvMode* m, bool use_alt) {
  SpellLists s;
  if (!m) return s;
  WordList* main = load_word_list(m->main_dictionary, kMainList);
  WordList* alt = load_word_list(m->alt_dictionary, kAltList);
  s.active = use_alt ? alt : main;
  s.other = use_alt ? main : alt;
  s.personal = load_word_list(m->user_dictionary, kPersonalList);
  return s;
}

SpellLists lists_if_read(NuvMode* m, bool use_alt, bool& pending) {
  SpellLists s;
  if (!m) return s;
  bool waits = false;
  WordList* main = word_list_if_read(m->main_dictionary, kMainList, waits);
  WordList* alt = word_list_if_read(m->alt_dictionary, kAltList, waits);
  WordList* personal = word_list_if_read(m->user_dictionary, kPersonalList, waits);
  if (waits) {
    pending = true;
    return s;
  }
  s.active = use_alt ? alt : main;
  s.other = use_alt ? main : alt;
  s.personal = personal;
  return s;
}

int shown_language(NuvMode* m, bool spelling, bool use_alt) {
  if (!spelling || !m) return kLangUnknown;
  auto language = [use_alt](NuvMode* x) {
    bool pending = false;   // shown once read
    WordList* l = word_list_if_read(use_alt ? x->alt_dictionary : x->main_dictionary,
                                    use_alt ? kAltList : kMainList, pending);
    return l && l->language < kNumLanguages ? (int)l->language : kLangUnknown;
  };
  int lang = language(m);
  for (int s = 0; lang == kLangUnknown && s < NuvMode::kNumStyles; s++)
    if (m->submode[s] && m->submode[s] != m) lang = language(m->submode[s]);
  return lang;
}

WordFinding classify_word(const SpellLists& lists, const unsigned char* word, int len) {
  WordFinding f;
  if (len <= 0 || len > kMaxWordLen) return f;
  const char* w = (const char*)word;
  int r = look_up(lists.personal, w, len, f);
  if (r == 0) r = look_up(lists.active, w, len, f);
  if (r == 1) return WordFinding{};
  if (r == 2) return f;
  if (!lists.other || !lists.other->count) {
    f.cls = kSpellUnknown;
    return f;
  }
  r = look_up(lists.other, w, len, f);
  if (r == 1) {
    f = WordFinding{};
    f.cls = kSpellOther;
  } else if (r == 0) {
    f.cls = kSpellUnknown;
  }
  return f;
}

bool replace_logged(BufferView& v, int64_t off, int old_len, const unsigned char* text,
                    int new_len) {
  if (v.read_only) return false;
  int64_t cur = v.point - v.buf_start;
  if (cur >= off + old_len) cur += new_len - old_len;
  else if (cur > off) cur = std::min(cur, off + new_len);   // a letter typed inside a word
  bool logged = !v.undoing && !v.undo_suspended;
  unsigned char* at = v.buf_start + off;
  if (logged) v.undo_write_block(BufferView::kUndoDelete, (int)off, at, old_len, v.attr_start + off);
  if (!v.replace(at, old_len, text, new_len)) return false;
  if (logged) v.undo_write_block(BufferView::kUndoInsert, (int)off, v.buf_start + off, new_len, nullptr);
  v.move_point_to(v.buf_start + cur);
  return true;
}

namespace {

// Marks (or counts) the words of [from, to) of one piece, both widened to whole words; the end
// so widened.
int64_t check_piece(const Piece& v, const SpellLists& lists, bool strict, bool counting,
                    bool skip_cursor_word, int64_t from, int64_t to, WordCache& seen,
                    CheckResult& res) {
  NuvMode* m = v.v.mode;
  const unsigned char* s = v.s;
  int64_t n = v.n;
  to = std::min(to, n);
  from = word_start(v, std::max<int64_t>(0, std::min(from, n)), false);
  if (to < n) {
    int64_t w = word_start(v, to, false);
    if (w < to) to = std::max(to, word_end(v, w, n, false));
  }
  if (!counting)
    for (int64_t i = from; i < to; i++) v.a[i] &= kStyleBits;
  int64_t cursor = v.v.offset_of(v.v.point);
  // A word's finding, classified once a pass; null for a word too short to check.
  auto entry = [&](int64_t start, int64_t len) -> WordCache::Entry* {
    char key[kMaxWordLen + 1];
    int klen = word_key(s + start, (int)len, key);
    if (klen < 2) return nullptr;
    return &seen.get(key, klen, [&] { return classify_word(lists, (const unsigned char*)key, klen); });
  };
  // A word counted once, and marked by its class.
  auto take = [&](WordCache::Entry* e, int64_t start, int64_t len, int cls) {
    if (!e) return;
    if (!e->counted) {
      e->counted = true;
      res.words++;
      if (cls) res.problems++;
    }
    if (counting) return;
    if (cls == kSpellOne) cls = strict ? kSpellOne : kSpellUnknown;
    else if (cls == kSpellSeveral) cls = strict ? kSpellSeveral : kSpellUnknown;
    if (cls) set_class(v.a, start, (int)len, cls);
  };
  for (int64_t i = from; i < to;) {
    if (!letter_at(v, i)) {
      i++;
      continue;
    }
    int64_t start = i, end = word_end(v, i, n, false);
    i = end;
    if (end - start > kMaxWordLen || !spell_region(v.v, m, v.a[start])) continue;
    // (the walk back may cross the gap: it passes only blanks and newlines, and the gap's last
    // bytes repeat those before it)
    if (spell_upper(s[start]) && !sentence_start(v.v.buf_start, s + start)) continue;   // a name
    if (skip_cursor_word && start < cursor && cursor <= end) continue;
    bool joined = false;
    for (int64_t k = start; k < end && !joined; k++) joined = apostrophe_at(v, k);
    WordCache::Entry* whole_word = entry(start, end - start);
    // A word with an apostrophe that no list holds whole is checked as its parts.
    if (!joined || !whole_word || !whole_word->finding.cls) {
      take(whole_word, start, end - start, whole_word ? whole_word->finding.cls : 0);
      continue;
    }
    joined_parts(
        lists, s, start, end, [&](int64_t k) { return letter_at(v, k); },
        [&](int64_t b, int64_t len) {
          WordCache::Entry* e = entry(b, len);
          return e ? e->finding.cls : 0;
        },
        [&](int64_t b, int64_t len, int cls) { take(entry(b, len), b, len, cls); });
  }
  return to;
}

// The same over the text's offsets [from, to), piece by piece, so that a check never moves
// the text under the user's typing.
int64_t check_range(BufferView& v, const SpellLists& lists, bool strict, bool counting,
                    bool skip_cursor_word, int64_t from, int64_t to, WordCache& seen,
                    CheckResult& res) {
  TextBuffer* b = v.buffer;
  const TextPieces pieces = b->pieces();
  int64_t end = to;
  for (const TextPiece& p : pieces) {
    const bool last = &p == pieces.end() - 1;
    if ((!last && from >= p.to) || (p.from > 0 && to <= p.from)) continue;
    end = check_piece({v, p.base, p.attr_base, p.to}, lists, strict, counting, skip_cursor_word,
                      std::max(from, p.from), last ? to : std::min(to, p.to), seen, res);
    if (!last && !counting) b->attributes_written();
  }
  return end;
}

// A buffer whose words are marked only before spell_pending (and where shown): the lists it
// is checked against and the words already classified, kept from slice to slice.
struct Waiting {
  TextBuffer* buffer;
  bool use_alt, strict;
  std::unique_ptr<WordCache> seen;
  bool guess;   // the list is chosen once the lists are read
};

// The lists of a waiting buffer once they are read: with pending set, not yet. The list is
// chosen first when asked.
SpellLists lists_for(Waiting& w, BufferView& v, bool& pending) {
  SpellLists lists = lists_if_read(v.mode, w.use_alt, pending);
  if (pending || !w.guess) return lists;
  w.guess = false;
  bool alt = spell_slices::choose_list ? spell_slices::choose_list(v, w.use_alt) : w.use_alt;
  if (alt == w.use_alt) return lists;
  w.use_alt = alt;
  return lists_if_read(v.mode, alt, pending);
}
std::vector<Waiting> waiting;

Waiting* waiting_of(TextBuffer* b) {
  for (Waiting& w : waiting)
    if (w.buffer == b) return &w;
  return nullptr;
}

// The view the marks are made through: one that checks spelling.
BufferView* checking_view(TextBuffer* b) {
  for (BufferView* v : b->views)
    if (v->spelling) return v;
  return nullptr;
}

}  // namespace

CheckResult check_buffer(BufferView& v, bool use_alt, bool strict, bool counting,
                         bool skip_cursor_word) {
  CheckResult res;
  SpellLists lists = lists_of(v.mode, use_alt);
  if (!counting) spell_slices::done(v.buffer);
  if (!lists.active || !lists.active->count) return res;
  res.ran = true;
  WordCache seen;   // each distinct word is classified once
  check_range(v, lists, strict, counting, skip_cursor_word, 0, v.length(), seen, res);
  return res;
}

CheckResult count_problems(BufferView& v, bool use_alt, bool strict, int64_t from, int64_t to) {
  CheckResult res;
  SpellLists lists = lists_of(v.mode, use_alt);
  if (!lists.active || !lists.active->count) return res;
  res.ran = true;
  WordCache seen;
  check_range(v, lists, strict, true, false, from, to, seen, res);
  return res;
}

namespace spell_slices {

void (*work_hook)() = nullptr;
bool (*choose_list)(BufferView& v, bool use_alt) = nullptr;

bool check_later(BufferView& v, bool use_alt, bool strict, int64_t shown_from,
                 int64_t shown_to, bool guess) {
  TextBuffer* b = v.buffer;
  done(b);
  // Lists still being read: the buffer waits for them, its pane drawn meanwhile unmarked.
  bool pending = false;
  SpellLists lists = lists_if_read(v.mode, use_alt, pending);
  if (!pending && (!lists.active || !lists.active->count)) return false;
  waiting.push_back({b, use_alt, strict, std::make_unique<WordCache>(), guess});
  b->spell_pending = 0;
  check_shown(v, shown_from, shown_to);
  if (work_hook) work_hook();
  return true;
}

void check_shown(BufferView& v, int64_t from, int64_t to) {
  TextBuffer* b = v.buffer;
  Waiting* w = b ? waiting_of(b) : nullptr;
  if (!w || to <= b->spell_pending) return;
  if (to <= std::max(from, b->spell_pending)) return;
  bool pending = false;
  SpellLists lists = lists_for(*w, v, pending);
  if (pending) return;
  CheckResult res;
  check_range(v, lists, w->strict, false, true, std::max(from, b->spell_pending), to, *w->seen,
              res);
}

void text_edited(TextBuffer* b, int64_t offset, int64_t removed, int64_t inserted) {
  if (!b || b->spell_pending < 0) return;
  int64_t& p = b->spell_pending;
  if (offset + removed <= p) p += inserted - removed;
  else if (offset < p) p = offset;
}

bool slice(int64_t bytes, double seconds) {
  if (waiting.empty()) return false;
  Waiting& w = waiting.front();
  TextBuffer* b = w.buffer;
  BufferView* v = checking_view(b);
  if (!v) {
    done(b);
    return !waiting.empty();
  }
  // A text still coming in waits: its load runs these slices between its own, which would
  // only take longer. What its pane shows is marked as it is drawn.
  if (LongLoad::loading(*v)) return true;
  bool pending = false;
  SpellLists lists = lists_for(w, *v, pending);
  if (pending) return true;
  if (!lists.active || !lists.active->count) {   // read, but nothing to check against
    done(b);
    return !waiting.empty();
  }
  int64_t n = v->length();
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  CheckResult res;
  const int64_t kStep = 64 << 10;   // the clock is read once a step
  for (int64_t left = bytes; left > 0 && b->spell_pending < n; left -= kStep) {
    int64_t from = b->spell_pending;
    int64_t to = std::min(n, from + kStep);
    // Regions come from the colours: only coloured text is checked.
    if (b->colour_pending >= 0) to = std::min(to, b->colour_pending);
    if (to <= from) break;
    // check_range widens the end to a word's end; the next step starts after it.
    b->spell_pending = check_range(*v, lists, w.strict, false, true, from, to, *w.seen, res);
    if (std::chrono::steady_clock::now() >= until) break;
  }
  if (b->spell_pending >= n) done(b);
  return !waiting.empty();
}

bool work_waits() { return !waiting.empty(); }

bool lists_pending() { return word_lists_pending(); }

std::vector<TextBuffer*> waiting_buffers() {
  std::vector<TextBuffer*> out;
  for (const Waiting& w : waiting) out.push_back(w.buffer);
  return out;
}

void done(TextBuffer* b) {
  if (!b) return;
  b->spell_pending = -1;
  waiting.erase(std::remove_if(waiting.begin(), waiting.end(),
                               [b](const Waiting& w) { return w.buffer == b; }),
                waiting.end());
}

}  // namespace spell_slices

namespace {

// Elided French forms: the prefix length ("l" of "larbre", "qu" of "quil"), 0 none.
int elision_prefix(const unsigned char* w, int len) {
  auto vowel = [](unsigned char c) {
    if (c >= 'A' && c <= 'Z') c = (unsigned char)(c + 32);
    return c && strchr("aeiouyh", c) ? true : c == 0xE9 || c == 0xEA || c == 0xC9 || c == 0xCA;
  };
  unsigned char c = w[0] >= 'A' && w[0] <= 'Z' ? (unsigned char)(w[0] + 32) : w[0];
  if (len > 3 && c == 'q' && w[1] == 'u' && vowel(w[2])) return 2;
  if (len > 2 && strchr("cdjlmnst", c) && c && vowel(w[1])) return 1;
  return 0;
}

// Some list holds the word as it stands, or with its first letter lowered.
bool listed(const SpellLists& lists, const char* w, int len) {
  WordFinding f;
  for (WordList* l : {lists.personal, lists.active, lists.other})
    if (look_up(l, w, len, f) == 1) return true;
  return false;
}

// The correction keeps every mark typed and only adds some: where the two differ, the typed
// letter is a bare one.
bool adds_marks_only(const unsigned char* typed, const unsigned char* corrected, int len) {
  for (int k = 0; k < len; k++)
    if (typed[k] != corrected[k] && no_accents[typed[k]] != typed[k]) return false;
  return true;
}

// A word with an apostrophe that no list holds whole: its parts are marked one by one.
void mark_parts(BufferView& v, const SpellLists& lists, int64_t b, int64_t e, bool strict) {
  joined_parts(
      lists, v.buf_start, b, e, [&](int64_t k) { return word_letter(v, k, true); },
      [&](int64_t k, int64_t len) {
        char key[kMaxWordLen + 1];
        int klen = word_key(v.buf_start + k, (int)len, key);
        return klen >= 2 ? classify_word(lists, (const unsigned char*)key, klen).cls : 0;
      },
      [&](int64_t k, int64_t len, int cls) {
        if (cls == kSpellOne || cls == kSpellSeveral) cls = strict ? cls : kSpellUnknown;
        if (cls) set_class(v.attr_start, k, (int)len, cls);
      });
}

// A rewrite by the corrector is an undo step of its own: the next undo gives back what was
// typed.
void rewrite(BufferView& v, int64_t off, int old_len, const unsigned char* text, int new_len) {
  if (!v.undoing && !v.undo_suspended && !v.no_command_blocks)
    v.undo_write_block(BufferView::kUndoCommand, (int)(v.point - v.buf_start), nullptr, 0, nullptr);
  replace_logged(v, off, old_len, text, new_len);
}

}  // namespace

bool correct_typo_at(BufferView& v, bool use_alt, bool strict, int after_separator,
                     bool no_replace, int64_t typed_from, int elide_key, unsigned char* saved,
                     int saved_size, int& saved_len) {
  // Lists still being read are not waited for: the buffer's marks, made once they are read,
  // take the words typed meanwhile.
  bool pending = false;
  SpellLists lists = lists_if_read(v.mode, use_alt, pending);
  if (!lists.active || !lists.active->count) return false;
  const unsigned char* s = v.buf_start;
  int64_t n = v.buf_end - s;
  int64_t cur = v.point - s;
  int64_t end = after_separator == 1 && cur > 0 ? cur - 1 : cur;
  // The word ending at `end` and the one under the cursor.
  int64_t ends[2] = {end, -1};
  if (cur < n && word_letter(v, cur, true)) {
    ends[1] = word_end(v, cur, n, true);
    if (after_separator != 1 && cur > 0 && word_start(v, cur, true) < cur) ends[0] = -1;
  }
  bool changed = false;
  for (int64_t e : ends) {
    if (e < 0) continue;
    int64_t b = word_start(v, e, true);
    if (b == e) continue;
    int len = (int)(e - b);
    if (len > kMaxWordLen) continue;
    set_class(v.attr_start, b, len, 0);
    if (!spell_region(v, v.mode, v.attr_start[b])) continue;
    char key[kMaxWordLen + 1];
    int klen = word_key(s + b, len, key);
    if (klen < 2) continue;
    WordFinding f = classify_word(lists, (const unsigned char*)key, klen);
    if (f.cls == kSpellOk) continue;
    if (memchr(key, '\'', (size_t)klen)) {
      mark_parts(v, lists, b, e, strict);
      continue;
    }
    // Only a word just typed, up to the separator typed after it, may be rewritten, and only
    // when no list holds it as it stands.
    bool typed = typed_from >= 0 && after_separator == 1 && e == end && typed_from < e &&
                 !v.read_only;
    bool plain = !memchr(key, '\'', (size_t)klen);
    bool may_rewrite = typed && plain && !listed(lists, (const char*)s + b, len) &&
                       !listed(lists, key, klen);
    if (f.cls == kSpellOne) {
      unsigned char w[kMaxWordLen + 1];
      apply_case(s + b, f.variant->word, len, w);
      if (!no_replace && may_rewrite && memcmp(w, s + b, (size_t)len) != 0 &&
          adds_marks_only(s + b, w, len)) {
        // The restore puts the typed word back before the cursor: only a word ending there.
        if (after_separator != 1 && e == cur && saved && len <= saved_size) {
          memcpy(saved, s + b, (size_t)len);
          saved_len = len;
        }
        rewrite(v, b, len, w, len);
        s = v.buf_start;
        changed = true;
        continue;
      }
      set_class(v.attr_start, b, len, strict ? kSpellOne : kSpellUnknown);
      continue;
    }
    // Several variants: the word stays as typed, marked; fix-spelling offers them.
    int cls = f.cls == kSpellSeveral ? (strict ? kSpellSeveral : kSpellUnknown) : f.cls;
    if (elide_key && may_rewrite && lists.active->language == 0 &&
        (cls == kSpellUnknown || cls == kSpellOther)) {
      int p = elision_prefix(s + b, len);
      if (p) {
        WordFinding r = classify_word(lists, (const unsigned char*)key + p, len - p);
        if (r.cls != kSpellUnknown) {
          unsigned char out[kMaxWordLen + 2];
          memcpy(out, s + b, (size_t)p);
          out[p] = '\'';
          memcpy(out + p + 1, s + b + p, (size_t)(len - p));
          if (r.cls == kSpellOne) {
            apply_case(s + b + p, r.variant->word, len - p, out + p + 1);
            if (!adds_marks_only(s + b + p, out + p + 1, len - p))
              memcpy(out + p + 1, s + b + p, (size_t)(len - p));
          }
          rewrite(v, b, len, out, len + 1);
          s = v.buf_start;
          changed = true;
        }
        continue;
      }
    }
    set_class(v.attr_start, b, len, cls);
  }
  return changed;
}

double spell_score_of(NuvMode* mode, const unsigned char* text, int64_t len) {
  SpellLists lists = lists_of(mode, false);
  if (!lists.active || !lists.active->count) return 100;
  std::unordered_map<std::string, bool> seen;
  int words = 0, bad = 0;
  char low[kMaxWordLen + 1];
  for (int64_t i = 0; i < len;) {
    if (!spell_letter(text[i])) {
      i++;
      continue;
    }
    int64_t j = i;
    while (j < len && spell_letter(text[j])) j++;
    int64_t wl = j - i;
    if (wl >= 2 && wl <= kMaxWordLen && !(spell_upper(text[i]) && !sentence_start(text, text + i))) {
      wl = word_key(text + i, (int)wl, low);
      std::string key(low, (size_t)wl);
      if (seen.emplace(key, true).second) {
        words++;
        bad += classify_word(lists, (const unsigned char*)low, (int)wl).cls != kSpellOk;
      }
    }
    i = j;
  }
  return words ? 100.0 * bad / words : 100;
}

// The text tells the waiting check of its edits through an interface of its own.
static const bool text_spelling_set = [] {
  text_spelling.text_edited = spell_slices::text_edited;
  text_spelling.buffer_gone = spell_slices::done;
  return true;
}();
