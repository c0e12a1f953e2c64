#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// One keyword, pattern or length bucket of a mode's keyword table.
struct KeywordEntry {
  char* word = nullptr;                     // null: empty slot (a length bucket in a pattern slot)
  int length = 0;                           // bytes; pattern slots: -1 whole word, -2 unused
  int style = 0;
  int next_style = 123456;                  // the rule for a neighbouring word (see below)
  int kind = 0;                             // 0 plain, 1 holds colour delimiters, -1 learned
};

// The keywords of one mode: a hashed part of plain words and a short list of patterns kept
// longest first. The names learned from the text (kind -1) have a store of their own that
// grows, so that looking up a word costs the same however many names a text declares; they
// still count against the hashed part's size, beyond which nothing more is learned. Entry
// numbers from kSlots on are learned names. Next-style rules: kNoRule none; 1-31 the next word gets that style; 101-131
// the word before the last ";" of the line gets value - 100; negative: the word before gets
// minus the value.
class KeywordTable {
public:
  static constexpr int kHashed = 4096;
  static constexpr int kPatterns = 64;
  static constexpr int kSlots = kHashed + kPatterns;
  static constexpr int kNoRule = 123456;
  static constexpr int kProbe = 41;

  KeywordTable();
  ~KeywordTable();
  KeywordTable(const KeywordTable&) = delete;
  KeywordTable& operator=(const KeywordTable&) = delete;

  // Bytes are taken as signed, as the colouring loop hashes them; the index is never negative.
  static int hash(const unsigned char* text, int n) {
    int h = 11;
    for (int i = 0; i < n; i++) h = ((h * 17) ^ (signed char)text[i]) & 0xfff;
    return h;
  }
  // The entry of exactly these n bytes; when absent and style >= 0 they are stored with that
  // style and kind. -1 when absent (look-up) or when the hashed part is full.
  int intern(const unsigned char* text, int n, int style, int kind);
  int find(const unsigned char* text, int n) const {
    // Most look-ups are of words no entry of that length begins like: they stop here.
    if (n > 0 && n < kFilterLengths && !(first_bytes[n][text[0] >> 3] & (1 << (text[0] & 7)))) return -1;
    int k = probe(text, n);
    return k >= 0 || learned_.empty() ? k : find_learned(text, n);
  }
  int one_char(unsigned char c) const { return find(&c, 1); }
  KeywordEntry& entry(int k) { return k < kSlots ? slots[k] : learned_[(size_t)(k - kSlots)]; }
  const KeywordEntry& entry(int k) const {
    return k < kSlots ? slots[k] : learned_[(size_t)(k - kSlots)];
  }
  int learned_count() const { return (int)learned_.size(); }
  // Removes a hashed entry or a learned name; the others stay findable.
  void remove(int slot);
  // Removes every learned entry (kind -1).
  void forget_learned();
  // Builds from a mode's expanded keyword text; errors go to standard error.
  void build(const char* text, const char* colour_delimiters);

  KeywordEntry slots[kSlots];
  int n_patterns = 0;                       // pattern slots in use
  bool has_before_rules = false;            // some hashed word colours the word before it
  bool full_reported = false;
  uint64_t changes = 0;                     // grows with every entry added, removed or restyled

private:
  static constexpr int kFilterLengths = 64;
  // Per length, the first bytes some entry of that length has (a set bit may be stale).
  unsigned char first_bytes[kFilterLengths][32] = {};
  void note(const unsigned char* text, int n) {
    if (n > 0 && n < kFilterLengths) first_bytes[n][text[0] >> 3] |= (unsigned char)(1 << (text[0] & 7));
  }
  int probe(const unsigned char* text, int n) const;
  void rehash();
  void refilter();

  int hashed_used_ = 0;                     // words in the hashed part
  std::vector<KeywordEntry> learned_;
  std::vector<int> learned_index_;          // open addressing over learned_, -1 empty; 2^k long
  static uint32_t learned_hash(const unsigned char* text, int n) {
    uint32_t h = 2166136261u;
    for (int i = 0; i < n; i++) h = (h ^ text[i]) * 16777619u;
    return h;
  }
  int find_learned(const unsigned char* text, int n) const;
  int add_learned(const unsigned char* text, int n, int style);
  void index_learned();
  bool place(const char* word, int style, int style2, char op, const bool* delim);
  void insert_pattern(int at, const KeywordEntry& e);
};
