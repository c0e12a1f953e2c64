#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "../keys/xdotool_keys.h"
#include "core/text/grapheme.h"
#include "harness.h"

// Random texts edited by random keys typed into a real server, saved, and compared byte for
// byte with the same edits made by a model of the file written here from the documented
// behaviour alone: the file as characters and line ends, the cursor, the kill stack.
//
// NUVK_PROPERTY_CASES=N runs N cases (a few dozen by default), NUVK_PROPERTY_SEED=S the one
// case of seed S (N cases from S with both); every failure names its seed, and with
// NUVK_PROPERTY_DUMP=dir its file, keys, expected and saved bytes are written there.
//
// The keys are those whose effect the model states exactly in every mode: typing, Return,
// BackSpace, Delete and ^D, Left/Right (also with a ^U count; a grapheme cluster is one
// character, and BackSpace takes the last mark of a letter with marks), Home/End (buffer start and
// end), Shift-^A/Shift-^E (hard line), ^T, ^K and ^Y. Where lines are folded at the window's
// edge (Text, Markdown), ^A/^E, ^K and Up/Down work on screen lines, so they are typed only on a
// line too short to fold, and Up/Down are always followed by a hard-line move. Tab completes a
// word, so it is typed only where no word precedes (then it inserts a tab). With spelling on, a
// word just typed may get accents or an elision at the blank or punctuation after it: such a
// key is not typed after a word some list could rewrite.

namespace {

// ---------------------------------------------------------------------------------------
// Randomness

struct Rng {
  std::mt19937_64 g;
  explicit Rng(uint64_t seed) : g(seed * 0x9E3779B97F4A7C15ull + 1) {}
  size_t below(size_t n) { return n ? (size_t)(g() % n) : 0; }
  bool chance(int percent) { return (int)below(100) < percent; }
  template <class T> const T& pick(const std::vector<T>& v) { return v[below(v.size())]; }
};

// ---------------------------------------------------------------------------------------
// Characters

std::string utf8_of(uint32_t c) { return xdotool_keys::utf8(c); }

std::vector<uint32_t> code_points(const std::string& s) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i < s.size();) {
    unsigned char b = (unsigned char)s[i];
    int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    uint32_t c = n == 1 ? b : n == 2 ? b & 0x1F : n == 3 ? b & 0x0F : b & 0x07;
    for (int k = 1; k < n; k++) c = (c << 6) | ((unsigned char)s[i + k] & 0x3F);
    out.push_back(c);
    i += (size_t)n;
  }
  return out;
}

// The xdotool key that types a character.
std::string key_of(uint32_t c) {
  static const char* names[] = {
      "space", "exclam", "quotedbl", "numbersign", "dollar", "percent", "ampersand",
      "apostrophe", "parenleft", "parenright", "asterisk", "plus", "comma", "minus", "period",
      "slash"};
  if (c >= 0x20 && c <= 0x2F) return names[c - 0x20];
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
    return std::string(1, (char)c);
  switch (c) {
    case ':': return "colon";
    case ';': return "semicolon";
    case '<': return "less";
    case '=': return "equal";
    case '>': return "greater";
    case '?': return "question";
    case '@': return "at";
    case '[': return "bracketleft";
    case '\\': return "backslash";
    case ']': return "bracketright";
    case '^': return "asciicircum";
    case '_': return "underscore";
    case '`': return "grave";
    case '{': return "braceleft";
    case '|': return "bar";
    case '}': return "braceright";
    case '~': return "asciitilde";
  }
  // A key given one letter with a case types its small form unshifted: capitals of Latin-1
  // and Latin-9 take Shift.
  bool capital = (c >= 0xC0 && c <= 0xDE && c != 0xD7) || c == 0x152 || c == 0x160 ||
                 c == 0x178 || c == 0x17D;
  char b[24];
  snprintf(b, sizeof b, "%sU%04X", capital ? "shift+" : "", (unsigned)c);
  return b;
}

// A key named by its code point (Uxxxx): the keyboard lacks it.
bool mapped_for_the_moment(const std::string& key) {
  size_t u = key.rfind('U');
  return u != std::string::npos && u + 1 < key.size() && isxdigit((unsigned char)key[u + 1]) &&
         (u == 0 || key.compare(0, u, "shift+") == 0);
}

// Pieces of real prose: the texts are made of their words, the typed keys of their characters.
struct Pool {
  const char* name;
  const char* text;
  bool latin1;   // only Latin-1 characters: usable in a Latin-1 file
};

