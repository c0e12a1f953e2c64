#pragma once
// Word lists (main, alternate, personal) and alias tables: sorted tables of entries searched by
// bisection in the folded order (accents folded to base letters, case kept). A list named by
// several modes is read once; modes find it by path, so a list re-read after an addition is seen
// by every mode that names it.
#include <cstdint>

// One entry: the word, its replacement (the word itself for a one-word line), the match length
// and flag written by the alternate-spelling search (in alias tables flag 1: a pattern).
struct Alias {
  char* word;
  char* replacement;
  uint16_t match_len;
  uint8_t flag;
};

extern const unsigned char* const no_accents;   // 256 entries

// Folded order of two NUL-terminated words; a prefix comes first.
int folded_compare(const char* a, const char* b);
// Whole-word folded bisection for the len bytes of word (they need no NUL after them).
Alias* exbsearch(const char* word, int len, Alias* table, int count);
// First entry (in table order) whose word begins with the len folded bytes of prefix, or null.
Alias* prefix_search(const char* prefix, int len, Alias* table, int count);
bool folded_prefix(const char* word, const char* prefix, int len);
// The entry of a UTF-8 list holds a character the buffers' one-byte code lacks (Greek, CJK),
// kept in UTF-8: it can be looked up but not typed as it stands.
bool has_utf8_character(const char* word);

// Parses text (len bytes) into a table closed by a null word; count is the number kept. The
// entries point into *copy, which the caller frees (delete[]) with the table.
Alias* make_alias_table(const unsigned char* text, int64_t len, int& count, bool sort,
                        char** copy, bool dedupe, bool* was_unsorted);

constexpr int kLangUnknown = 127;
constexpr int kNumLanguages = 6;
extern const char* const lang_name[kNumLanguages];   // Latin-1
extern const char* const lang_code[kNumLanguages];

struct WordList {
  WordList* next = nullptr;
  Alias* table = nullptr;
  int count = 0;
  uint16_t* use = nullptr;       // use counts, one per entry; null for a personal list
  char* path = nullptr;          // as the mode names it
  char* store = nullptr;         // the file read and written: path, or the copy under home
  char* text = nullptr;
  int64_t text_size = 0;
  bool gzip = false;
  bool utf8 = false;             // the file is UTF-8; the table holds Latin-1
  bool has_oe = false;           // some word is spelt with œ or Œ
  bool personal = false;
  uint8_t language = kLangUnknown;
};

enum { kMainList = 0, kAltList = 1, kPersonalList = 2 };

// The list of path, loaded on first use (null path: null). Errors go to standard error and
// leave the list empty.
WordList* load_word_list(const char* path, int which);
// The same without waiting: a large compressed list takes long to read and sort, so it is read
// by a thread of its own, started here; meanwhile the result is null and `pending` is set.
// load_word_list waits for a list being read so.
WordList* word_list_if_read(const char* path, int which, bool& pending);
// Some list is still being read (those read meanwhile are taken in).
bool word_lists_pending();
WordList* find_word_list(const char* path);
WordList* all_word_lists();
// Appends a word to a personal list and re-reads it: 0 done, 1 no list, 2 cannot append, 3
// cannot read it again, 4 the list is not a regular file.
int add_word(WordList* list, const unsigned char* word, int len);
// Writes every list's use counts into its frequency file (removed when no count is set).
void save_frequencies();
// The frequency file of a list.
void frequency_path(const WordList* list, char* out, int size);
// Directory for sorted copies and frequency files of lists we may not write (under HOME).
const char* private_dict_dir();
// Frees every list (tests).
void free_word_lists();
