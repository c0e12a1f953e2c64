/*
 * Keeps a mode's keyword table. build() turns the keyword text into words with styles and rules,
 * and place() files each one in the hashed part or in the pattern slots after it. The hashed part
 * is an open-addressed array of kHashed slots stepped by kProbe; the pattern slots are kept
 * longest first. Names learned from a text reach intern() with kind -1 and go into learned_, which
 * has its own power-of-two index, and their entry numbers start at kSlots. first_bytes only ever
 * gains bits through note(), so every removal ends in refilter(), and changes grows when intern()
 * stores a word and on removals.
 */
#include "core/modes/keyword_table.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/modes/global_options.h"
#include "core/modes/mode_info.h"
#include "core/modes/mode_keys.h"
#include "core/modes/mode_pattern.h"

namespace {

// Copies n bytes into a new[] buffer with a terminating zero, so stored words work as C strings;
// the table owns them and frees them with delete[].
char* copy_bytes(const unsigned char* t, int n) {
  char* c = new char[n + 1];
  memcpy(c, t, (size_t)n);
  c[n] = 0;
  return c;
}

// The elements of a list name given in a keyword text, "\t%s\t%s\n" each; false when the name
// is unknown.
bool list_lines(const std::string& name, const std::string& style, std::string& out) {
  std::vector<std::string> items;
  if (name == "loc_opts") {
    for (int i = 0; i < ModeKeys::n_options; i++) items.push_back(ModeKeys::options[i].name);
  } else if (name == "glob_opts") {
    // Rows of uns_g_options without a name are skipped, so the lines follow the display order of
    // the named options.
    for (int i = 0; i < GlobalOptions::kCount; i++)
      if (GlobalOptions::uns_g_options[i].name) items.push_back(GlobalOptions::uns_g_options[i].name);
  } else if (name == "std_fonts") {
    for (const char* f : ModeInfo::std_fonts) items.push_back(f);
  } else if (name == "cst_names") {
    for (const char* c : {"Linux", "MacOSX", "Darwin", "Windows", "IsoLatin", "ISO-8859-1", "UTF-8",
                          "utf8", "FRE", "ENG", "GER", "SPA", "ITA", "POR", "Shift", "Ctrl",
                          "Meta_L", "Meta_R", "Alt_L", "Alt_R", "Meta", "None", "Alt"})
      items.push_back(c);
  } else if (name == "plain_styles" || name == "alias_styles") {
    // Both lists take only style names from kFirstStyle on; alias_styles keeps those with a
    // nonzero alias, plain_styles the others.
    bool alias = name == "alias_styles";
    for (int i = 0; i < ModeKeys::n_style_names; i++) {
      const StyleNameRec& s = ModeKeys::style_names[i];
      if (s.code >= ModeKeys::kFirstStyle && (s.alias != 0) == alias) items.push_back(s.name);
    }
  } else if (name == "cst_values") {
    for (const char* c : {"\"#[0-9a-fA-F]+\"", "\"[0-9]+\"", "true", "false"}) items.push_back(c);
  } else if (name == "var_names" || name == "commands" || name == "cmd_args" || name == "list_parm") {
    // Lists this process has no names for are empty.
  } else {
    // Unknown name: nothing is appended and build() reports it.
    return false;
  }
  // The style token is appended unchecked and becomes a style only when build() parses the line
  // with string2style; cst_values with style S adds four lines, one of them "\ttrue\tS\n".
  for (const std::string& i : items) out += "\t" + i + "\t" + style + "\n";
  return true;
}

}  // namespace

KeywordTable::KeywordTable() {
  // Pattern slots start with length -2, marking them unused; hashed slots keep a null word and
  // length 0.
  for (int i = kHashed; i < kSlots; i++) slots[i].length = -2;
}

KeywordTable::~KeywordTable() {
  // Covers hashed and pattern slots, then learned names; length buckets have a null word.
  for (KeywordEntry& e : slots) delete[] e.word;
  for (KeywordEntry& e : learned_) delete[] e.word;
}

int KeywordTable::find_learned(const unsigned char* text, int n) const {
  // Callers look here only while learned_ has entries, so the index is non-empty, a power of two
  // and at most half full, and the linear probe always reaches a -1. Found names are numbered from
  // kSlots.
  size_t mask = learned_index_.size() - 1;
  for (size_t h = learned_hash(text, n) & mask;; h = (h + 1) & mask) {
    int i = learned_index_[h];
    if (i < 0) return -1;
    const KeywordEntry& e = learned_[(size_t)i];
    if (e.length == n && memcmp(e.word, text, (size_t)n) == 0) return kSlots + i;
  }
}