const std::vector<Pool>& pools() {
  static const std::vector<Pool> p = {
      {"English", "The quick brown fox jumps over the lazy dog while it's raining, isn't it? "
                  "We'll see what they've done (and why) before 10:30 tomorrow.", true},
      {"English’", "It’s John’s book; don’t touch what they’ve left.", false},
      {"French", "D\u00e9j\u00e0 l'\u00e9t\u00e9 : o\u00f9 \u00eates-vous all\u00e9s ? "
                 "\u00ab Ça va \u00bb, dit l'\u00e9l\u00e8ve \u00e0 c\u00f4t\u00e9 du "
                 "ma\u00eetre. Na\u00efve No\u00ebl, cr\u00e8me br\u00fbl\u00e9e.", true},
      {"French’", "Aujourd\u2019hui l\u2019\u00e9l\u00e8ve qu\u2019il aime c\u0153ur "
                  "\u0152uvre.", false},
      {"German", "Gr\u00f6\u00dfe Stra\u00dfe, \u00fcber die F\u00fc\u00dfe; sch\u00f6ne "
                 "M\u00e4dchen \u00c4pfel \u00d6l \u00dcbel.", true},
      {"Greek", "\u039a\u03b1\u03bb\u03b7\u03bc\u03ad\u03c1\u03b1 \u03ba\u03cc\u03c3\u03bc"
                "\u03b5, \u03b7 \u03b3\u03bb\u03ce\u03c3\u03c3\u03b1 \u03b5\u03af\u03bd\u03b1"
                "\u03b9 \u03c9\u03c1\u03b1\u03af\u03b1.", false},
      {"CJK", "\u4e2d\u6587\u5b57\u7b26 \u65e5\u672c\u8a9e\u306e\u30c6\u30ad\u30b9\u30c8 "
              "\ud55c\uad6d\uc5b4 \u6f22\u5b57\u3002", false},
      {"emoji", "\U0001F600 \U0001F602 \U0001F382 \U0001F44D \U0001F99C \u2764\ufe0f "
                "\U0001F62E \U0001F680", false},
      {"combining", "e\u0301te\u0301 a\u0308 n\u0303o o\u0302 u\u0308ber", false},
      {"full-width", "\uff01\uff21\uff22\uff23 \uff11\uff12 \uff08\uff09", false},
      {"symbols", "\u00a9 \u00b0 \u00a3 \u00a7 \u00bd \u00b1 \u00bf \u00a1", true},
  };
  return p;
}

// Characters that the internal code folds into another when typed or saved as UTF-8: the
// currency sign, the ordinals and the acute accent share their codes with the euro sign, the
// oe ligatures and the right quote; a typed Greek mu becomes the micro sign.
bool utf8_lossy(uint32_t c) { return c == 0xA4 || c == 0xAA || c == 0xBA || c == 0xB4 || c == 0x3BC; }

// ---------------------------------------------------------------------------------------
// Spelling: which typed words a list may rewrite

