#include "modes/mode_hooks.h"

#include <FL/Fl.H>
#include <cstring>

#include "core/modes/colouring.h"
#include "core/modes/mode_choice.h"
#include "core/modes/nuv_mode.h"
#include "prompt/query.h"
#include "widget/nuv_widget.h"

namespace {

NuvMap* default_map() {
  if (!NuvWidget::default_trans_table) NuvWidget::init_command_table();
  return NuvWidget::default_trans_table;
}
NuvMap* diff_map() {
  default_map();
  return NuvWidget::diff_trans_table;
}
NuvMap* mono_map() {
  default_map();
  return NuvWidget::mono_trans_table;
}
NuvMap* derive(const NuvMap* base, const char* keytable) {
  NuvMap* copy = base ? NuvWidget::duplicate_keymap(base) : NuvWidget::make_keymap("", true);
  return NuvWidget::override_keymap(keytable, copy);
}
void set_default(NuvMap* map) { NuvWidget::default_trans_table = map; }

int font_index(const char* name) {
  static int n_fonts = Fl::set_fonts("*-");
  for (int i = 0; i < n_fonts; i++) {
    const char* f = Fl::get_font_name((Fl_Font)i);
    if (f && strcmp(f, name) == 0) return i;
  }
  return -1;
}
const char* font_name(int index) { return index >= 0 ? Fl::get_font_name((Fl_Font)index) : nullptr; }

Command command_named(const char* name) {
  const KeyCommand* row = NuvWidget::find_command(name);
  return row ? row->op : nullptr;
}

// The line-comment opening at p: the literal start pattern of the line-comment style.
int line_comment(NuvMode* m, const unsigned char* p) {
  int s = NuvMode::line_comment_idx;
  if (!m || s <= 0 || s >= NuvMode::kNumStyles || !m->start_literal_len[s]) return 0;
  const char* pat = m->region_start[s];
  int n = 0;
  for (const char* c = pat; *c; c++, n++) {
    if (*c == '\\' && c[1]) c++;
    if (p[n] != (unsigned char)*c) return 0;
  }
  return n;
}

// The colours a large buffer still waits for, made a slice at a time between events so that
// keys are answered at once.
const int64_t kSliceBytes = 2 << 20;
bool slices_scheduled = false;

// An idle callback runs once a turn of the event loop, after the events that were waiting.
void colour_slice(void*) {
  // A window waiting to be drawn (the first page of a file just opened) is drawn first.
  if (Fl::damage()) return;
  if (!colouring::colour_slice(kSliceBytes)) {
    Fl::remove_idle(colour_slice);
    slices_scheduled = false;
  }
}

void schedule_slices() {
  if (slices_scheduled) return;
  slices_scheduled = true;
  Fl::add_idle(colour_slice);   // not whole_text's: the slices read the text's pieces
}

}  // namespace

void install_mode_hooks() {
  NuvMode::KeymapHooks& k = NuvMode::keymap_hooks;
  k.default_map = default_map;
  k.diff_map = diff_map;
  k.mono_map = mono_map;
  k.derive = derive;
  k.set_default = set_default;
  k.free_map = NuvWidget::delete_keymap;
  NuvMode::font_index = font_index;
  NuvMode::font_name = font_name;
  NuvMode::command_named = command_named;
  NuvMode::insert_string_op = &NuvWidget::insert_string_cmd;
  NuvMode::insert_utf8_op = &NuvWidget::insert_utf8;

  NuvWidget::mode_keymap = [](NuvMode* m) { return m ? m->keymap : nullptr; };
  NuvWidget::mode_word_delimiters = [](NuvMode* m) { return m ? m->word_delimiters : nullptr; };
  NuvWidget::mode_line_comment = line_comment;
  NuvWidget::mode_jump_type = [](NuvMode* m) { return m ? (int)m->jump_type : -1; };
  NuvWidget::mode_quote_regions = [](NuvMode* m) { return m && m->quote_regions; };
  NuvWidget::mode_utf8_charset = [](NuvMode* m) { return m && m->charset_set && m->utf8; };
  NuvWidget::mode_ascii_quote = [](NuvMode* m) { return m && m->ascii_quote; };
  NuvWidget::set_mode_hook = [](NuvWidget* w, FILE* fp, const char* name) {
    w->choose_mode(fp, name, false);
    return false;   // the file is loaded by the caller
  };
  mode_choice::match_suffixes = Query::match_suffixes;
  colouring::work_hook = schedule_slices;
}