// The index is kept at most half full.
void KeywordTable::index_learned() {
  // Rebuilt from scratch with at least 64 slots, doubled until it holds 2*count+2: 40 names need
  // 82, so 128 slots.
  size_t size = 64;
  while (size < 2 * learned_.size() + 2) size *= 2;
  learned_index_.assign(size, -1);
  size_t mask = size - 1;
  for (size_t i = 0; i < learned_.size(); i++) {
    const KeywordEntry& e = learned_[i];
    size_t h = learned_hash((const unsigned char*)e.word, e.length) & mask;
    while (learned_index_[h] >= 0) h = (h + 1) & mask;
    learned_index_[h] = (int)i;
  }
}

int KeywordTable::add_learned(const unsigned char* text, int n, int style) {
  KeywordEntry e;
  e.word = copy_bytes(text, n);
  e.length = n;
  e.style = style;
  e.kind = -1;
  e.next_style = kNoRule;
  learned_.push_back(e);
  changes++;
  note(text, n);
  // The index grows before it passes half full: at 64 slots the 31st name fits (2*31+2 = 64) and
  // the 32nd (66 > 64) doubles it. An index emptied by forget_learned() is rebuilt here as well.
  if (2 * learned_.size() + 2 > learned_index_.size()) {
    index_learned();
  } else {
    size_t mask = learned_index_.size() - 1;
    size_t h = learned_hash(text, n) & mask;
    while (learned_index_[h] >= 0) h = (h + 1) & mask;
    learned_index_[h] = (int)learned_.size() - 1;
  }
  // The new name's number is kSlots plus its place in learned_; remove() can move a name and so
  // change its number.
  return kSlots + (int)learned_.size() - 1;
}

void KeywordTable::refilter() {
  // Rebuilt from scratch because note() only sets bits, so after a removal a word's first byte
  // would stay marked. Pattern slots take no part.
  memset(first_bytes, 0, sizeof first_bytes);
  for (int i = 0; i < kHashed; i++)
    if (slots[i].word) note((const unsigned char*)slots[i].word, slots[i].length);
  for (const KeywordEntry& e : learned_) note((const unsigned char*)e.word, e.length);
}

int KeywordTable::probe(const unsigned char* text, int n) const {
  // Walks the chain that intern() fills: steps of kProbe (41, odd) modulo 4096 visit every slot
  // within kHashed probes. An empty slot ends the search, which is correct only while chains have
  // no holes; this is why remove() rehashes.
  int h = hash(text, n);
  for (int probes = 0; probes < kHashed; probes++) {
    const KeywordEntry& e = slots[h];
    if (!e.word) return -1;
    if (e.length == n && memcmp(e.word, text, (size_t)n) == 0) return h;
    h = (h + kProbe) % kHashed;
  }
  return -1;
}

int KeywordTable::intern(const unsigned char* text, int n, int style, int kind) {
  // Learned names (kind -1) are first looked up in both parts. A negative style makes this a
  // look-up only, and a new name goes to learned_, not to the hashed slots.
  if (kind == -1) {
    int k = probe(text, n);
    if (k < 0 && !learned_.empty()) k = find_learned(text, n);
    if (k >= 0 || style < 0) return k;
    // Learned names share the hashed part's size with the mode's words.
    if (hashed_used_ + (int)learned_.size() >= kHashed) return -1;
    return add_learned(text, n, style);
  }
  // Once the hashed words and learned names together reach kHashed, other kinds are only looked
  // up, learned names included.
  if (hashed_used_ + (int)learned_.size() >= kHashed) {
    int k = probe(text, n);
    if (k < 0 && !learned_.empty()) k = find_learned(text, n);
    return k;
  }
  int h = hash(text, n);
  for (int probes = 0; probes < kHashed; probes++) {
    KeywordEntry& e = slots[h];
    if (!e.word) {
      if (style < 0) return -1;
      e.word = copy_bytes(text, n);
      e.length = n;
      note(text, n);
      e.style = style;
      e.kind = kind;
      e.next_style = kNoRule;
      hashed_used_++;
      changes++;
      return h;
    }
    // An existing word is returned as it is: a later call does not replace its style or kind.
    if (e.length == n && memcmp(e.word, text, (size_t)n) == 0) return h;
    h = (h + kProbe) % kHashed;
  }
  return -1;
}

void KeywordTable::rehash() {
  // Every hashed word is taken out and its slot cleared, then each is placed again along its own
  // probe chain. Only the entries move, so no word buffer is freed or copied.
  std::vector<KeywordEntry> kept;
  for (int i = 0; i < kHashed; i++)
    if (slots[i].word) kept.push_back(slots[i]), slots[i] = KeywordEntry();
  for (const KeywordEntry& e : kept) {
    int h = hash((const unsigned char*)e.word, e.length);
    while (slots[h].word) h = (h + kProbe) % kHashed;
    slots[h] = e;
  }
  refilter();
}

