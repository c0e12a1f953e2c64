#pragma once
#include <cstdint>

// The spelling of one pane, kept by the spelling commands, the typing and the dispatcher:
// which of the mode's lists checks the text, the guessing of that list as the text grows, and
// the word the corrector replaced as it was typed, so that typing on puts it back.
class SpellingState {
public:
  // --- the list: the mode's main one, or its alternate
  bool use_alt() const { return use_alt_; }
  void use_list(bool alt) { use_alt_ = alt; }
  // Two automatic switches, or one by hand, end the guessing; turning spelling off restarts it.
  bool guessing() const { return switches_ < 2; }
  void guessed(bool alt) {
    use_alt_ = alt;
    switches_++;
  }
  void stop_guessing() { switches_ = 2; }
  void restart_guessing() { switches_ = 0; }
  // The language is guessed again every 15 edits: true once per such step of edit_count.
  bool guess_due(int edit_count) {
    if (edit_count / 15 == guessed_at_ / 15) return false;
    guessed_at_ = edit_count;
    return true;
  }

  // --- the text typed by the keys since another command ran (offsets): the corrector
  // rewrites only a word typed there.
  // A self-insert begins: `typed` when it came from a key (not a bound text), `goes_on` when
  // the previous command was a self-insert too; at is the cursor's offset.
  void key_typed(bool typed, bool goes_on, int64_t at) {
    replaced_ = false;
    typed_key_ = typed;
    if (!(typed && goes_on && from_ >= 0 && to_ == at)) from_ = typed ? at : -1;
  }
  void key_done(int64_t at) { to_ = at; }                // the self-insert left the cursor there
  bool last_key_typed() const { return typed_key_; }
  void correcting(bool after_key) { typing_now_ = after_key; }
  int64_t typed_from() const { return typing_now_ ? from_ : -1; }   // -1: not after a key

  // --- the word the corrector replaced, as it was typed
  static const int kWordSize = 260;
  unsigned char* word_store() { return word_; }          // the corrector saves it here
  void word_replaced(int len) {
    replaced_ = true;
    word_len_ = len;
  }
  bool word_kept() const { return replaced_; }
  const unsigned char* kept_word() const { return word_; }
  int kept_len() const { return word_len_; }

private:
  bool use_alt_ = false;
  unsigned char switches_ = 0;
  int guessed_at_ = 0;                      // edit_count when the language was last guessed
  bool typed_key_ = false;                  // the last self-insert came from a key, not a text
  int64_t from_ = -1, to_ = -1;             // from_ -1: none
  bool typing_now_ = false;                 // the correction follows a typed key
  bool replaced_ = false;
  unsigned char word_[kWordSize] = {};
  int word_len_ = 0;
};
