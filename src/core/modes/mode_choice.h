#pragma once
#include <cstdint>
#include <cstdio>

class NuvMode;

// The choice of a mode for a file, from its name (suffix patterns) and its content (magic
// patterns run with the search expressions), with priorities.
namespace mode_choice {

constexpr int kSampleSize = 32768;
constexpr int kDefaultLastLine = 20000;

// The suffix matcher: patterns separated by blanks, "*" "?" "[...]" wild cards. The display
// side installs the file dialog's; the default is the system's.
extern bool (*match_suffixes)(const char* patterns, const char* name);
// The spelling score of a mode over the text (percent of misspelt words, 100 when it cannot be
// checked) and whether a mode's main word list is loaded; null: no spelling.
extern double (*spell_score)(NuvMode* mode, const unsigned char* text, int64_t len);
extern bool (*dictionary_loaded)(NuvMode* mode);

// The name matches one of the patterns, or one of them followed by ".gz".
bool name_matches(const char* suffix, const char* name);
// The magic score of a text: lines of the range matching positive alternatives, 0 when a
// negative one matches, -1 for a bad magic (reported on standard error).
int magic_score(const char* magic, const unsigned char* from, const unsigned char* to);
// a before b after spelling: scores 4 or more apart by score, else by priority.
bool score_before(const NuvMode* a, const NuvMode* b);
// Orders candidates by score_before around the best score, so that the order is consistent.
void sort_candidates(NuvMode** modes, int n);
// Inflates a gzip member held in memory, also a cut one: the bytes produced, -1 when corrupt.
int mem_inflate(const unsigned char* in, int size, unsigned char* out, int out_size);
// The first bytes of a file (inflated when it is gzip), the file rewound; gz tells it was.
int read_sample(FILE* f, unsigned char* out, int cap, bool& gz);

struct Result {
  NuvMode* mode = nullptr;
  bool by_spelling = false;
};
// has_content: sample holds the start of the text (false: only the name is known).
Result choose(const char* name, const unsigned char* sample, int64_t len, bool has_content,
              bool gz);

}  // namespace mode_choice
