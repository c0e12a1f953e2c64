// The spelling commands of a pane: whole-buffer check, switching, fix-spelling with its menu,
// and additions to the personal list. The lists and the checking live in spelling/.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <FL/Fl.H>

#include "commands/spelling_state.h"
#include "commands/text_scan.h"
#include "core/modes/global_options.h"
#include "core/modes/mode_choice.h"
#include "core/modes/nuv_mode.h"
#include "core/spelling/spell_check.h"
#include "core/text/whole_file.h"
#include "widget/menu_nuv.h"
#include "widget/nuv_widget.h"
#include "widget/pane_window.h"

namespace {

bool correct_typo_cb(NuvWidget* w, int after_separator, bool no_replace) {
  int key = after_separator == 1 && w->point > w->buf_start ? w->point[-1] : 0;
  int saved_len = 0;
  SpellingState& s = *w->spell_state;
  bool changed = correct_typo_at(*w, s.use_alt(), edit_options.strict_accent_check,
                                 after_separator, no_replace, s.typed_from(), key, s.word_store(),
                                 SpellingState::kWordSize, saved_len);
  if (changed && saved_len > 0) s.word_replaced(saved_len);
  w->redraw();
  return changed;
}

const bool hooks_installed = (NuvWidget::correct_typo_hook = correct_typo_cb,
                              mode_choice::spell_score = spell_score_of,
                              mode_choice::dictionary_loaded =
                                  [](NuvMode* m) {
                                    WordList* l = load_word_list(m->main_dictionary, kMainList);
                                    return l && l->count > 0;
                                  },
                              true);

// The word around the cursor: back over delimiters, then to the word's start and its end. A
// raw character (an emoji, an ideograph kept as UTF-8) ends a word too: it is in no list.
bool word_at_cursor(NuvWidget& w, int64_t& start, int& len) {
  const char* delims = w.word_delimiters();
  auto apart = [&](const unsigned char* q) {
    return is_separator(delims, *q) || (*q >= 0x80 && w.raw_len_at(q) > 0);
  };
  unsigned char* p = w.point;
  while (p > w.buf_start && (p == w.buf_end || apart(p))) p--;
  if (p == w.buf_end || apart(p)) return false;
  unsigned char* b = p;
  while (b > w.buf_start && !apart(b - 1)) b--;
  unsigned char* e = p;
  while (e < w.buf_end && !apart(e)) e++;
  start = b - w.buf_start;
  len = (int)(e - b);
  return true;
}

NuvMode* spelling_mode(NuvWidget& w) {
  NuvMode* m = w.mode;
  if (m && m->main_dictionary && *m->main_dictionary) return m;
  for (int s = 0; m && s < NuvMode::kNumStyles; s++)
    if (m->submode[s] && m->submode[s]->main_dictionary && *m->submode[s]->main_dictionary)
      return m->submode[s];
  return nullptr;
}

// The status bar's flag follows the list being checked.
void show_language(NuvWidget& w) {
  if (w.edit) w.edit->set_icons();
}

void clear_marks(NuvWidget& w, int64_t from, int len) {
  for (int i = 0; i < len; i++) w.attr_start[from + i] &= kStyleBits;
}

// How close a candidate is to the word typed: its accent variants, then one transposition of
// adjacent letters (the commonest slip), then one letter changed, dropped or added, then two
// letters apart swapped.
enum Closeness { kVariant = 0, kTransposed = 1, kOneLetter = 2, kSwappedApart = 3 };

// Collects each entry of the active and personal lists found for a candidate, once, with how
// close and how common it is.
struct FixCandidates {
  SpellLists lists;
  struct Found {
    Alias* entry;
    int closeness;
    bool flipped;   // found with its first letter in the other case
    int use;        // how often the user took it: the list's use count, or personal
  };
  std::vector<Found> found;
  int closeness = kVariant;   // of the candidates searched now
  bool too_many = false;
  void add(Alias* a, int len, bool flipped, int use) {
    for (const Found& f : found)
      if (f.entry == a) return;
    if (found.size() >= MenuNuv::kMaxItems) {
      too_many = true;
      return;
    }
    a->match_len = (uint16_t)len;
    a->flag = flipped;
    found.push_back({a, closeness, flipped, use});
  }
  void search(std::string cand) {
    for (int flip = 0; flip < 2; flip++) {
      if (flip) {
        unsigned char c = (unsigned char)cand[0];
        if (spell_upper(c)) cand[0] = (char)(c + 32);
        else if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c != 0xF7 && c != 0xFF)) cand[0] = (char)(c - 32);
        else return;
      }
      int len = (int)cand.size();
      // The personal list holds the user's own words: as common as any.
      if (lists.personal)
        if (Alias* a = exbsearch(cand.c_str(), len, lists.personal->table, lists.personal->count))
          add(a, len, flip, 65536);
      WordList* l = lists.active;
      if (Alias* a = l ? exbsearch(cand.c_str(), len, l->table, l->count) : nullptr) {
        Alias* f = a;
        while (f > l->table && folded_compare(f[-1].word, a->word) == 0) f--;
        for (; f < l->table + l->count && folded_compare(f->word, a->word) == 0; f++)
          add(f, len, flip, l->use ? l->use[f - l->table] : 0);
      }
    }
  }
  // Closest first; among as close, those in the case typed, then the commonest (used most, or
  // found most in the text near the cursor), then in the list's order.
  void rank(const NuvWidget& w) {
    const int64_t kNear = 64 << 10;
    int64_t at = w.point - w.buf_start, n = w.length();
    int64_t from = std::max<int64_t>(0, at - kNear), to = std::min(n, at + kNear);
    std::string near((const char*)w.buf_start + from, (size_t)(to - from));
    auto letter = [](unsigned char c) { return spell_letter(c); };
    for (Found& f : found) {
      size_t len = strlen(f.entry->word);
      for (size_t p = near.find(f.entry->word); p != std::string::npos; p = near.find(f.entry->word, p + 1))
        if ((p == 0 || !letter((unsigned char)near[p - 1])) &&
            (p + len >= near.size() || !letter((unsigned char)near[p + len])))
          f.use++;
    }
    std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
      if (a.closeness != b.closeness) return a.closeness < b.closeness;
      if (a.flipped != b.flipped) return b.flipped;
      if (a.use != b.use) return a.use > b.use;
      return folded_compare(a.entry->word, b.entry->word) < 0;
    });
  }
};