bool ascii_letter(uint32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool latin_letter(uint32_t c) {
  return ascii_letter(c) || (c >= 0xC0 && c <= 0xFF && c != 0xD7 && c != 0xF7);
}

uint32_t lowered(uint32_t c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;
  return c;
}

uint32_t bare(uint32_t c) {
  c = lowered(c);
  if (c >= 0xE0 && c <= 0xE5) return 'a';
  if (c == 0xE7) return 'c';
  if (c >= 0xE8 && c <= 0xEB) return 'e';
  if (c >= 0xEC && c <= 0xEF) return 'i';
  if (c == 0xF1) return 'n';
  if ((c >= 0xF2 && c <= 0xF6) || c == 0xF8) return 'o';
  if (c >= 0xF9 && c <= 0xFC) return 'u';
  if (c == 0xFD || c == 0xFF) return 'y';
  return c;
}

std::string bare_word(const std::vector<uint32_t>& w) {
  std::string s;
  for (uint32_t c : w) s += utf8_of(bare(c));
  return s;
}

// The bare forms of the words of the system's lists that carry accents: a word typed in its
// bare form may get them.
const std::unordered_set<std::string>& accented_bare_forms() {
  static std::unordered_set<std::string> forms = [] {
    std::unordered_set<std::string> f;
    for (const char* path : {"/usr/share/dict/american-english", "/usr/share/dict/french"}) {
      std::ifstream in(path);
      std::string line;
      while (std::getline(in, line)) {
        std::vector<uint32_t> w = code_points(line);
        bool accented = false;
        for (uint32_t c : w) accented |= c >= 0x80;
        if (accented) f.insert(bare_word(w));
      }
    }
    return f;
  }();
  return forms;
}

// A word the corrector might rewrite when a blank or punctuation is typed after it.
bool rewritable(const std::vector<uint32_t>& w) {
  if (w.size() < 2) return false;
  // Elided French words (l'homme typed lhomme) are rewritten with a quote.
  uint32_t a = lowered(w[0]), b = lowered(w[1]);
  auto vowel = [](uint32_t c) {
    return (c < 0x80 && c && strchr("aeiouyh", (int)c)) || c == 0xE9 || c == 0xEA;
  };
  if (w.size() > 2 && strchr("cdjlmnst", (int)a) && a < 0x80 && vowel(b)) return true;
  if (w.size() > 3 && a == 'q' && b == 'u' && vowel(lowered(w[2]))) return true;
  return accented_bare_forms().count(bare_word(w)) > 0;
}

// ---------------------------------------------------------------------------------------
// The file and the model of the buffer

enum class Ends { kLf, kCrlf, kKept };   // LF text; CR-LF for every line; each line its own

struct Mode {
  const char* ext;    // the file name's suffix, which chooses the mode
  const char* name;
  bool folds;         // long lines folded at the window's edge
  bool spelling;      // words checked (and some rewritten) as they are typed
  int indent_level;   // Return keeps the line's indentation, a level deeper after a brace or
                      // a line that opens a block (C); 0: Return makes a bare new line
};

const std::vector<Mode>& modes() {
  static const std::vector<Mode> m = {
      {".txt", "Text", true, true, 0},
      {".c", "C", false, false, 4},
      {".md", "Markdown", true, true, 0},
      {"", "Fundamental", false, false, 0},
  };
  return m;
}

using Chars = std::vector<std::string>;   // one character a string: its UTF-8, "\n", "\r", "\0"

struct Model {
  Chars t;
  size_t pt = 0;
  Ends ends = Ends::kLf;
  bool latin1 = false;
  const Mode* mode = nullptr;
  std::vector<Chars> kills;   // this case's kill records, newest last
  bool kill_append = false;   // the last command was a ^K that killed text before a line end
  bool changed = false;

  size_t n() const { return t.size(); }
  bool crlf_at(size_t i) const {
    return ends == Ends::kKept && i + 1 < n() && t[i] == "\r" && t[i + 1] == "\n";
  }
  // The text's code points within a line, for the cluster walks.
  struct LineText {
    const Chars& t;
    bool next(int64_t at, unsigned& cp, int& len) const {
      if (at >= (int64_t)t.size() || t[at] == "\n") return false;
      cp = code_points(t[at])[0];
      len = 1;
      return true;
    }
    bool prev(int64_t at, unsigned& cp, int& len) const {
      if (at <= 0 || t[at - 1] == "\n") return false;
      cp = code_points(t[at - 1])[0];
      len = 1;
      return true;
    }
  };
  // Length of the character (a grapheme cluster; a kept CR-LF is one) after and before a place.
  size_t unit_after(size_t i) const {
    if (i >= n()) return 0;
    if (crlf_at(i)) return 2;
    if (t[i] == "\n") return 1;
    return (size_t)(grapheme::next_boundary(LineText{t}, (int64_t)i) - (int64_t)i);
  }
  size_t unit_before(size_t i) const {
    if (i == 0) return 0;
    if (i >= 2 && crlf_at(i - 2)) return 2;
    if (t[i - 1] == "\n") return 1;
    return (size_t)((int64_t)i - grapheme::previous_boundary(LineText{t}, (int64_t)i));
  }
  // BackSpace after a letter with marks takes its last mark; anything else whole.
  size_t rubout_unit(size_t i) const {
    size_t u = unit_before(i);
    if (u < 2 || t[i - 1] == "\n") return u;
    uint32_t last = code_points(t[i - 1])[0];
    grapheme::Class c = grapheme::class_of(last);
    if ((c != grapheme::kExtend && c != grapheme::kSpacingMark) || (last >= 0x1F3FB && last <= 0x1F3FF) ||
        (last >= 0xFE00 && last <= 0xFE0F))
      return u;
    for (size_t k = i - u; k < i; k++) {
      uint32_t cp = code_points(t[k])[0];
      if (grapheme::pictographic(cp) || grapheme::class_of(cp) == grapheme::kRegional ||
          grapheme::class_of(cp) == grapheme::kZWJ)
        return u;
    }
    return 1;
  }
  bool line_end_at(size_t i) const { return i < n() && (t[i] == "\n" || crlf_at(i)); }

  size_t line_start(size_t i) const {
    while (i > 0 && t[i - 1] != "\n") i--;
    return i;
  }
  // Where the text of the line ends: before its newline, or before a kept CR-LF.
  size_t line_end(size_t i) const {
    while (i < n() && t[i] != "\n") i++;
    if (i < n() && i > 0 && crlf_at(i - 1)) i--;
    return i;
  }
  // After the line's end (its newline too), clamped to the end of the text.
  size_t line_end_with_newline(size_t i) const {
    size_t e = line_end(i);
    return e + unit_after(e);
  }

  // The blanks of the line at i where it may fold, for a window edge about 78 to 92 columns
  // from its start (a guess: Latin-1 one column, other characters two).
  std::vector<size_t> fold_blanks(size_t i) const {
    std::vector<size_t> out;
    size_t s = line_start(i), e = s;
    while (e < n() && t[e] != "\n") e++;
    for (size_t width = 78; width <= 92; width += 2) {
      size_t x = 0, from = s;
      long cand = -1;
      for (size_t k = s; k < e; k++) {
        if (t[k] == " " && (k == from || t[k - 1] != " ")) cand = (long)k;
        bool joins = k > s && unit_before(k + 1) > 1;   // drawn in the cells of the cluster's first
        x = t[k] == "\t" ? (x / 8 + 1) * 8
            : joins   ? x
                      : x + (code_points(t[k])[0] < 0x20 || t[k].size() > 2 ? 2 : 1);
        if (x >= width && cand >= 0) {
          out.push_back((size_t)cand);
          x = k - (size_t)cand;
          from = (size_t)cand + 1;
          cand = -1;
        }
      }
    }
    return out;
  }

  // An upper bound of the line's width in columns: no fold can happen below the window's.
  bool short_line(size_t i) const {
    int cols = 0;
    for (size_t k = line_start(i); k < n() && t[k] != "\n"; k++) {
      const std::string& c = t[k];
      unsigned char b = (unsigned char)c[0];
      cols += c == "\t" ? 8 : b < 0x20 ? 2 : b < 0x80 ? 1 : 2;
    }
    return cols <= 60;
  }

  void insert(const Chars& s) {
    t.insert(t.begin() + (long)pt, s.begin(), s.end());
    pt += s.size();
    changed |= !s.empty();
  }
  Chars erase(size_t from, size_t to) {
    Chars gone(t.begin() + (long)from, t.begin() + (long)to);
    t.erase(t.begin() + (long)from, t.begin() + (long)to);
    if (pt > to) pt -= to - from;
    else if (pt > from) pt = from;
    changed |= to > from;
    return gone;
  }

  // The word of letters (a '-' too) just before the cursor, as the spelling sees it.
  std::vector<uint32_t> word_before() const {
    std::vector<uint32_t> w;
    for (size_t i = pt; i > 0; i--) {
      std::vector<uint32_t> c = code_points(t[i - 1]);
      if (c.size() != 1 || !(latin_letter(c[0]) || c[0] == '-' || c[0] == '\'' || c[0] == 0x2019))
        break;
      w.insert(w.begin(), c[0]);
    }
    for (uint32_t c : w)
      if (c == '\'' || c == 0x2019) return {};   // a word with an apostrophe is only marked
    while (!w.empty() && w.front() == '-') w.erase(w.begin());
    return w;
  }

  // -- the commands

  // A character typed inside a cluster goes after it.
  void type(const std::string& c) {
    if (pt > 0 && pt < n() && t[pt - 1] != "\n" && t[pt] != "\n" && unit_after(pt - 1) > 1)
      pt += unit_after(pt);
    insert({c});
  }
  // The line end a new line made at i takes: a line split before its CR-LF gives two lines
  // ending in CR-LF.
  Chars line_end_for(size_t i) const {
    size_t e = i;
    while (e < n() && t[e] != "\n") e++;
    if (ends == Ends::kKept && e < n() && e > i && t[e - 1] == "\r") return {"\r", "\n"};
    return {"\n"};
  }
  bool white(size_t i) const { return i < n() && (t[i] == " " || t[i] == "\t"); }
  void new_line() {
    if (mode && mode->indent_level) return new_line_indent(mode->indent_level);
    insert(line_end_for(pt));
  }
  // Return of the code modes: the new line starts at the column of the line's first text, a
  // level deeper when the line leaves a brace open before the cursor or begins a block; white
  // space around the break goes, and a white line is emptied.
  void new_line_indent(int level) {
    size_t ls = line_start(pt), first = ls;
    int col = 0;
    for (; white(first); first++) col = t[first] == "\t" ? (col / level + 1) * level : col + 1;
    int open = 0;
    for (size_t i = ls; i < pt; i++) {
      if (t[i] == "{") open++;
      else if (t[i] == "}" && open > 0) open--;
    }
    std::string rest;
    for (size_t i = first; i < n() && i < first + 8 && t[i] != "\n"; i++) rest += t[i];
    auto begins = [&](const char* w) { return rest.compare(0, strlen(w), w) == 0; };
    bool opens = begins("if (") || begins("else") || begins("while (") || begins("case ") ||
                 begins("default:") || begins("for (") ||
                 (begins("do") && rest.size() > 2 && (rest[2] == ' ' || rest[2] == '\t')) ||
                 (rest == "do" && first + 2 < n() && t[first + 2] == "\n");
    int g = col + (open > 0 ? level * open : opens ? level : 0);
    Chars indent((size_t)g, " ");
    if (first >= pt) {   // only white space before the cursor
      size_t e = pt;
      while (white(e)) e++;
      if (e >= n() || t[e] == "\n" || (crlf_at(e))) {
        Chars nl = line_end_for(e);
        erase(ls, e);
        nl.insert(nl.end(), indent.begin(), indent.end());
        insert(nl);
        return;
      }
      erase(ls, pt);
    }
    size_t e = pt;
    while (white(e)) e++;
    Chars nl = line_end_for(e);
    erase(pt, e);
    nl.insert(nl.end(), indent.begin(), indent.end());
    insert(nl);
  }
  void rubout() {
    size_t u = rubout_unit(pt);
    erase(pt - u, pt);
  }
  void delete_char() { erase(pt, pt + unit_after(pt)); }
  bool forward(size_t count) {
    size_t p = pt;
    for (size_t k = 0; k < count; k++) {
      if (p >= n()) return false;
      p += unit_after(p);
    }
    pt = p;
    return true;
  }
  bool backward(size_t count) {
    size_t p = pt;
    for (size_t k = 0; k < count; k++) {
      if (p == 0) return false;
      p -= unit_before(p);
    }
    pt = p;
    return true;
  }
  void up() {
    size_t s = line_start(pt);
    if (s > 0) pt = line_start(s - 1);
  }
  void down() {
    size_t e = pt;
    while (e < n() && t[e] != "\n") e++;
    if (e < n()) pt = e + 1;
  }
  void twiddle() {
    size_t u1 = unit_before(pt);
    if (u1 == 0) return;
    size_t u2 = unit_before(pt - u1);
    if (u2 == 0 || line_end_at(pt - u1) || line_end_at(pt - u1 - u2)) return;
    Chars last(t.begin() + (long)(pt - u1), t.begin() + (long)pt);
    Chars before(t.begin() + (long)(pt - u1 - u2), t.begin() + (long)(pt - u1));
    size_t at = pt;
    erase(pt - u1 - u2, pt);
    last.insert(last.end(), before.begin(), before.end());
    insert(last);
    pt = at;
  }
  // ^K: to the line's end, or its newline at the end; right after itself, the text it took
  // with the newline as one record.
  void kill_line() {
    if (kill_append) {
      kill_append = false;
      if (pt >= n()) return;
      Chars back = kills.back();
      kills.pop_back();
      insert(back);
      pt -= back.size();
      kills.push_back(erase(pt, line_end_with_newline(pt)));
      return;
    }
    if (pt >= n()) return;
    if (line_end_at(pt)) {
      kills.push_back(erase(pt, pt + unit_after(pt)));
      return;
    }
    kills.push_back(erase(pt, line_end(pt)));
    kill_append = true;
  }
  void yank() {
    if (!kills.empty()) insert(kills.back());
  }

  // The file's bytes once saved.
  std::string bytes() const {
    std::string out;
    for (const std::string& c : t) {
      if (c == "\n") out += ends == Ends::kCrlf ? "\r\n" : "\n";
      else if (latin1 && (unsigned char)c[0] >= 0x80) out += (char)code_points(c)[0];
      else out += c;
    }
    return out;
  }
};

// ---------------------------------------------------------------------------------------
// A case: a text, the keys typed into it and the model's file after them

struct Case {
  uint64_t seed = 0;
  const Mode* mode = nullptr;
  std::string ending_name;
  bool final_newline = false;
  bool latin1 = false;
  std::string original;     // the file's bytes
  std::string load_message; // what opening it says about its encoding
  std::vector<std::string> keys;
  std::string expected;
};

std::string shown(const std::string& s, size_t limit = 700) {
  std::string o;
  for (size_t i = 0; i < s.size() && o.size() < limit; i++) {
    unsigned char c = (unsigned char)s[i];
    if (c == '\n') o += "\\n";
    else if (c == '\r') o += "\\r";
    else if (c == '\t') o += "\\t";
    else if (c == '\\') o += "\\\\";
    else if (c < 0x20 || c == 0x7F) {
      char b[8];
      snprintf(b, sizeof b, "\\x%02X", c);
      o += b;
    } else {
      o += (char)c;
    }
  }
  if (o.size() >= limit) o += "...";
  return o;
}

std::string hex_near(const std::string& s, size_t at) {
  std::string o;
  size_t from = at > 12 ? at - 12 : 0;
  for (size_t i = from; i < s.size() && i < at + 20; i++) {
    char b[8];
    snprintf(b, sizeof b, i == at ? "[%02X]" : "%02X ", (unsigned char)s[i]);
    o += b;
  }
  return o;
}

std::string difference(const std::string& want, const std::string& got) {
  size_t d = 0;
  while (d < want.size() && d < got.size() && want[d] == got[d]) d++;
  size_t from = d > 40 ? d - 40 : 0;
  return "first difference at byte " + std::to_string(d) + " (sizes: expected " +
         std::to_string(want.size()) + ", saved " + std::to_string(got.size()) + ")\n  expected: " +
         shown(want.substr(from, 100)) + "\n  saved:    " + shown(got.substr(from, 100)) +
         "\n  expected bytes: " + hex_near(want, d) + "\n  saved bytes:    " + hex_near(got, d);
}

// A line of words from the chosen pools; with `long_line`, several hundred characters.
Chars make_line(Rng& r, const std::vector<const Pool*>& ps, bool long_line) {
  size_t target = long_line ? 250 + r.below(350) : r.below(55);
  Chars line;
  if (long_line && r.chance(55)) {
    // Long words only: few blanks, so that many of them are where the line folds.
    while (line.size() < target) {
      size_t len = 6 + r.below(14);
      for (size_t k = 0; k < len; k++) line.push_back(std::string(1, (char)('a' + r.below(26))));
      line.push_back(" ");
    }
    return line;
  }
  while (line.size() < target) {
    const Pool* p = r.pick(ps);
    std::vector<uint32_t> cps = code_points(p->text);
    // A run of words from a random place of the piece, or one long word for a line that folds.
    if (long_line && r.chance(30)) {
      size_t len = 8 + r.below(20);
      for (size_t k = 0; k < len; k++) line.push_back(std::string(1, (char)('a' + r.below(26))));
    } else {
      size_t from = r.below(cps.size()), len = 1 + r.below(24);
      while (from > 0 && cps[from - 1] != ' ') from--;
      for (size_t k = from; k < cps.size() && k < from + len; k++) line.push_back(utf8_of(cps[k]));
    }
    if (r.chance(8)) line.push_back("\t");
    if (r.chance(3)) line.push_back(std::string(1, '\0'));
    line.push_back(" ");
  }
  while (!line.empty() && line.back() == " " && r.chance(70)) line.pop_back();
  return line;
}

Case make_case(uint64_t seed) {
  Rng r(seed);
  Case c;
  c.seed = seed;
  c.mode = &modes()[seed % modes().size()];
  c.latin1 = r.chance(25);
  std::vector<const Pool*> ps;
  for (const Pool& p : pools())
    if (r.chance(45) && (p.latin1 || !c.latin1)) ps.push_back(&p);
  if (ps.empty()) ps.push_back(&pools()[0]);
  if (c.latin1) ps.push_back(&pools()[2]);   // French letters make it read as Latin-1
  // A file no mode claims by its name gets a mode with spelling when its text is not ASCII and
  // a word list is loaded: the Fundamental case is an ASCII file, whatever is typed into it.
  std::vector<const Pool*> text_ps = ps;
  if (!*c.mode->ext) {
    c.latin1 = false;
    text_ps = {&pools()[0]};
    ps.clear();
    for (const Pool& p : pools())
      if (r.chance(45) && !p.latin1) ps.push_back(&p);
    ps.push_back(&pools()[0]);
  }

  // The lines and their ends.
  int style = (int)r.below(5);   // LF, CR-LF, CR, LF and CR-LF, any of the three
  const char* style_names[] = {"LF", "CR-LF", "CR", "mixed LF/CR-LF", "mixed LF/CR-LF/CR"};
  c.ending_name = style_names[style];
  c.final_newline = r.chance(60);
  size_t n_lines = 1 + r.below(7);
  size_t long_at = r.chance(50) ? r.below(n_lines) : n_lines;
  std::vector<Chars> lines;
  std::vector<std::string> endings;
  for (size_t i = 0; i < n_lines; i++) {
    lines.push_back(make_line(r, text_ps, i == long_at));
    std::string e = style == 0 ? "\n" : style == 1 ? "\r\n" : style == 2 ? "\r" : "";
    if (style == 3) e = r.chance(50) ? "\n" : "\r\n";
    if (style == 4) e = r.chance(45) ? "\n" : r.chance(80) ? "\r\n" : "\r";
    endings.push_back(e);
  }
  if (style >= 3 && n_lines >= 2) {   // both ends at least once
    endings[0] = "\r\n";
    endings[1] = "\n";
  }
  if (!c.final_newline) endings.back() = "";

  // The bytes of the file, then how the editor will hold them.
  Model m;
  m.mode = c.mode;
  m.latin1 = c.latin1;
  std::string bytes;
  for (size_t i = 0; i < n_lines; i++) {
    for (const std::string& ch : lines[i])
      bytes += c.latin1 && (unsigned char)ch[0] >= 0x80 ? std::string(1, (char)code_points(ch)[0]) : ch;
    bytes += endings[i];
  }
  c.original = bytes;
  size_t crlf = 0, lf = 0;
  bool high = false;
  for (size_t i = 0; i < bytes.size(); i++) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') crlf++, i++;
    else if (bytes[i] == '\n') lf++;
    else high |= (unsigned char)bytes[i] >= 0x80;
  }
  m.ends = crlf == 0 ? Ends::kLf : lf == 0 ? Ends::kCrlf : Ends::kKept;
  for (size_t i = 0; i < n_lines; i++) {
    m.t.insert(m.t.end(), lines[i].begin(), lines[i].end());
    if (endings[i] == "\r\n" && m.ends == Ends::kCrlf) m.t.push_back("\n");
    else
      for (char e : endings[i]) m.t.push_back(std::string(1, e));
  }
  // A Latin-1 file is read as such when the letters of French outnumber the other high bytes.
  if (c.latin1) {
    size_t iso = 0, other = 0;
    for (unsigned char b : bytes)
      if (b == 0xA4 || b == 0xB4 || b == 0xAB || b == 0xBB || (b >= 0xC7 && b <= 0xCB) ||
          (b >= 0xE0 && b <= 0xEB))
        iso++;
      else if (b >= 0x80)
        other++;
    std::string french = "\xE9t\xE9 d\xE9j\xE0 \xE0 l\xE0 ";
    while (iso <= other) {
      bytes.insert(0, french);
      Chars fc;
      for (unsigned char b : french) fc.push_back(b < 0x80 ? std::string(1, (char)b) : utf8_of(b));
      m.t.insert(m.t.begin(), fc.begin(), fc.end());
      iso += 5;
    }
    c.original = bytes;
  }
  high = false;   // the French letters added count too
  for (unsigned char b : c.original) high |= b >= 0x80;
  c.load_message = !high ? "ASCII text" : c.latin1 ? "ISO-8859 text" : "UTF8 Unicode text";
  if (m.ends == Ends::kCrlf) c.load_message += " with CR+LF line terminators";

  // The typed characters come from the same pools.
  std::vector<uint32_t> typed;
  for (const Pool* p : ps)
    for (uint32_t cp : code_points(p->text))
      if (cp != ' ' && !(c.latin1 ? cp > 0xFF || (cp >= 0x80 && cp < 0xA1) : utf8_lossy(cp)))
        typed.push_back(cp);
  for (uint32_t cp : code_points("abcxyz ,.;'"))
    typed.push_back(cp);

  // The steps, each a few keys and the model's change.
  std::vector<std::string>& k = c.keys;
  auto counted = [&](bool right, size_t count) {
    // ^U multiplies by four: 64, 16 and 4 steps, then single ones.
    static const size_t sizes[] = {64, 16, 4, 1};
    for (int s = 0; s < 4; s++)
      for (; count >= sizes[s]; count -= sizes[s]) {
        for (int u = 0; u < 3 - s; u++) k.push_back("ctrl+u");
        k.push_back(right ? "Right" : "Left");
        if (right) m.forward(sizes[s]);
        else m.backward(sizes[s]);
      }
  };
  auto units_to = [&](size_t target) {
    size_t u = 0;
    for (size_t p = 0; p < target; p += m.unit_after(p)) u++;
    return u;
  };
  size_t n_steps = 6 + r.below(16);
  for (size_t s = 0; s < n_steps; s++) {
    bool was_kill = false;
    size_t what = r.below(100);
    bool line_short = !c.mode->folds || m.short_line(m.pt);
    if (what < 34) {
      uint32_t cp = r.pick(typed);
      bool separator = cp == ' ' || cp == ',' || cp == ';' || cp == '.';
      if (c.mode->spelling && separator && rewritable(m.word_before())) cp = '!';
      k.push_back(key_of(cp));
      m.type(utf8_of(cp));
    } else if (what < 38) {
      bool after_blank = m.pt == 0 || m.t[m.pt - 1] == " " || m.t[m.pt - 1] == "\n";
      if (!after_blank) continue;
      k.push_back("Tab");
      m.type("\t");
    } else if (what < 45) {
      k.push_back("Return");
      m.new_line();
    } else if (what < 51) {
      k.push_back("BackSpace");
      m.rubout();
    } else if (what < 56) {
      k.push_back(r.chance(50) ? "Delete" : "ctrl+d");
      m.delete_char();
    } else if (what < 62) {
      bool right = r.chance(50);
      size_t count = r.chance(70) ? 1 : r.below(40);
      if (count == 1) {
        k.push_back(right ? (r.chance(70) ? "Right" : "ctrl+f") : (r.chance(70) ? "Left" : "ctrl+b"));
        if (right) m.forward(1);
        else m.backward(1);
      } else {
        // A count larger than the characters left moves nowhere.
        size_t m4 = 1 + r.below(3), amount = (size_t)1 << (2 * m4);
        for (size_t u = 0; u < m4; u++) k.push_back("ctrl+u");
        k.push_back(right ? "Right" : "Left");
        if (right) m.forward(amount);
        else m.backward(amount);
      }
    } else if (what < 66) {
      // To a place of the text from its start: in a long line, often just after a blank,
      // where a folded line's screen line begins.
      size_t target = r.below(m.n() + 1);
      std::vector<size_t> blanks;
      for (size_t i = 0; i < m.n(); i++)
        if (m.t[i] == " " && !m.short_line(i)) blanks.push_back(i);
      if (c.mode->folds && !blanks.empty()) {
        std::vector<size_t> folds = m.fold_blanks(r.pick(blanks));
        if (!folds.empty()) blanks = folds;
      }
      bool near_blank = !blanks.empty() && r.chance(70);
      // Just after a blank is where the next screen line begins.
      if (near_blank) target = std::min(m.n(), r.pick(blanks) + (r.chance(80) ? 1 + r.below(2) : 0));
      while (target > 0 && target < m.n() && m.crlf_at(target - 1)) target--;
      k.push_back("Home");
      m.pt = 0;
      counted(true, units_to(target));
      // What is typed where a screen line may begin: a swap, or a line split.
      if (near_blank && r.chance(80)) {
        bool swap = r.chance(65);
        k.push_back(swap ? "ctrl+t" : "Return");
        if (swap) m.twiddle();
        else m.new_line();
      }
    } else if (what < 69) {
      bool home = r.chance(50);
      k.push_back(home ? "Home" : "End");
      m.pt = home ? 0 : m.n();
    } else if (what < 74) {
      bool start = r.chance(50);
      bool screen = line_short && r.chance(50);
      k.push_back(std::string(screen ? "" : "shift+") + (start ? "ctrl+a" : "ctrl+e"));
      m.pt = start ? m.line_start(m.pt) : m.line_end(m.pt);
    } else if (what < 80) {
      if (!line_short) continue;
      bool up = r.chance(50), start = r.chance(50);
      bool screen = !c.mode->folds && r.chance(50);
      k.push_back(up ? "Up" : "Down");
      k.push_back(std::string(screen ? "" : "shift+") + (start ? "ctrl+a" : "ctrl+e"));
      if (up) m.up();
      else m.down();
      m.pt = start ? m.line_start(m.pt) : m.line_end(m.pt);
    } else if (what < 88) {
      k.push_back("ctrl+t");
      m.twiddle();
    } else if (what < 95) {
      if (!line_short) continue;
      k.push_back("ctrl+k");
      m.kill_line();
      was_kill = true;
    } else {
      if (m.kills.empty()) continue;
      k.push_back("ctrl+y");
      m.yank();
    }
    if (!was_kill) m.kill_append = false;
  }
  if (!m.changed) {   // a save writes only a changed buffer
    k.push_back("x");
    m.type("x");
  }
  c.expected = m.bytes();
  return c;
}

