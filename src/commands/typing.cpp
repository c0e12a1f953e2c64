#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "commands/dispatch_state.h"
#include "commands/spelling_state.h"
#include "commands/text_scan.h"

// Typing: characters, tabs, new lines, numbers and texts. A count is typed as one text: one
// insertion (and at most one overwrite before it), so the buffer is re-coloured once however
// large the count.

bool (*NuvWidget::correct_typo_hook)(NuvWidget*, int, bool) = nullptr;

namespace {

// Typed keys that end a word: a word corrected as it was typed stays corrected after them.
bool ends_word(int k) { return k && strchr("\t\n !\"'),.;?", k); }

// n copies of c at the cursor, the first `over` of them overwriting the bytes there.
bool put_copies(NuvWidget& w, unsigned char c, int n, int over) {
  if (n < 1) return true;
  unsigned char* text = new (std::nothrow) unsigned char[(size_t)n];
  if (!text) {
    w.message("Not enough memory to insert %d characters", n);
    return false;
  }
  memset(text, c, (size_t)n);
  bool ok = true;
  if (over > 0) ok = w.replace_string(text, over);
  if (ok && n > over) ok = w.insert_string(text + over, n - over);
  delete[] text;
  return ok;
}

// How many of n typed characters overwrite: overwriting stops at the line end (and, for words,
// at a separator), where the rest is inserted. One-line fields always insert.
int overwritten(NuvWidget& w, int n, bool words) {
  if (w.monoline || n < 1) return 0;
  const char* delims = w.word_delimiters();
  int room = w.buf_end - w.point < n ? (int)(w.buf_end - w.point) : n;
  int k = 0;
  // A CR kept before the newline belongs to the line end, which typing never overwrites.
  while (k < room && w.point[k] != '\n' && !(words && is_separator(delims, w.point[k])) &&
         !(w.point[k] == '\r' && after_kept_cr(w, w.point + k + 1)))
    k++;
  return k;
}

// n new lines at the cursor, each ended as the line they split.
bool split_line(NuvWidget& w, int n) {
  if (n < 1) return true;
  if (!splits_crlf_line(w, w.point)) return put_copies(w, '\n', n, 0);
  std::string crlf;
  for (int i = 0; i < n; i++) crlf += "\r\n";
  return w.insert_string((const unsigned char*)crlf.data(), (int)crlf.size());
}

}  // namespace

bool NuvWidget::insert_repeated(unsigned char c, int n) { return put_copies(*this, c, n, 0); }

void NuvWidget::leave_word_replace() {
  if (!word_replace) return;
  word_replace = false;
  if (edit) message("Leaving word replace submode");
}

void NuvWidget::correct_typo(int after_separator, bool no_replace) {
  if (spelling && correct_typo_hook) correct_typo_hook(this, after_separator, no_replace);
}

// The corrector replaced the word before the cursor, and the key typed now shows that the word
// was not finished: the word goes back to what was typed. It spans from the separator before
// the cursor (or the buffer start) to the cursor, whatever its length now.
void NuvWidget::restore_typed_word() {
  int len = spell_state->kept_len();
  if (len < 1 || len > SpellingState::kWordSize) return;
  const char* delims = word_delimiters();
  if (is_separator(delims, *point) && !ends_word(*point)) return;
  unsigned char* start = point;
  while (start > buf_start && point - start <= SpellingState::kWordSize &&
         !is_separator(delims, start[-1]))
    start--;
  if (start > buf_start && !is_separator(delims, start[-1])) return;   // longer than any word held
  int old_len = (int)(point - start);
  if (old_len == 0) return;   // no word before the cursor: nothing was corrected there
  int off = (int)(start - buf_start);
  bool logged = !undoing && !undo_suspended;
  if (logged) undo_write_block(kUndoDelete, off, start, old_len, attr_start + off);
  if (!replace(start, old_len, spell_state->kept_word(), len)) return;
  if (logged) undo_write_block(kUndoInsert, off, buf_start + off, len, nullptr);
}