// The entry's word with the capital it was searched under.
std::string entry_text(const Alias* a) {
  std::string s(a->word);
  unsigned char c = (unsigned char)s[0];
  if (a->flag && ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c != 0xF7 && c != 0xFF))) s[0] = (char)(c - 32);
  return s;
}

void replace_word(NuvWidget& w, int64_t pos, int len, const std::string& by) {
  w.open_command_block(false);
  replace_logged(w, pos, len, (const unsigned char*)by.data(), (int)by.size());
  w.move_point_to(w.buf_start + pos + (int64_t)by.size());
  w.redraw();
}

void menu_chosen(int index, MenuNuv* menu) {
  NuvWidget* w = menu->owner;
  if (!w || !menu->word_still_there() || index < 0 || index >= menu->count) return;
  replace_word(*w, menu->word_pos, menu->word_len, std::string(menu->items[index], (size_t)menu->lengths[index]));
}

// The marks a large buffer still waits for, made a slice at a time between events so that
// keys are answered at once: a slice stops after a few milliseconds.
const int64_t kSliceBytes = 4 << 20;
const double kSliceSeconds = 0.02;
bool slices_scheduled = false;

// The slices start a moment after they are asked for: a window just opened on the file that
// asked gets its first page drawn before them (its exposure comes back from the display only
// after the load), as it would without spelling.
const double kSliceDelay = 0.03;
// While a word list is read by its thread, the slices look again this often rather than spin.
const double kListsPoll = 0.02;
bool waited_for_lists = false;

