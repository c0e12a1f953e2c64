#pragma once
// Completion candidates of a prefix from four sources, in the order a cycle offers them: the
// mode's alias table, the words of the buffer (nearest first), the personal list and the active
// language list (most used first).
#include <cstdint>
#include <string>
#include <vector>

#include "core/spelling/word_list.h"

class BufferView;
class NuvMode;

enum CompletionSource { kFromAliases = 0, kFromBuffer = 1, kFromPersonal = 2, kFromList = 3 };
constexpr int kMaxPrefix = 255;
constexpr int kMaxExpansion = 256;

struct Candidates {
  std::vector<std::string> texts;   // replacements, escapes not yet applied (aliases)
  // For a pattern alias, the parts of the prefix before and after the match, which stay around
  // its substitution (empty for the other candidates).
  std::vector<std::string> heads, tails;
  // Of each text, which bytes are raw (a mask: 1 at each byte of a character with no one-byte
  // code, else 0); empty when none is.
  std::vector<std::string> raws;
  std::vector<Alias*> entries;      // the list entries (sources 2 and 3), for the use counts
  WordList* list = nullptr;         // the list of source 3
};

// The alias table of a mode (parsed once from its alias text; null when it has none).
Alias* alias_table(NuvMode* mode, int& count);

// Which bytes of [start, start + len) of v's buffer are raw, as Candidates::raws; empty when none.
std::string raw_mask(const BufferView& v, int64_t start, int64_t len);

// The candidates of one source for the prefix at [start, start + prefix.size()) of v's buffer.
// exact: multi-word aliases only when their word is the whole prefix. A candidate equal to the
// prefix is left out.
Candidates completion_candidates(int source, const BufferView& v, NuvMode* mode, bool use_alt,
                                 const std::string& prefix, int64_t start, bool exact,
                                 bool alias_prefix);

// The completion state of a pane: a cycle of one key at one place.
struct CompletionState {
  int cycle_key = -1;               // -1: no cycle
  int64_t cycle_pos = -1;           // cursor offset the cycle belongs to
  int source = 0;
  bool alias_only = false;
  std::string prefix;
  std::string prefix_raw;           // its raw bytes, as Candidates::raws
  unsigned char saved_upper = 0;    // capital of a prefix searched lowered in the main list
  int64_t start = 0;                // where the prefix starts
  int in_place = 0;                 // bytes of the text now standing there
  Candidates cands;
  size_t next = 0;                  // next candidate of cands
  Alias* current = nullptr;         // the list entry in place (sources 2 and 3)
  bool expanded = false;            // an expansion is in place
  bool restart = false;             // the bare prefix is in place: start again at the first source
  void reset() { *this = CompletionState(); }
};
