#pragma once

// The search's regular expressions: "^" first, "$" last, ".", "[...]" and "[^...]" with
// ranges, "*" after an item, "\(" "\)" groups (at most 9), "\1" to "\9" back-references and
// "\" quoting. One expression is compiled at a time into static code and matched by
// backtracking, so the engine is not re-entrant. Matching runs over a text range: "." and the
// classes never take its end and "$" matches only there, so a match never leaves the line it
// is given.

// Code items: an opcode and its operands. "*" sets the low bit of the item it follows; after a
// character of several bytes (a literal of each) it makes them a repeated class of that one.
namespace re_code {
enum : unsigned char {
  CBRA = 1,     // group n starts: n
  CCHR = 2,     // literal: the byte
  CDOT = 4,     // any byte
  CCL = 6,      // class: see ClassItem
  NCCL = 8,     // negated class: as CCL
  CDOL = 10,    // end of line
  CEOF = 11,    // end of expression, then a 0
  CKET = 12,    // group n ends: n
  CBACK = 18,   // back-reference to group n: n
  STAR = 1,
};

// A class item: the opcode, the count of its one-byte members (two bytes, low first), the count
// of its ranges of code points, the one-byte members, then each range as its first and last
// code point (three bytes each, high first). A one-byte member is a character of the internal
// code; the ranges hold the characters of several bytes, which no one-byte member can be.
struct ClassItem {
  const unsigned char* bytes;
  int n_bytes;
  const unsigned char* ranges;
  int n_ranges;
  int size;   // of the whole item, opcode included

  explicit ClassItem(const unsigned char* ep)
      : bytes(ep + 4), n_bytes(ep[1] | ep[2] << 8), ranges(bytes + n_bytes), n_ranges(ep[3]),
        size(4 + n_bytes + 6 * n_ranges) {}
  unsigned first(int i) const { return point(ranges + 6 * i); }
  unsigned last(int i) const { return point(ranges + 6 * i + 3); }
  static unsigned point(const unsigned char* p) { return (unsigned)p[0] << 16 | p[1] << 8 | p[2]; }
};
}  // namespace re_code

extern unsigned char expbuf[512];           // the compiled code; 0 first: nothing compiled
extern bool circf;                          // the expression began with "^"
extern int numbra;                          // groups of the compiled expression
extern const unsigned char* braslist[9];    // each group of the last match, null when unset
extern const unsigned char* braelist[9];

// Compiles; null on success, else the error text. A null or empty pattern keeps the
// expression compiled last.
const char* my_re_comp(const char* pattern);
// Leftmost match in a NUL-terminated text: its end, with start set to its beginning; null
// when there is none or the work bound ran out (re_work_ran_out tells which).
const char* my_re_exec(const char* text, const char*& start);

// The work bound: a backtracking expression can take astronomically long on a long line while
// everything waits for it, so each call below may take a number of steps that grows with the
// length of its range, and gives up beyond. True when the last call gave up.
bool re_work_ran_out();
// Leftmost match beginning in [from, to] and lying within [from, to). bol: from is a line
// start ("^" can match only there); eol: to is a line end ("$" can match there); an empty
// match at no_empty_at is passed over (the previous match ended there). Returns 1 with the
// match in start and end, 0 when there is none, -1 when the work bound ran out.
int re_exec_range(const unsigned char* from, const unsigned char* to, bool bol, bool eol,
                  const unsigned char* no_empty_at, const unsigned char*& start,
                  const unsigned char*& end);
// The longest run of literal bytes that every match of the compiled expression holds, so that
// a search can skip the lines without it; length 0 when there is none.
const unsigned char* re_required_literal(int& len);

// Compiles the pattern and stores the substitution template: "&" the match, "\1" to "\9" a
// group, "\" quotes. Null on success, else the error text.
const char* _compsub(const char* pattern, const char* templ);
// Expands the template for the match [start, end) and the groups of the last match: the
// result (NUL-terminated, its length in *length), or null when it does not fit.
const char* _dosub(const unsigned char* start, const unsigned char* end, int* length = nullptr);
// Where byte i of the last expansion came from: its place in the matched text, or null for a
// byte of the template.
const unsigned char* sub_origin(int i);

extern const char kReTooLong[];

// The characters of several bytes in the text being matched. While set, "." and the classes
// take such a character whole (a class by the code point its bytes spell), a literal matches
// it only when the expression spells all its bytes, and no match starts or ends inside one.
// Null: every byte is a character.
struct ReChars {
  virtual ~ReChars() = default;
  virtual int len_at(const unsigned char* p) const = 0;     // bytes of the character at p
  virtual bool boundary(const unsigned char* p) const = 0;  // no character goes across p
};
extern const ReChars* re_chars;             // "re too long."

// The length of the complete UTF-8 sequence at the start of text (n bytes at most), 1 when
// there is none: a prompt keeps a character with no one-byte code as its UTF-8, and a
// replacement inserts it as that character, not as its bytes.
int typed_sequence_len(const unsigned char* text, int n);