void start_slices(void*);

// An idle callback runs once a turn of the event loop, after the events that were waiting.
void spell_slice(void*) {
  // (the slice may finish a buffer's marks, which then no longer waits)
  std::vector<TextBuffer*> waited;
  if (waited_for_lists) waited = spell_slices::waiting_buffers();
  bool more = spell_slices::slice(kSliceBytes, kSliceSeconds);
  if (spell_slices::lists_pending()) {
    waited_for_lists = true;
    Fl::remove_idle(spell_slice);
    Fl::add_timeout(kListsPoll, start_slices);
    return;
  }
  if (waited_for_lists) {
    // The panes drawn unmarked meanwhile are drawn again (their shown part marked first), and
    // their windows show the language found.
    waited_for_lists = false;
    for (TextBuffer* b : waited)
      for (BufferView* v : b->views)
        if (NuvWidget* w = dynamic_cast<NuvWidget*>(v)) {
          w->redraw();
          if (w->edit) w->edit->set_icons();
        }
  }
  if (!more) {
    Fl::remove_idle(spell_slice);
    slices_scheduled = false;
  }
  // No redraw otherwise: what a pane shows was marked before it was drawn.
}

// Not whole_text's: the slices read the text's pieces while keys are typed.
void start_slices(void*) { Fl::add_idle(spell_slice); }

void schedule_slices() {
  if (slices_scheduled) return;
  slices_scheduled = true;
  Fl::add_timeout(kSliceDelay, start_slices);
}

struct SliceHookSetter {
  SliceHookSetter() { spell_slices::work_hook = schedule_slices; }
} slice_hook_setter;

}  // namespace

bool NuvWidget::check_spelling(int numarg, void* arg) {
  if (!spelling_mode(*this)) {
    message("No dictionary in the %s mode", mode && mode->name ? mode->name : "Fundamental");
    return false;
  }
  CheckResult r = check_buffer(*this, spell_state->use_alt(), edit_options.strict_accent_check, false, false);
  redraw();
  if (!r.ran) return false;
  message("%d words, %d not found", r.words, r.problems);
  return true;
}

namespace {

// Whether the mode's alternate list checks the text better than its main one (fewer distinct
// words not found), told from the whole text, or in a larger one from the quarter megabyte that
// ends with the cursor's line (the first quarter megabyte while the cursor is within it): what
// the user writes now, at a cost that does not grow with the file. False when the main list
// cannot check it. may_make_whole: a text read whole may be made so first, rather than read
// in its pieces while keys are typed.
bool better_list(NuvWidget& w, bool may_make_whole, bool& use_alt) {
  bool strict = edit_options.strict_accent_check;
  const int64_t kWindow = 256 << 10;
  int64_t from = 0, to = w.length();
  if (to > kWindow) {
    to = w.table_current() && w.cur_line >= 0 && w.cur_line < w.n_lines
             ? w.offset_of(w.before_line(w.line_start[w.cur_line + 1]))
             : w.offset_of(w.point);
    from = to > kWindow ? to - kWindow : 0;
    if (to < kWindow) to = kWindow;
  } else if (may_make_whole) {
    TextBuffer::make_all_whole();
  }
  CheckResult main = count_problems(w, false, strict, from, to);
  if (!main.ran) return false;
  CheckResult alt = count_problems(w, true, strict, from, to);
  use_alt = alt.ran && alt.problems < main.problems;
  return true;
}

// A text opened in a mode that infers its language is checked against the list of its
// language from its first marks on: the choice counts as a guess. (The status bar's flag is
// set by the caller: this may run while a pane is drawn.)
bool guess_on_opening(NuvWidget& w) {
  if (!w.edit || !w.mode || !w.mode->infer_language || !w.spelling || !w.spell_state->guessing())
    return false;
  bool alt;
  if (!better_list(w, false, alt) || alt == w.spell_state->use_alt()) return false;
  w.spell_state->guessed(alt);
  return true;
}

// The lists of a text opened while they were read are known now: its language is told first.
bool choose_list_cb(BufferView& v, bool use_alt) {
  NuvWidget* w = dynamic_cast<NuvWidget*>(&v);
  if (!w) return use_alt;
  guess_on_opening(*w);
  return w->spell_state->use_alt();
}

const bool choose_list_installed = (spell_slices::choose_list = choose_list_cb, true);

}  // namespace