void KeywordTable::remove(int slot) {
  changes++;
  // Numbers from kSlots on are learned names. The last name moves into the freed place, taking
  // this number, and the index is rebuilt.
  if (slot >= kSlots && slot - kSlots < (int)learned_.size()) {
    size_t i = (size_t)(slot - kSlots);
    delete[] learned_[i].word;
    learned_[i] = learned_.back();
    learned_.pop_back();
    index_learned();
    refilter();
    return;
  }
  // Pattern slots, numbers out of range and slots already empty are left alone.
  if (slot < 0 || slot >= kHashed || !slots[slot].word) return;
  delete[] slots[slot].word;
  slots[slot] = KeywordEntry();
  hashed_used_--;
  // A probe chain may run through the freed slot: the entries are placed again.
  rehash();
}

void KeywordTable::forget_learned() {
  // With nothing to forget, changes stays as it is.
  if (learned_.empty()) return;
  changes++;
  for (KeywordEntry& e : learned_) delete[] e.word;
  learned_.clear();
  learned_index_.clear();
  refilter();
}

void KeywordTable::insert_pattern(int at, const KeywordEntry& e) {
  // Shifts the pattern slots from at onward one place right and drops the last slot, so callers
  // check n_patterns against kPatterns first.
  for (int i = kSlots - 1; i > at; i--) slots[i] = slots[i - 1];
  slots[at] = e;
  n_patterns++;
}

// Sorted place of a pattern slot of length len: longest first, -1 after the positive ones.
static int pattern_place(const KeywordTable& t, int len) {
  // A fixed length goes after every slot of equal or greater length, so equal lengths keep their
  // placing order; -1 matches no used slot and goes to the end. With lengths 7, 5, -1, a new 5
  // stops at the -1 and takes the third pattern slot.
  int i = KeywordTable::kHashed;
  for (; i < KeywordTable::kHashed + t.n_patterns; i++) {
    int l = t.slots[i].length;
    if (len >= 0 ? (l < len) : (l < -1)) break;
  }
  return i;
}

bool KeywordTable::place(const char* word_in, int style, int style2, char op, const bool* delim) {
  // re_length gets a writable copy, and a plain word is measured from that copy after the call.
  std::string buf(word_in);
  char* word = &buf[0];
  bool plain = false;
  int len = mode_pattern::re_length(word, plain);
  // Lengths -2 and 0 are reported and the line skipped; returning true lets build() go on.
  if (len == -2) {
    fprintf(stderr, "Ill formed regexpr: %s\n", word_in);
    return true;
  }
  if (len == 0) {
    fprintf(stderr, "Null length regexpr: %s\n", word_in);
    return true;
  }
  // The rule for the neighbour: style2 5 gives 5 with '>', -5 with '<' and 105 with '-'; no
  // operator gives kNoRule.
  int next = op == '>' ? style2 : op == '<' ? -style2 : op == '-' ? style2 + 100 : kNoRule;
  if (plain) {
    size_t n = strlen(word);
    bool has_delim = false;
    // A word holding any colour-delimiter byte is stored as kind 1.
    for (size_t i = 0; i < n; i++) has_delim |= delim[(unsigned char)word[i]];
    int slot = intern((const unsigned char*)word, (int)n, style, has_delim ? 1 : 0);
    if (slot < 0) {
      fprintf(stderr, "Too many keywords in the table (max %d).\n", kHashed);
      return false;
    }
    // The rule is set even when intern() found the word already stored, so the last line for a
    // word sets its rule while the first line keeps its style.
    slots[slot].next_style = next;
    // Only a word can follow a word: a keyword of delimiters colours the word before it itself.
    if (next < 0 && !has_delim) has_before_rules = true;
    // A plain word with delimiters also gets a length bucket: a pattern slot with a null word and
    // that length, made once per length.
    if (has_delim) {
      bool bucket = false;
      for (int i = kHashed; i < kHashed + n_patterns; i++)
        if (!slots[i].word && slots[i].length == (int)n) bucket = true;
      if (!bucket) {
        if (n_patterns >= kPatterns) {
          fprintf(stderr, "Too many keywords in the regexpr table (max %d).\n", kPatterns);
          // A full pattern list is reported, but the word stays in the hashed part and building
          // goes on.
          return true;
        }
        KeywordEntry b;
        b.length = (int)n;
        insert_pattern(pattern_place(*this, (int)n), b);
      }
    }
    return true;
  }
  if (n_patterns >= kPatterns) {
    fprintf(stderr, "Too many keywords in the regexpr table (max %d).\n", kPatterns);
    return true;
  }
  int plen = len;
  // A length of -1 from re_length gives a whole-word pattern (-1) when the pattern does not begin
  // with a delimiter other than '[' or '\\', holds no blank or tab, and does not end in a
  // delimiter other than '*', '+' or ']'. Otherwise the pattern is sorted by its text length.
  if (len == -1) {
    size_t n = strlen(word);
    unsigned char first = (unsigned char)word[0], last = (unsigned char)word[n - 1];
    bool whole = (!delim[first] || first == '[' || first == '\\') && !strpbrk(word, " \t") &&
                 (!delim[last] || last == '*' || last == '+' || last == ']');
    plen = whole ? -1 : (int)n;
  }
  KeywordEntry e;
  // Pattern entries keep kind 0 and the copied text.
  e.word = copy_bytes((const unsigned char*)word, (int)strlen(word));
  e.length = plen;
  e.style = style;
  e.next_style = next;
  insert_pattern(pattern_place(*this, plen), e);
  return true;
}

