#pragma once
#include <cstdint>

#include "core/search/replace_texts.h"

// Query-replace's state in one pane. The occurrence it offers is remembered by offset, the
// edit counts of both views and a hash of its bytes: a click or an edit in either pane
// meanwhile makes it stale, and a stale occurrence is searched again, never replaced. The texts
// searched and put in are the editor's (ReplaceTexts).
class QueryReplaceState {
public:
  // --- the answer loop
  // The prompts begin: a regular-expression search or a plain one, no "/from/to/" form yet.
  void prepare(bool regexp) {
    regexp_ = regexp;
    combined_ = false;
  }
  void cancel() { regexp_ = combined_ = false; }   // the prompts or the first search failed
  bool regexp() const { return regexp_; }
  void start_count() { count_ = 0; }
  void loop_started() { state_ = 1; }
  int state() const { return state_; }      // 0 idle, 1 an occurrence offered
  // The loop ends: idle, nothing offered; the count stays for the message.
  void finish() {
    state_ = 0;
    regexp_ = false;
    occ_ = Occurrence();
  }
  int count() const { return count_; }      // replacements made
  void replaced() { count_++; }
  bool take_back() {                        // one replacement undone; false: none left
    if (count_ <= 0) return false;
    count_--;
    return true;
  }

  // --- the occurrence offered
  struct Occurrence {
    int64_t start = -1;                     // offsets from buf_start; -1 none
    int64_t end = -1;
    int64_t length = -1;                    // of the buffer
    uint64_t hash = 0;                      // of the occurrence's bytes
    int edits = 0;                          // the buffer's edit count
  };
  const Occurrence& occurrence() const { return occ_; }
  void offer(const Occurrence& o) { occ_ = o; }
  void forget_occurrence() { occ_ = Occurrence(); }

  // --- what is put in
  // A "/from/to/" answer with separator sep: when the loop ends, the whole form becomes the
  // next default.
  void set_combined(char sep) {
    combined_ = true;
    repsep_ = sep;
  }
  bool combined() const { return combined_; }
  // The form into find_pattern, when it fits; `secret` for a ciphered buffer's.
  void keep_combined_form(bool secret);
  // The expansion of the occurrence offered by a regular-expression search, its room, and
  // which of its bytes are kept as they are (1).
  static constexpr int kExpansionSize = 256;
  char* expansion() { return repl_string_; }
  unsigned char* raw_flags() { return raw_; }
  bool raw_at(int i) const { return raw_[i] != 0; }
  // The text put in for the occurrence offered.
  const char* replacement() const {
    return regexp_ ? repl_string_ : ReplaceTexts::repl_pattern;
  }

private:
  int state_ = 0;
  int count_ = 0;
  bool regexp_ = false;
  bool combined_ = false;
  Occurrence occ_;
  char repl_string_[kExpansionSize] = {};   // the replacement expanded for the current match
  unsigned char raw_[kExpansionSize] = {};
  char repsep_ = 0;                         // separator of the "/from/to/" form
};