bool NuvWidget::infer_language() {
  if (!spelling || !spell_state->guessing()) return false;
  bool use_alt;
  if (!better_list(*this, true, use_alt)) {
    spelling = false;
    return false;
  }
  if (use_alt == spell_state->use_alt()) return false;
  spell_state->guessed(use_alt);
  check_buffer(*this, use_alt, edit_options.strict_accent_check, false, true);
  show_language(*this);
  return true;
}

bool NuvWidget::toggle_check_spelling(int numarg, void* arg) {
  if (spelling) {
    spelling = false;
    spell_state->restart_guessing();
    for (unsigned char* a = attr_start; a < attr_end; a++) *a &= kStyleBits;
    message("Spelling off");
    redraw();
    show_language(*this);
    return true;
  }
  if (!spelling_mode(*this)) {
    message("No dictionary in the %s mode", mode && mode->name ? mode->name : "Fundamental");
    return false;
  }
  spelling = true;
  spell_state->use_list(false);
  spell_state->stop_guessing();
  check_buffer(*this, false, edit_options.strict_accent_check, false, false);
  redraw();
  show_language(*this);
  return true;
}

bool NuvWidget::cycle_check_spelling(int numarg, void* arg) {
  message("%s", "");
  if (!spelling) return toggle_check_spelling(numarg, arg);
  if (!spell_state->use_alt()) {
    WordList* alt = mode ? load_word_list(mode->alt_dictionary, kAltList) : nullptr;
    if (!alt || !alt->count) {
      message("No alternate dictionary in the %s mode", mode && mode->name ? mode->name : "Fundamental");
      return toggle_check_spelling(numarg, arg), false;
    }
    spell_state->use_list(true);
    check_buffer(*this, true, edit_options.strict_accent_check, false, false);
    redraw();
    show_language(*this);
    return true;
  }
  spell_state->use_list(false);
  return toggle_check_spelling(numarg, arg);
}

bool NuvWidget::add_word_to_dict(int numarg, void* arg) {
  const char* mode_name = mode && mode->name ? mode->name : "Fundamental";
  int64_t start;
  int len;
  if (!word_at_cursor(*this, start, len)) {
    message("No word at the cursor");
    return false;
  }
  if (len > kMaxWordLen) {
    message("Word too long for the dictionary (%d bytes, at most %d)", len, kMaxWordLen);
    return false;
  }
  if (is_secret()) {
    message("Not added: the personal dictionary is plain, and this buffer is ciphered");
    return false;
  }
  std::string word((const char*)buf_start + start, (size_t)len);
  WordList* l = mode ? load_word_list(mode->user_dictionary, kPersonalList) : nullptr;
  if (l && exbsearch(word.c_str(), len, l->table, l->count)) {
    message("'%s' is already in the %s mode personal dictionary", word.c_str(), mode_name);
    return false;
  }
  switch (add_word(l, (const unsigned char*)word.data(), len)) {
    case 0:
      message("'%s' added to the personal dictionary", word.c_str());
      if (spelling) check_buffer(*this, spell_state->use_alt(), edit_options.strict_accent_check, false, false);
      redraw();
      return true;
    case 1: message("No personal dictionary in the %s mode", mode_name); return false;
    case 2: message("Cannot write the %s mode personal dictionary", mode_name); return false;
    case 4: message("%s: %s", l->store, kNotRegularFile); return false;
    default: message("Cannot read the %s mode personal dictionary", mode_name); return false;
  }
}

