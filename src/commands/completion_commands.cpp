// expand-alias: the word before the cursor replaced by the next candidate of the completion
// sources (spelling/completion.h), one per repetition of the key, the prefix again after the
// last one. The dispatcher ends the cycle on any other command.
#include <cstring>
#include <string>

#include "commands/dispatch_state.h"
#include "commands/spelling_state.h"
#include "commands/text_scan.h"
#include "core/modes/global_options.h"
#include "core/modes/nuv_mode.h"
#include "core/spelling/completion.h"
#include "core/text/raw_ranges.h"
#include "widget/nuv_widget.h"

namespace {

const char* const kSourceNames[4] = {"=> Alias table", "=> Current buffer",
                                     "=> Personal dictionary", "=> Main dictionary"};

bool has_list(NuvMode* m, int source, bool use_alt) {
  if (!m) return false;
  const char* path = source == kFromPersonal ? m->user_dictionary
                     : use_alt               ? m->alt_dictionary
                                             : m->main_dictionary;
  return path && *path;
}

bool alias_only_arg(void* arg) {
  if (!NuvWidget::is_text_arg(arg)) return false;
  std::string s((const char*)arg);
  size_t b = s.find_first_not_of(" \t\""), e = s.find_last_not_of(" \t\"");
  return b != std::string::npos && s.substr(b, e - b + 1) == "from_alias_table";
}

}  // namespace

// The replacement with its escapes applied; false (and a message) when it would pass the
// expansion limit. cursor: the offset "|*" marks, -1 none.
bool NuvWidget::expansion_text(const std::string& repl, const std::string& raw, std::string& out,
                               std::string& raw_out, int& cursor) {
  out.clear();
  raw_out.clear();
  cursor = -1;
  // A raw byte is copied as it is, escapes being ASCII; the mask follows the text.
  auto is_raw = [&](size_t i) { return i < raw.size() && raw[i]; };
  auto copy = [&](size_t i) {
    if (is_raw(i)) raw_out.resize(out.size(), '\0'), raw_out += '\1';
    out += repl[i];
  };
  // The indentation of the text line, however it is folded on screen; its new lines end as
  // the line they split.
  const unsigned char* ls = point;
  while (ls > buf_start && !hard_newline(ls - 1)) ls--;
  const char* nl = splits_crlf_line(*this, point) ? "\r\n" : "\n";
  int cols = 0;
  for (const unsigned char* p = ls; p < buf_end && (*p == ' ' || *p == '\t'); p++)
    cols = *p == '\t' && tab_equiv > 0 ? (cols / tab_equiv + 1) * tab_equiv : cols + 1;
  bool tabs = mode && mode->indent_with_tabs;
  for (size_t i = 0; i < repl.size(); i++) {
    char c = repl[i];
    if (is_raw(i)) {
      copy(i);
    } else if (c == '\\' && i + 1 < repl.size()) {
      copy(++i);
    } else if (c == '|' && i + 1 < repl.size() && strchr("ni+-*", repl[i + 1])) {
      char e = repl[++i];
      if (e == '*') cursor = (int)out.size();
      else if (e == 'n') out += nl;
      else {
        if (e == '+') cols += tab_equiv;
        if (e == '-') cols = cols > tab_equiv ? cols - tab_equiv : 0;
        out += nl + indentation(cols, tabs);
      }
    } else {
      out += c;
    }
  }
  if (!raw_out.empty()) raw_out.resize(out.size(), '\0');
  if ((int)out.size() > kMaxExpansion) {
    message("Expansion too long (%d bytes, at most %d)", (int)out.size(), kMaxExpansion);
    return false;
  }
  return true;
}