bool NuvWidget::self_insert(int numarg, void* arg) {
  // Bound with a text, numarg is the key; the key is typed once.
  bool typed = !is_text_arg(arg);
  int k = typed ? (int)(intptr_t)arg & 0xff : numarg & 0xff;
  int n = count_of(numarg, arg);
  if (!can_edit_here()) return false;
  if (k == '\n' && no_newline) return false;
  open_command_block(true);
  Command self = &NuvWidget::self_insert;
  const bool goes_on = dispatch->previous_command == self;
  if (spell_state->word_kept() && spell_state->last_key_typed() && goes_on && !ends_word(k))
    restore_typed_word();
  spell_state->key_typed(typed, goes_on, point - buf_start);

  int over = drawing.overwrite_mode ? overwritten(*this, n, false)
             : word_replace ? overwritten(*this, n, true)
                            : 0;
  if (!put_copies(*this, (unsigned char)k, n, over)) return false;
  if (spelling) {
    bool no_replace =
        !edit_options.strict_accent_check && !is_separator(word_delimiters(), point[-1]);
    spell_state->correcting(true);
    correct_typo(k == ' ' || k == ',' || k == ';' || k == '.', no_replace);
    spell_state->correcting(false);
  }
  spell_state->key_done(point - buf_start);
  if (after_paste_cb) after_paste_cb(this, 1, 1, k);
  return true;
}

bool NuvWidget::self_replace(int numarg, void* arg) {
  int k = is_text_arg(arg) ? numarg & 0xff : (int)(intptr_t)arg & 0xff;
  int n = count_of(numarg, arg);
  if (!can_edit_here()) return false;
  if (k == '\n' && no_newline) return false;
  open_command_block(true);
  if (!put_copies(*this, (unsigned char)k, n, overwritten(*this, n, false))) return false;
  correct_typo(0, false);
  if (after_paste_cb) after_paste_cb(this, 1, 1, k);
  return true;
}

// Repeat-command then types the tab again.
bool NuvWidget::tabulation(int numarg, void* arg) {
  int n = count_of(numarg, arg);
  if (!editing_preamble(true)) return false;
  if (!insert_repeated('\t', n)) return false;
  if (after_paste_cb) after_paste_cb(this, 1, 1, keys::kTab);
  dispatch->last_step.set(&NuvWidget::self_insert, n, key_arg(keys::kTab));
  return true;
}

bool NuvWidget::new_line(int numarg, void* arg) {
  if (no_newline || !editing_preamble(true)) return false;
  return split_line(*this, count_of(numarg, arg));
}

bool NuvWidget::open_line(int numarg, void* arg) {
  int n = count_of(numarg, arg);
  if (no_newline || !editing_preamble(true)) return false;
  int64_t at = point - buf_start;
  if (!split_line(*this, n)) return false;
  move_point_to(buf_start + at);
  return true;
}

bool NuvWidget::insert_numarg(int numarg, void* arg) {
  if (!editing_preamble(false)) return false;
  char text[16];
  int len = snprintf(text, sizeof text, "%d", count_of(numarg, arg));
  return insert_string((const unsigned char*)text, len);
}

// The hard line: soft breaks do not count.
bool NuvWidget::insert_line_number(int, void*) {
  if (!editing_preamble(false)) return false;
  char text[16];
  int len = snprintf(text, sizeof text, "%d", num_line(point));
  return insert_string((const unsigned char*)text, len);
}

bool NuvWidget::insert_chars(int numarg, void* arg) {
  if (!is_text_arg(arg) || numarg < 1) return false;
  const unsigned char* text = (const unsigned char*)arg;
  int len = (int)strnlen((const char*)text, (size_t)numarg);
  if (len == 0 || !can_edit_here()) return false;
  if (no_newline && memchr(text, '\n', (size_t)len)) return false;
  open_command_block(true);
  const std::string ended = line_ends_for(*this, point, text, (size_t)len);
  return insert_string((const unsigned char*)ended.data(), (int)ended.size());
}

bool NuvWidget::insert_octal(int, void*) {
  if (!can_edit_here()) return false;
  dispatch->submode = kSubmodeOctal;
  dispatch->octal_code = 0;
  dispatch->octal_digits = -1;
  message("Octal:");
  return false;
}
