#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "commands/dispatch_state.h"
#include "commands/spelling_state.h"
#include "commands/text_scan.h"
#include "core/text/raw_ranges.h"
#include "widget/key_codes.h"

// Typing: characters, tabs, new lines, numbers and texts. A count is typed as one text: one
// insertion (and at most one overwrite before it), so the buffer is re-coloured once however
// large the count.

namespace {

// Typed keys that end a word: a word corrected as it was typed stays corrected after them.
bool ends_word(int k) { return k && strchr("\t\n !\"'),.;?", k); }

// What typed characters overwrite: `chars` whole characters (a raw one is one), `bytes` long.
struct Overwrite {
  int chars = 0;
  int64_t bytes = 0;
};

// Puts `over` out of the way for n characters typed: replaced byte for byte when each is one
// byte, else deleted. The number of characters that still have to be inserted goes to *rest.
bool clear_overwritten(NuvWidget& w, const unsigned char* text, int n, Overwrite over, int* rest) {
  *rest = n;
  if (over.chars < 1) return true;
  if (over.bytes == over.chars && over.chars <= n) {
    *rest = n - over.chars;
    return w.replace_string(text, over.chars);
  }
  return w.delete_char((int)over.bytes);
}

// n copies of c at the cursor, overwriting `over` first.
bool put_copies(NuvWidget& w, unsigned char c, int n, Overwrite over) {
  if (n < 1) return true;
  if (!w.room_for_text(n)) return false;   // before a count's bytes are made
  unsigned char* text = new (std::nothrow) unsigned char[(size_t)n];
  if (!text) {
    w.message("Not enough memory to insert %d characters", n);
    return false;
  }
  memset(text, c, (size_t)n);
  int rest = n;
  bool ok = clear_overwritten(w, text, n, over, &rest);
  if (ok && rest > 0) ok = w.insert_string(text + (n - rest), rest);
  delete[] text;
  return ok;
}

// What n typed characters overwrite: overwriting stops at the line end (and, for words, at a
// separator), where the rest is inserted. A raw character goes whole. One-line fields always
// insert.
Overwrite overwritten(NuvWidget& w, int n, bool words) {
  Overwrite over;
  if (w.monoline || n < 1) return over;
  const char* delims = w.word_delimiters();
  const unsigned char* p = w.point;
  // A CR kept before the newline belongs to the line end, which typing never overwrites.
  while (over.chars < n && p < w.buf_end && *p != '\n' && !(words && is_separator(delims, *p)) &&
         !(*p == '\r' && after_kept_cr(w, p + 1))) {
    p += char_len_at(w, p);
    over.chars++;
  }
  over.bytes = p - w.point;
  return over;
}

Overwrite typed_overwrite(NuvWidget& w, int n) {
  return w.drawing.overwrite_mode ? overwritten(w, n, false)
         : w.word_replace        ? overwritten(w, n, true)
                                 : Overwrite();
}

// n new lines at the cursor, each ended as the line they split.
bool split_line(NuvWidget& w, int n) {
  if (n < 1) return true;
  if (!splits_crlf_line(w, w.point)) return put_copies(w, '\n', n, {});
  if (!w.room_for_text(2 * (int64_t)n)) return false;
  std::string crlf;
  for (int i = 0; i < n; i++) crlf += "\r\n";
  return w.insert_string((const unsigned char*)crlf.data(), (int)crlf.size());
}

// Typed text goes after the cluster the cursor stands in (a search or a mark may leave it
// inside one), never between a letter and its marks or inside an emoji sequence.
void leave_cluster(NuvWidget& w) {
  if (!w.cluster_boundary(w.point)) w.move_point_to(w.point + w.cluster_len_at(w.point));
}

}  // namespace