// Puts text in place of what the cycle put there last (or the prefix).
bool NuvWidget::put_expansion(const std::string& text, const std::string& raw, int cursor) {
  CompletionState& c = *completion;
  if (!replace_logged(c.start, c.start + c.in_place, text)) return false;
  if (raw.find('\1') != std::string::npos) {
    RawRanges found;
    for (size_t i = 0; i < raw.size() && i < text.size(); i++)
      if (raw[i]) found.add((int64_t)i, 1);
    mark_raw(c.start, (int64_t)text.size(), found);
  }
  c.in_place = (int)text.size();
  move_point_to(buf_start + c.start + (cursor >= 0 ? cursor : c.in_place));
  c.cycle_pos = point - buf_start;
  return true;
}

// The candidate at c.next of the current source, put in place; false when the source has no
// more.
bool NuvWidget::expand_next(bool& failed) {
  CompletionState& c = *completion;
  while (c.next < c.cands.texts.size()) {
    size_t i = c.next++;
    std::string repl = c.cands.texts[i];
    std::string text, raw;
    int cursor;
    if (c.source == kFromAliases) {
      const std::string none;
      if (!expansion_text(repl, i < c.cands.raws.size() ? c.cands.raws[i] : none, text, raw, cursor))
        return failed = true, false;
      // A pattern alias replaces the part of the prefix it matched, which keeps its characters.
      const std::string& head = c.cands.heads[i];
      const std::string& tail = c.cands.tails[i];
      if (cursor >= 0) cursor += (int)head.size();
      if (!c.prefix_raw.empty() || !raw.empty()) {
        std::string head_raw = c.prefix_raw.substr(0, head.size());
        std::string tail_raw =
            c.prefix_raw.empty() ? std::string() : c.prefix_raw.substr(c.prefix.size() - tail.size());
        head_raw.resize(head.size(), '\0');
        raw.resize(text.size(), '\0');
        tail_raw.resize(tail.size(), '\0');
        raw = head_raw + raw + tail_raw;
      }
      text = head + text + tail;
    } else {
      text = repl, cursor = -1;
      if (text.size() > (size_t)kMaxExpansion) continue;
    }
    if (c.saved_upper && c.source == kFromList && !text.empty() && text[0] >= 'a' && text[0] <= 'z')
      text[0] = (char)(text[0] - 32);
    auto marks = [](const std::string& r) { return r.find('\1') == std::string::npos ? std::string() : r; };
    if (text == c.prefix && marks(raw) == marks(c.prefix_raw)) continue;
    if (i == 0) message("%s", kSourceNames[c.source]);
    c.current = i < c.cands.entries.size() ? c.cands.entries[i] : nullptr;
    c.expanded = true;
    put_expansion(text, raw, cursor);
    return true;
  }
  return false;
}

void NuvWidget::load_source() {
  CompletionState& c = *completion;
  std::string p = c.prefix;
  c.saved_upper = 0;
  if (c.source == kFromList && p[0] >= 'A' && p[0] <= 'Z') {
    c.saved_upper = (unsigned char)p[0];
    p[0] = (char)(p[0] + 32);
  }
  c.cands = completion_candidates(c.source, *this, mode, spell_state->use_alt(), p, c.start, c.alias_only,
                                  pending_options.alias_prefix);
  c.next = 0;
}

