#pragma once
#include <cstdint>

// The small anchored pattern language of mode regions, keywords, paragraph delimiters and
// include directives. Unlike the search expressions it matches only at the position it is
// given, its "*" and "+" are lazy, it has one "\(" "\)" group, "$" takes the newline itself,
// "." takes any byte (a newline too), alternatives exist only as a top-level list split at
// "|", and case is never folded. Matching never reads at or past `end`.
namespace mode_pattern {

constexpr int kMaxAlternatives = 32;

// The farthest byte any match has read: every match raises it, so whoever needs to know how
// far a scan looked ahead sets it first.
extern const unsigned char* farthest;

// The length matched at text (0: no match); when the pattern opened and closed its group, the
// group's length, with its start in *group (when given).
int re_match(const char* pattern, const unsigned char* text, const unsigned char* end,
             const unsigned char** group = nullptr);
// The first non-zero re_match of the alternatives of patterns, in order; else 0.
int xre_match(const char* patterns, const unsigned char* text, const unsigned char* end,
              const unsigned char** group = nullptr);
// The fixed match length of a pattern: -1 with "*" or "+", -2 when a "[" class is not closed.
// plain: a literal word (no ".", class, "*", "+" or leading "^"); the backslashes of such a
// literal (other than those of "\(" "\)") are removed in place.
int re_length(char* pattern, bool& plain);
// Whether some match of the pattern can begin with the byte c (an exhausted pattern can).
bool can_begin_with(const char* pattern, unsigned char c);
// The same for a "|" list: some alternative can.
bool any_can_begin_with(const char* patterns, unsigned char c);

}  // namespace mode_pattern