bool NuvWidget::insert_repeated(unsigned char c, int n) { return put_copies(*this, c, n, {}); }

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
  if (arg == key_arg(keys::kTypedText)) {
    // A character with no one-byte code: the step recorded is the character's own, since the
    // dispatcher forgets its text once it is typed.
    std::string text = dispatch->typed_text;
    if (text.empty()) return false;
    dispatch->last_step.set(&NuvWidget::insert_typed, numarg, text.c_str());
    return insert_typed(numarg, (void*)text.c_str());
  }
  // Bound with a text, numarg is the key; the key is typed once.
  bool typed = !is_text_arg(arg);
  int k = typed ? (int)(intptr_t)arg & 0xff : numarg & 0xff;
  int n = count_of(numarg, arg);
  if (!can_edit_here()) return false;
  if (k == '\n' && no_newline) return false;
  open_command_block(true);
  leave_cluster(*this);
  Command self = &NuvWidget::self_insert;
  const bool goes_on = dispatch->previous_command == self;
  if (spell_state->word_kept() && spell_state->last_key_typed() && goes_on && !ends_word(k))
    restore_typed_word();
  spell_state->key_typed(typed, goes_on, point - buf_start);

  if (!put_copies(*this, (unsigned char)k, n, typed_overwrite(*this, n))) return false;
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

bool NuvWidget::insert_typed(int numarg, void* arg) {
  if (!is_text_arg(arg)) return false;
  const unsigned char* utf8 = (const unsigned char*)arg;
  int len = (int)strlen((const char*)utf8);
  if (len == 0 || !can_edit_here()) return false;
  if (numarg < 1) return true;   // a count of 0 types nothing, as for any key
  unsigned char* one = new (std::nothrow) unsigned char[(size_t)len + 16];
  RawRanges raw_one;
  int m = one ? utf2iso(utf8, one, len, &raw_one) : 0;
  int per = 0;   // characters: one a lead byte
  for (int i = 0; i < len; i++) per += (utf8[i] & 0xC0) != 0x80;
  if (m < 1 || per < 1 || (int64_t)m * numarg > INT32_MAX / 2 ||
      (int64_t)per * numarg > INT32_MAX) {
    delete[] one;
    if (m >= 1) message("Not enough memory to insert %d characters", numarg);
    return false;
  }
  std::string text;
  RawRanges raw;
  bool ok = true;
  try {
    text.reserve((size_t)m * (size_t)numarg);
    for (int r = 0; r < numarg && ok; r++) {
      for (int64_t i = 0; i < raw_one.count() && ok; i++) {
        RawRanges::Range r = raw_one.at(i);
        ok = raw.add((int64_t)text.size() + r.start, r.end - r.start);
      }
      text.append((const char*)one, (size_t)m);
    }
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  delete[] one;
  if (!ok) {
    message("Not enough memory to insert %d characters", numarg);
    return false;
  }
  open_command_block(true);
  leave_cluster(*this);
  // Typed, it overwrites as a typed key does, one whole character for each.
  int rest = 0;
  if (!clear_overwritten(*this, (const unsigned char*)text.data(), 0,
                         typed_overwrite(*this, per * numarg), &rest))
    return false;
  int64_t n = (int64_t)text.size();
  if (!insert_string((const unsigned char*)text.data(), (int)n)) return false;
  mark_raw(point - buf_start - n, n, raw);
  if (after_paste_cb) after_paste_cb(this, 1, 0, 0);
  drawing.follow_cursor = true;
  return true;
}

bool NuvWidget::insert_string_cmd(int numarg, void* arg) {
  if (!is_text_arg(arg) || numarg < 1) return false;
  const unsigned char* text = (const unsigned char*)arg;
  int len = (int)strnlen((const char*)text, (size_t)numarg);
  if (len == 0 || !can_edit_here()) return false;
  if (no_newline && memchr(text, '\n', (size_t)len)) return false;
  open_command_block(true);
  const std::string ended = line_ends_for(*this, point, text, (size_t)len);
  return insert_string((const unsigned char*)ended.data(), (int)ended.size());
}

bool NuvWidget::insert_utf8(int numarg, void* arg) {
  if (!is_text_arg(arg) || numarg < 1) return false;
  const char* text = (const char*)arg;
  int len = (int)strnlen(text, (size_t)numarg);
  if (len == 0 || !can_edit_here()) return false;
  return insert_received(text, len);
}

bool NuvWidget::insert_octal(int, void*) {
  if (!can_edit_here()) return false;
  dispatch->submode = kSubmodeOctal;
  dispatch->octal_code = 0;
  dispatch->octal_digits = -1;
  message("Octal:");
  return false;
}