bool NuvWidget::expand_alias(int numarg, void* arg) {
  if (!can_edit_here()) return false;
  bool text_arg = is_text_arg(arg);
  int key = text_arg ? numarg : (int)(intptr_t)arg;
  bool alias_only = alias_only_arg(arg);
  int n = count_of(numarg, arg);
  CompletionState& c = *completion;
  auto insert_key = [&]() {
    c.reset();
    unsigned char k = (unsigned char)(key & 0xff);
    if (k != '\t' && (k < ' ' || k == 127)) return false;
    open_command_block(true);
    if (dispatch->recording_macro && dispatch->last_step.set(&NuvWidget::self_insert, n, key_arg(k)))
      record_macro_step();
    return insert_repeated(k, n);
  };
  if (c.cycle_key >= 0 && c.cycle_pos != point - buf_start) c.reset();   // moved away
  if (c.cycle_key >= 0 && c.cycle_key != key) {
    // Another key bound to this command: the prefix comes back and the cycle ends.
    if (c.expanded) {
      open_command_block(false);
      put_expansion(c.prefix, c.prefix_raw, -1);
    }
    c.reset();
    return true;
  }
  bool failed = false;
  if (c.cycle_key < 0) {
    const char* delims = word_delimiters();
    unsigned char* b = point;
    while (b > buf_start && !is_separator(delims, b[-1])) b--;
    int len = (int)(point - b);
    if (len == 0) return insert_key();
    if (len > kMaxPrefix) {
      message("Word too long to complete (%d bytes, at most %d)", len, kMaxPrefix);
      return false;
    }
    c.reset();
    c.prefix.assign((const char*)b, (size_t)len);
    c.prefix_raw = raw_mask(*this, b - buf_start, len);
    c.start = b - buf_start;
    c.in_place = len;
    c.alias_only = alias_only;
    int count;
    c.source = alias_only || alias_table(mode, count) ? kFromAliases : kFromBuffer;
    open_command_block(false);
    for (int tries = 0; tries < 4; tries++) {
      if (c.source == kFromAliases || c.source == kFromBuffer || has_list(mode, c.source, spell_state->use_alt())) {
        load_source();
        if (expand_next(failed)) break;
        if (failed) return c.reset(), false;
      }
      if (alias_only) break;
      c.source = (c.source + 1) % 4;
      if (c.source == kFromAliases && !alias_table(mode, count)) c.source = kFromBuffer;
    }
    if (!c.expanded) return insert_key();
    c.cycle_key = key;
    return true;
  }
  // The cycle goes on: the next candidate, else the next source; after the last source the
  // bare prefix, and the next repetition starts again at the first source.
  open_command_block(false);
  int count;
  int first = alias_only || alias_table(mode, count) ? kFromAliases : kFromBuffer;
  if (c.restart) {
    c.restart = false;
    c.source = first;
    load_source();
  }
  for (;;) {
    if (expand_next(failed)) return true;
    if (failed) return false;
    int next = c.source + 1;
    while (next < 4 && next != kFromBuffer && !has_list(mode, next, spell_state->use_alt())) next++;
    if (alias_only || next >= 4) break;
    c.source = next;
    load_source();
  }
  put_expansion(c.prefix, c.prefix_raw, -1);
  c.current = nullptr;
  c.expanded = false;
  c.restart = true;
  return true;
}

void NuvWidget::end_completion_cycle(Command next, int numarg) {
  CompletionState& c = *completion;
  if (c.cycle_key < 0) return;
  // The counts are saved with the lists: a word completed in a ciphered buffer is not counted.
  if (c.expanded && c.current && c.source == kFromList && c.cands.list && c.cands.list->use &&
      !(next == &NuvWidget::rubout_char && numarg == 1) && !is_secret()) {
    uint16_t& u = c.cands.list->use[c.current - c.cands.list->table];
    if (u < 65535) u++;
  }
  // The expansion is not recorded step by step: a macro gets the prefix replaced by its result.
  int plen = (int)c.prefix.size();
  if (dispatch->recording_macro && c.expanded && length() >= c.start + c.in_place) {
    std::string result((const char*)buf_start + c.start, (size_t)c.in_place);
    Command insert = &NuvWidget::insert_string_cmd;
    if (!raw_mask(*this, c.start, c.in_place).empty()) {
      // Its characters with no one-byte code go in whole again: the text in UTF-8.
      result.resize((size_t)c.in_place * 4);
      result.resize((size_t)to_utf8(buf_start + c.start, c.in_place, (unsigned char*)result.data(), true));
      insert = &NuvWidget::insert_utf8;
    }
    bool ok = dispatch->last_step.set(&NuvWidget::backward_char, plen, key_arg(0)) && record_macro_step();
    ok = ok && dispatch->last_step.set(&NuvWidget::delete_char_cmd, plen, key_arg(0)) && record_macro_step();
    ok = ok && dispatch->last_step.set(insert, (int)result.size(), result.c_str()) && record_macro_step();
    (void)ok;   // a failed append has ended the learning and said so
  }
  c.reset();
}