bool NuvWidget::fix_spelling(int numarg, void* arg) {
  if (!spelling_mode(*this)) {
    message("No dictionary in the %s mode", mode && mode->name ? mode->name : "Fundamental");
    return false;
  }
  int64_t start;
  int len;
  if (!word_at_cursor(*this, start, len) || len < 2) return false;
  if (len > kMaxWordLen) {
    message("Word too long to check (%d bytes, at most %d)", len, kMaxWordLen);
    return false;
  }
  std::string word((const char*)buf_start + start, (size_t)len);
  for (int i = 1; i < len; i++)
    if (spell_upper((unsigned char)word[i])) word[i] = (char)(word[i] + 32);
  FixCandidates c;
  c.lists = lists_of(spelling_mode(*this), spell_state->use_alt());
  c.search(word);
  const Alias* only = c.found.size() == 1 ? c.found[0].entry : nullptr;
  if (only && strcmp(only->word + 1, word.c_str() + 1) == 0 &&
      (unsigned char)only->word[0] == (unsigned char)(only->flag ? word[0] + 32 : word[0])) {
    message("Correct spelling.");
    clear_marks(*this, start, len);
    redraw();
    return true;
  }
  bool only_accents = pending_options.accented_variants_only;
  if (!((only_accents && !c.found.empty()) || (!only_accents && c.found.size() == 1))) {
    std::string t;
    c.closeness = kTransposed;
    for (int i = 0; i + 1 < len && !c.too_many; i++)
      if (word[i] != word[i + 1]) t = word, std::swap(t[i], t[i + 1]), c.search(t);
    c.closeness = kOneLetter;
    for (int i = 0; i < len && !c.too_many; i++)
      for (char l = 'a'; l <= 'z'; l++)
        if (word[i] != l) t = word, t[i] = l, c.search(t);
    for (int i = 0; i < len && !c.too_many; i++) t = word, t.erase((size_t)i, 1), c.search(t);
    for (int i = 0; i <= len && !c.too_many; i++)
      for (char l = 'a'; l <= 'z'; l++) t = word, t.insert((size_t)i, 1, l), c.search(t);
    c.closeness = kSwappedApart;
    for (int i = 0; len > 2 && i + 2 < len && !c.too_many; i++)
      if (word[i] != word[i + 2]) t = word, std::swap(t[i], t[i + 2]), c.search(t);
  }
  if (c.too_many) {
    message("More than %d spellings", MenuNuv::kMaxItems);
    return false;
  }
  if (c.found.empty()) {
    message("No spelling found.");
    return false;
  }
  if (c.found.size() == 1) {
    replace_word(*this, start, len, entry_text(c.found[0].entry));
    return true;
  }
  c.rank(*this);
  delete menu;
  menu = new MenuNuv;
  menu->owner = this;
  for (const FixCandidates::Found& f : c.found) menu->add(entry_text(f.entry).c_str());
  menu->set_word(start, len);
  menu->callback = menu_chosen;
  menu->x = x() + layout.cursor_x + 12;
  menu->y = y() + layout.cursor_y + line_height;
  menu->setsize();
  redraw();
  return true;
}

void NuvWidget::check_loaded_words() {
  // Below this size the whole check costs less than a draw.
  const int64_t kAtOnce = 1 << 20;
  bool strict = edit_options.strict_accent_check;
  // Lists still being read are waited for between events, whatever the size.
  bool pending = false;
  lists_if_read(mode, spell_state->use_alt(), pending);
  if (!pending) guess_on_opening(*this);
  if (!pending && length() <= kAtOnce) {
    check_buffer(*this, spell_state->use_alt(), strict, false, true);
    return;
  }
  spell_slices::check_later(*this, spell_state->use_alt(), strict, 0, 0, pending);
}