std::string describe(const Case& c, const std::string& name) {
  std::string keys;
  for (const std::string& k : c.keys) keys += k + " ";
  return "seed " + std::to_string(c.seed) + " (replay: NUVK_PROPERTY_SEED=" +
         std::to_string(c.seed) + "), " + name + " in " + c.mode->name + " mode, " +
         (c.latin1 ? "Latin-1" : "UTF-8") + ", " + c.ending_name + " line ends, " +
         (c.final_newline ? "with" : "without") + " a final newline\n  text: " +
         shown(c.original) + "\n  keys: " + keys;
}

struct FileStamp {
  ino_t ino = 0;
  int64_t mtime_ns = -1;
  bool operator==(const FileStamp& o) const { return ino == o.ino && mtime_ns == o.mtime_ns; }
};

FileStamp stamp(const std::string& path) {
  struct stat st;
  FileStamp f;
  if (stat(path.c_str(), &st) == 0) {
    f.ino = st.st_ino;
    f.mtime_ns = (int64_t)st.st_mtim.tv_sec * 1000000000 + st.st_mtim.tv_nsec;
  }
  return f;
}

uint64_t env_number(const char* name, uint64_t fallback) {
  const char* v = getenv(name);
  return v && *v ? strtoull(v, nullptr, 10) : fallback;
}

}  // namespace

