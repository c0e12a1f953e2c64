#include <cstring>
#include <new>

#include "commands/text_scan.h"
#include "core/text/raw_ranges.h"

// Case changes of Latin-1 letters. The multiplication and division signs sit among the
// letters' codes but have no case, and the bytes of a raw UTF-8 sequence (a character with no
// one-byte code) are not letters: both are left as they are.

namespace {

const unsigned char kTimes = 0xD7, kDivide = 0xF7;

bool is_upper(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != kTimes);
}
bool is_lower(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != kDivide);
}

}  // namespace

// The initial of the word under the cursor becomes upper case; the cursor stays.
bool NuvWidget::capitalise_word(int, void*) {
  if (!can_edit_here()) return false;
  const char* delims = word_delimiters();
  if (is_separator(delims, *point)) return false;
  unsigned char* initial = point;
  while (initial > buf_start && !is_separator(delims, initial[-1])) initial--;
  unsigned char c = *initial;
  if (raw_len_at(initial) || !(is_upper(c) || is_lower(c))) return false;
  if (is_upper(c)) return true;   // already capitalised
  open_command_block(false);
  int64_t back = point - buf_start;
  unsigned char upper = (unsigned char)(c ^ 0x20);
  move_point_to(initial);
  bool ok = delete_char(1) && insert_string(&upper, 1);
  move_point_to(buf_start + back);
  return ok;
}

bool NuvWidget::lower_case_word(int, void*) { return change_case_word(false); }
bool NuvWidget::upper_case_word(int, void*) { return change_case_word(true); }

// The word after the cursor (separators skipped) changes case; the cursor ends after it.
bool NuvWidget::change_case_word(bool upper) {
  if (refused_read_only()) return false;
  const char* delims = word_delimiters();
  unsigned char* start = point;
  while (start < buf_end && is_separator(delims, *start)) start++;
  unsigned char* end = start;
  while (end < buf_end && !is_separator(delims, *end)) end++;
  int len = (int)(end - start);
  if (len == 0) {
    move_point_to(end);
    return true;
  }
  unsigned char* word = new (std::nothrow) unsigned char[(size_t)len];
  if (!word) {
    message("Not enough memory for a word of %d bytes", len);
    return false;
  }
  bool changed = false;
  RawRanges kept;   // the raw bytes of the word, put back with it
  for (int i = 0; i < len;) {
    int raw_len = raw_len_at(start + i);
    if (raw_len && raw_len <= len - i) {
      memcpy(word + i, start + i, (size_t)raw_len);
      kept.add(i, raw_len);
      i += raw_len;
      continue;
    }
    unsigned char c = start[i];
    if (upper ? is_lower(c) : is_upper(c)) {
      c ^= 0x20;
      changed = true;
    }
    word[i++] = c;
  }
  bool ok = true;
  if (!changed) {
    move_point_to(end);
  } else {
    open_command_block(false);
    move_point_to(start);
    int64_t at = start - buf_start;
    ok = delete_char(len) && insert_string(word, len);
    if (ok) mark_raw(at, len, kept);
    if (ok && after_paste_cb) after_paste_cb(this, 1, 0, 0);
  }
  delete[] word;
  return ok;
}