void KeywordTable::build(const char* text_in, const char* colour_delimiters) {
  if (!text_in) return;
  bool delim[256] = {};
  // Colour delimiters default to blank, tab and newline; byte 0 always counts as one.
  for (const char* d = colour_delimiters ? colour_delimiters : " \t\n"; *d; d++)
    delim[(unsigned char)*d] = true;
  delim[0] = true;

  // List names first become lines of their own, placed before the rest of the text.
  std::string lists, rest;
  for (const char* line = text_in; *line;) {
    const char* eol = strchr(line, '\n');
    size_t len = eol ? (size_t)(eol - line) : strlen(line);
    std::string l(line, len);
    size_t b = l.find_first_not_of(" \t");
    bool listed = false;
    // A list reference is a line whose first non-blank byte is '$', with a second '$' before any
    // blank: "$glob_opts$ S" names glob_opts with style S. An unknown name is reported and its
    // line dropped.
    if (b != std::string::npos && l[b] == '$') {
      size_t e = l.find('$', b + 1);
      size_t sp = l.find_first_of(" \t", b);
      if (e != std::string::npos && (sp == std::string::npos || e < sp)) {
        std::string name = l.substr(b + 1, e - b - 1);
        size_t s0 = l.find_first_not_of(" \t", e + 1);
        std::string style = s0 == std::string::npos ? "" : l.substr(s0, l.find_first_of(" \t", s0) - s0);
        if (!list_lines(name, style, lists)) fprintf(stderr, "unknown list name: %s\n", name.c_str());
        listed = true;
      }
    }
    if (!listed) rest += l + "\n";
    line += len + (eol ? 1 : 0);
  }
  // List lines come first. When a listed word is also written out, intern() keeps the list's
  // style, and the written line's rule replaces next_style.
  std::string all = lists + rest;

  for (size_t pos = 0; pos < all.size();) {
    size_t eol = all.find('\n', pos);
    if (eol == std::string::npos) eol = all.size();
    std::string l = all.substr(pos, eol - pos);
    pos = eol + 1;
    size_t i = 0;
    auto skip = [&] {
      while (i < l.size() && (l[i] == ' ' || l[i] == '\t' || l[i] == '\r')) i++;
    };
    auto token = [&] {
      std::string t;
      while (i < l.size() && l[i] != ' ' && l[i] != '\t' && l[i] != '\r') t += l[i++];
      return t;
    };
    skip();
    if (i >= l.size()) continue;
    std::string word;
    // A quoted word runs to the next '"' not preceded by a backslash, and that backslash stays in
    // the word.
    if (l[i] == '"') {
      i++;
      while (i < l.size() && !(l[i] == '"' && l[i - 1] != '\\')) word += l[i++];
      if (i < l.size()) i++;
    } else {
      while (i < l.size() && l[i] != ' ' && l[i] != '\t' && l[i] != '\r') {
        if (l[i] == '\\' && i + 1 < l.size() && (l[i + 1] == ' ' || l[i + 1] == '\t')) i++;
        word += l[i++];
      }
    }
    // An empty word, as from "", skips the line.
    if (word.empty()) continue;
    skip();
    int style = 0, style2 = 0;
    char op = 0;
    std::string s1 = token();
    // A missing first style leaves style 0.
    if (!s1.empty()) style = ModeKeys::string2style(s1.c_str());
    skip();
    std::string s2 = token();
    if (!s2.empty()) {
      style2 = ModeKeys::string2style(s2.c_str());
      skip();
      // After two styles only '>', '<' or '-' may follow; anything else skips the line with a
      // message. With nothing there, the rule stays kNoRule.
      if (i < l.size()) {
        char c = l[i];
        if (c == '>' || c == '<' || c == '-') {
          op = c;
        } else {
          fputs("Syntax...\n", stderr);
          continue;
        }
      }
    }
    // Only a full hashed part stops the build; every other error skips just its line.
    if (!place(word.c_str(), style, style2, op, delim)) return;
  }
}