TEST(TypedEditsProperty, SavedFileMatchesTheModel) {
  const char* old_lang = getenv("LANG");
  std::string saved_lang = old_lang ? old_lang : "";
  setenv("LANG", "en_US.UTF-8", 1);   // a file of plain ASCII takes the locale's UTF-8
  // By default seeds 1 to 28 and a few that once found faults: a long CR-LF line split in a
  // file of mixed endings (72), a CR of the text before a line end (88, 92), ^T at a fold (44),
  // ^T after a kept CR-LF (358), an LF line killed and yanked back between CR-LF lines (917),
  // Return indenting in C files of LF and of mixed endings (3025, 4045).
  std::vector<uint64_t> seeds;
  for (uint64_t i = 1; i <= 28; i++) seeds.push_back(i);
  for (uint64_t i : {44, 72, 88, 92, 358, 917, 3025, 4045}) seeds.push_back(i);
  // A seed alone replays its case; with a number of cases, that many from it.
  if (getenv("NUVK_PROPERTY_SEED") || getenv("NUVK_PROPERTY_CASES")) {
    const uint64_t first = env_number("NUVK_PROPERTY_SEED", 1);
    const uint64_t count = env_number("NUVK_PROPERTY_CASES", 1);
    seeds.clear();
    for (uint64_t i = 0; i < count; i++) seeds.push_back(first + i);
  }
  accented_bare_forms();   // read once, before the clock of the first case runs

  E2eSession s;
  int clean = 0, failed = 0;
  for (uint64_t seed : seeds) {
    Case c = make_case(seed);
    char name[64];
    snprintf(name, sizeof name, "prop%06llu%s", (unsigned long long)c.seed, c.mode->ext);
    std::string path = s.path(name);
    std::string what = describe(c, name);
    E2eSession::write_file(path, c.original);
    FileStamp before = stamp(path);
    size_t mark = s.message_mark();
    if (s.run_nuvk({name}).status != 0 || !s.wait_window(name, 10)) {
      ADD_FAILURE() << "could not open the file: " << what;
      failed++;
      continue;
    }
    // What the editor says of the encoding and line ends is what the model assumes.
    testing::AssertionResult read_as = s.wait_message(c.load_message, 5, mark);
    if (!read_as) {
      ADD_FAILURE() << "read otherwise than the model: " << read_as.message() << "\n" << what;
      failed++;
      s.send_keys(name, {"ctrl+x", "ctrl+c"});
      continue;
    }
    // A character the keyboard lacks is typed through a key xdotool maps for the moment and
    // maps back after it: it reaches a server that is waiting, which reads it in time. So the
    // keys go in batches, each such character first in its own.
    std::vector<std::string> keys = c.keys;
    keys.push_back("ctrl+x");
    keys.push_back("ctrl+s");
    for (size_t from = 0; from < keys.size();) {
      size_t to = from + 1;
      while (to < keys.size() && !mapped_for_the_moment(keys[to])) to++;
      EXPECT_TRUE(s.wait_quiet(10));
      EXPECT_TRUE(s.send_keys(name, std::vector<std::string>(keys.begin() + (long)from,
                                                              keys.begin() + (long)to)));
      from = to;
    }
    testing::AssertionResult written = E2eSession::wait_until(
        "the file saved", [&] { return !(stamp(path) == before); }, 15);
    EXPECT_TRUE(s.wait_quiet(10));
    std::string got = E2eSession::read_file(path);
    if (!written || got != c.expected) {
      if (const char* dir = getenv("NUVK_PROPERTY_DUMP")) {   // the case's files, to replay by hand
        std::string base = std::string(dir) + "/" + name;
        E2eSession::write_file(base + ".in", c.original);
        E2eSession::write_file(base + ".want", c.expected);
        E2eSession::write_file(base + ".got", got);
        std::string keys_line;
        for (const std::string& k : c.keys) keys_line += k + " ";
        E2eSession::write_file(base + ".keys", keys_line + "\n");
      }
      ADD_FAILURE() << (written ? "" : std::string(written.message()) + "\n") << what << "\n  "
                    << difference(c.expected, got) << "\n  messages: "
                    << shown(s.messages().substr(mark), 300);
      failed++;
    } else {
      clean++;
    }
    s.send_keys(name, {"ctrl+x", "ctrl+c"});
  }
  printf("typed-edit cases: %d clean, %d failed, seeds %llu..%llu\n", clean, failed,
         (unsigned long long)seeds.front(), (unsigned long long)seeds.back());
  if (old_lang) setenv("LANG", saved_lang.c_str(), 1);
  else unsetenv("LANG");
}
