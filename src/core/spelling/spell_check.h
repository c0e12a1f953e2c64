#pragma once
// Spelling: classifies words against a mode's lists and marks misspelt words in the top three
// bits of the attribute bytes (the underline class the view draws).
#include <cstdint>
#include <vector>

#include "core/spelling/word_list.h"

class BufferView;
class NuvMode;
class TextBuffer;

enum SpellClass { kSpellOk = 0, kSpellUnknown = 1, kSpellSeveral = 2, kSpellOne = 3, kSpellOther = 4 };
constexpr int kSpellShift = 5;
constexpr unsigned char kStyleBits = 0x1f;
constexpr int kMaxWordLen = 255;

// The lists a buffer is checked against: the active one (main, or alternate when use_alt), the
// other one, and the personal list, searched first.
struct SpellLists {
  WordList* active = nullptr;
  WordList* other = nullptr;
  WordList* personal = nullptr;
};
SpellLists lists_of(NuvMode* mode, bool use_alt);
// The same without waiting for lists being read (word_list_if_read): while one is, the lists
// are null and `pending` is set.
SpellLists lists_if_read(NuvMode* mode, bool use_alt, bool& pending);

// The language the status bar shows for a buffer of this (effective) mode: that of the list
// being checked (alternate when use_alt), else that of the first submode whose list of the same
// kind has a known one; kLangUnknown with spelling off or when none is known.
int shown_language(NuvMode* mode, bool spelling, bool use_alt);

struct WordFinding {
  int cls = kSpellOk;        // SpellClass; kSpellOne also for an other-list variant
  Alias* variant = nullptr;  // the one accented variant
  bool lowered = false;      // found only with its first letter lowered
  int variants = 0;
  Alias* run_first = nullptr;   // the run of variants (several)
  Alias* run_last = nullptr;
};
// The word's bytes as given (len bytes, no NUL needed).
WordFinding classify_word(const SpellLists& lists, const unsigned char* word, int len);

// Bytes of the buffers' one-byte code that Latin-1 lacks (core/text/encodings.cpp).
constexpr unsigned char kUpperOe = 0xAA, kLowerOe = 0xBA, kRightQuote = 0xB4;

// A letter of a checked word: ASCII letters, the Latin-1 letters (0xC0 up, without the
// multiplication and division signs), and Œ and œ.
inline bool spell_letter(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c != 0xD7 && c != 0xF7) ||
         c == kUpperOe || c == kLowerOe;
}
inline bool spell_upper(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7);
}

struct CheckResult {
  bool ran = false;
  int words = 0;      // distinct words looked at
  int problems = 0;   // distinct words with a finding
};
// Marks the buffer's misspelt words, or only counts them; never changes the text (a word is
// corrected only as it is typed). skip_cursor_word leaves the word being typed alone.
CheckResult check_buffer(BufferView& v, bool use_alt, bool strict, bool counting,
                         bool skip_cursor_word);
// Only counts, in the text of [from, to) (offsets of text before any gap).
CheckResult count_problems(BufferView& v, bool use_alt, bool strict, int64_t from, int64_t to);

// A large buffer's words marked a slice at a time between events, as colours are: what is
// shown first, then the rest from the start, the buffer's spell_pending being where the marks
// stop being right. A whole check, a change of mode or of lists ends the wait.
namespace spell_slices {
// The buffer's marks are made later, those of [shown_from, shown_to) at once (once its lists
// are read); false when there is no list to check against. With guess, the language of the
// text is told (choose_list) before any mark is made.
bool check_later(BufferView& v, bool use_alt, bool strict, int64_t shown_from,
                 int64_t shown_to, bool guess = false);
// With guess, asked once the lists are read, before the buffer's first marks: the list to check
// it with (the alternate one or not), given the one asked for.
extern bool (*choose_list)(BufferView& v, bool use_alt);
// Marks what a view is about to show when the buffer still waits.
void check_shown(BufferView& v, int64_t from, int64_t to);
// An edit moves the place the wait has reached with the text.
void text_edited(TextBuffer* b, int64_t offset, int64_t removed, int64_t inserted);
// Marks at most bytes of the first waiting buffer, stopping after about seconds; true while
// some buffer still waits.
bool slice(int64_t bytes, double seconds);
bool work_waits();
// Some word list is still being read: slices do nothing for a buffer that waits for it.
bool lists_pending();
std::vector<TextBuffer*> waiting_buffers();
void done(TextBuffer* b);   // no more waiting: checked whole, or gone
extern void (*work_hook)();  // called when a buffer starts waiting
}  // namespace spell_slices

// Checks the word before the cursor (before the separator just typed with after_separator 1)
// and the one under it, and marks them. typed_from: where the text typed by the keys since the
// last other command begins (-1: this edit was not typed). Only a word ending where that text
// ends, with at least its last letter typed, is rewritten, and only when no list holds it as it
// stands: to its one accented variant when that only adds accents (unless no_replace), or
// elided ("larbre" becomes "l'arbre", elide_key being the blank or punctuation just typed).
// Each rewrite is an undo step of its own. When a word ending at the cursor, typed without a
// separator after it, was replaced, the original goes into saved (at most saved_size bytes)
// and saved_len. Nothing is checked while the lists are still being read.
bool correct_typo_at(BufferView& v, bool use_alt, bool strict, int after_separator,
                     bool no_replace, int64_t typed_from, int elide_key, unsigned char* saved,
                     int saved_size, int& saved_len);

// Percent of misspelt distinct words of a text for a mode (100 when it cannot be checked).
double spell_score_of(NuvMode* mode, const unsigned char* text, int64_t len);
// Replaces len bytes at off by text (new_len), logged as a deletion and an insertion; the
// cursor keeps its place in the text.
bool replace_logged(BufferView& v, int64_t off, int old_len, const unsigned char* text,
                    int new_len);
