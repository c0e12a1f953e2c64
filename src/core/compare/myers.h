// One line-by-line comparison of two texts (the linear-space Myers algorithm on line hashes)
// and its result as edit commands or as a text edit script.
//
// The search runs on line equality first (for display, equality but for blanks and tabs):
// lines become small integers, the common head and tail and the lines found in one text only
// are set aside, lines found once in each text cut large inputs into small pieces, and a search
// that grows too costly settles for a good split rather than the best one. For display, each
// changed stretch is then compared again with similar lines counting as equal.
#pragma once
#include <cstdint>
#include <cstdio>
#include <vector>

class Buffer;
struct CommonLines;

enum DiffKind { DIFF_CHANGE = 0, DIFF_INSERT = 1, DIFF_DELETE = 2 };

struct DiffCmd {
  int kind;    // DiffKind
  int line_a;  // line in the first text, from 0
  int line_b;  // line in the second text, from 0
  int count;   // lines
};

// One side of a comparison: a line table with its hashes. starts has lines + 1 entries, the
// last one the end of the text; blank_free may be null.
struct DiffSide {
  const uint64_t* hash = nullptr;
  const uint64_t* blank_free = nullptr;
  const unsigned char* const* starts = nullptr;
  int lines = 0;
  // The last line when it lacks a newline, else -1. The hashes leave the newline out: this
  // line never equals one that has it, however alike their bytes.
  int open_line = -1;

  bool open(int k) const { return k == open_line; }
  // The hash that tells lines apart, the missing newline included.
  uint64_t key(const uint64_t* h, int k) const {
    return k == open_line ? h[k] ^ 0x5bd1e9955bd1e995ull : h[k];
  }
};

class Myers {
 public:
  // exact: lines are equal only when their bytes are (scripts for storage); otherwise lines
  // equal without blanks or similar enough count as equal too (display).
  Myers(const DiffSide& a, const DiffSide& b, bool exact);
  Myers(const Buffer& a, const Buffer& b, bool exact);
  ~Myers();
  Myers(const Myers&) = delete;
  Myers& operator=(const Myers&) = delete;

  // Compares, merges and orders the commands (descending position in the first text; at one
  // position a change comes before an insert). compress pairs deletes and inserts into changes.
  const std::vector<DiffCmd>& process(bool compress);
  const std::vector<DiffCmd>& commands() const { return cmds; }
  // Writes the commands of process(false) as an edit script; false on a write error.
  bool print_script(FILE* out) const;

  // True when the fuzzy measure was still in use at the end (the display's identity score).
  bool fuzzy() const { return fuzzy_on; }
  // True when the work limit cut the comparison short: the lines matched until then stay
  // matched, each stretch still open is one delete and one insert.
  bool stopped() const { return stopped_; }
  // Work units (diagonal steps and snake steps) allowed before the comparison gives up.
  void set_work_limit(uint64_t limit) { work_limit = limit; }
  uint64_t work_done() const { return work; }

  bool equal(int ia, int ib);  // line ia of the first text and line ib of the second

 private:
  Myers(const Buffer& a, const Buffer& b, bool exact, const CommonLines& common);
  // Marks the lines of each text left unmatched by the search on line equality
  // (myers_search.cpp).
  void mark_changes(std::vector<unsigned char>& changed_a, std::vector<unsigned char>& changed_b);
  // Lines [i, i + n) of the first text against [j, j + m) of the second with similar lines
  // equal; false when it would cost more than limit work units.
  bool diff(int i, int n, int j, int m, uint64_t limit);
  void emit(int kind, int a, int b, int count);
  bool similar(int ia, int ib) const;
  int memo_find(uint64_t key, bool& known, signed char& result);

  DiffSide A, B;
  // Lines known equal at the start and at the end before the search (compared as bytes).
  int known_head = 0, known_tail = 0;
  bool exact_;
  bool fuzzy_on;
  bool stopped_ = false;
  uint64_t work = 0;
  uint64_t work_limit;
  uint64_t fuzzy_work = 0;  // spent comparing changed stretches again for display
  uint64_t fuzzy_count = 0;
  std::vector<DiffCmd> cmds;
  std::vector<int> V, W;

  // Fuzzy results remembered per pair of lines; allocated on the first fuzzy test.
  uint64_t* memo_keys = nullptr;
  signed char* memo_vals = nullptr;
  uint32_t memo_cap = 0;
};
