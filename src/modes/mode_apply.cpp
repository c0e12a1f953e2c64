// Choosing a mode for a pane's file and applying it: the display side of the mode choice.
#include <cstring>
#include <vector>

#include "core/modes/colouring.h"
#include "core/modes/mode_choice.h"
#include "core/modes/nuv_mode.h"
#include "prompt/query.h"
#include "core/spelling/spell_check.h"
#include "widget/nuv_widget.h"
#include "widget/pane_window.h"

namespace {

// Toolkit fonts of the standard font names, in their order: mono, mono-bold, mono-italic,
// mono-bold-italic, sans, sans-italic, sans-bold, sans-bold-italic, serif, serif-italic,
// serif-bold, serif-bold-italic, symbol.
const unsigned char kStdFonts[13] = {4, 5, 6, 7, 0, 2, 1, 3, 8, 10, 9, 11, 12};
const bool kItalic[13] = {false, false, true, true, false, true, false, true,
                          false, true, false, true, false};

bool in_editor(const NuvWidget* w) { return w->edit && w->edit->is_editor(); }

// Set while a mode is chosen for a file being loaded: its text is not there yet, and the load
// itself sets the character set, so the buffer is not marked modified for it.
bool loading = false;

}  // namespace

void NuvWidget::apply_mode(NuvMode* m, bool update_window) {
  if (!m) return;
  mode = m;
  eff_mode = m;
  for (BufferView* v : buffer->views) v->eff_mode = m;
  if (monoline) return;
  if (m->charset_set && utf8_file != m->utf8 && !loading) {
    utf8_file = m->utf8;
    modify_buffer(true);
  }
  if (!edit) return;   // the look is for panes of a window (a comparison window's too)
  // The mode is the buffer's: every pane of this window showing it (a split's other half)
  // takes its look.
  for (BufferView* v : buffer->views)
    if (NuvWidget* w = dynamic_cast<NuvWidget*>(v))
      if (w->edit == edit && !w->monoline) w->apply_look(m);
  if (spelling) {
    // Lists still being read by their thread are waited for between events.
    bool pending = false;
    lists_if_read(m, spells_with_alt(), pending);
    if (pending)
      spell_slices::check_later(*this, spells_with_alt(), edit_options.strict_accent_check, 0, 0);
    else
      check_buffer(*this, spells_with_alt(), edit_options.strict_accent_check, false, true);
  }
  if (update_window && in_editor(this)) edit->set_icons();
}

void NuvWidget::apply_look(NuvMode* m) {
  with_line_number = m->display_line_number;
  set_tab_equiv(m->tabsize);
  soft_wrap = m->auto_wrap;
  spelling = m->auto_spell_check;
  for (int s = 0; s < 13; s++) {
    look.fonts[s].font = kStdFonts[s];
    look.fonts[s].size_offset = 0;
    look.fonts[s].flags = kItalic[s] ? kSlantedFont : 0;
  }
  for (int i = 0; i < 8; i++) {
    FontSlot& f = look.fonts[13 + i];
    f.font = (unsigned char)(m->user_font_unset[i] ? text_font : m->user_font[i]);
    f.size_offset = m->user_font_size[i];
    f.flags = 0;
  }
  for (int s = 0; s < NuvMode::kNumStyles; s++) {
    if (s >= 3) style_map[s][1] = (unsigned char)s;
    if (s != 1 && s != 2 && m->colours[s] != NuvMode::kUnsetColour) look.colours[s] = m->colours[s];
    int f = m->font_of(s);
    style_map[s][0] = (unsigned char)(f < kNumFontSlots ? f : 0);
  }
  set_line_spacing(m->line_spacing_offset);
  columns.forget();
  redraw();
}

void NuvWidget::set_line_spacing(int offset) {
  if (draw_cache.line_spacing == offset) return;
  draw_cache.line_spacing = offset;
  font_metrics();
}

bool NuvWidget::choose_mode(FILE* fp, const char* name, bool from_buffer) {
  NuvMode* fundamental = BufferView::fundamental_mode;
  if (!in_editor(this) || force_fundamental) {
    apply_mode(fundamental, true);
    return false;
  }
  std::vector<unsigned char> sample;
  bool gz = false;
  bool has_content = false;
  if (from_buffer) {
    sample.assign(buf_start, buf_end);
    has_content = true;
  } else if (fp) {
    sample.resize(mode_choice::kSampleSize);
    int n = mode_choice::read_sample(fp, sample.data(), (int)sample.size(), gz);
    sample.resize(n > 0 ? (size_t)n : 0);
    has_content = true;
  }
  mode_choice::Result r = mode_choice::choose(name, sample.data(), (int64_t)sample.size(),
                                              has_content, gz);
  loading = !from_buffer;
  apply_mode(r.mode ? r.mode : fundamental, true);
  loading = false;
  return r.by_spelling;
}

namespace {

// What infer-mode and select-mode do once the mode is chosen.
void after_choice(NuvWidget* w) {
  NuvMode* m = w->mode;
  if (m && !m->auto_wrap && w->soft_wrap) w->unfold_buffer();
  colouring::forget_last();
  filter_buffer(m, w, w->buf_start, w->attr_start, w->buf_end);
  if (!(m && m->auto_spell_check))
    for (unsigned char* a = w->attr_start; a < w->attr_end; a++)
      if (*a != NuvWidget::kSoftBreak) *a &= 0x1f;
  w->col_stale = 1;
  for (BufferView* v : w->buffer->views) {
    v->columns.forget();
    v->refresh();
  }
}

}  // namespace

bool NuvWidget::infer_mode(int, void*) {
  if (length() <= 64) return false;
  choose_mode(nullptr, file_name, true);
  after_choice(this);
  return true;
}

bool NuvWidget::select_mode(int, void*) {
  if (!in_editor(this) || !edit->prompt()) return false;
  std::vector<char*> names;
  for (int i = 0; i < NuvMode::n_modes; i++) {
    char* n = NuvMode::the_modes[i]->name;
    names.push_back(strcmp(n, "Diff") == 0 ? const_cast<char*>("") : n);
  }
  names.push_back(nullptr);
  char* answer = edit->prompt()->show("Select Mode:", kQueryItems, nullptr, nullptr, false, false,
                                      nullptr, names.data(), false);
  if (!answer || !*answer) return false;
  NuvMode* m = NuvMode::name2mode(answer);
  if (!m) m = BufferView::fundamental_mode;
  if (m) apply_mode(m, true);
  after_choice(this);
  edit->set_icons();
  return true;
}

// The forced Fundamental mode belongs to the tab: the mode it replaced is kept with the pane,
// so that tabs switching it on and off never trade their modes.
bool NuvWidget::toggle_auto_mode(int, void*) {
  if (!in_editor(this)) return false;
  force_fundamental = !force_fundamental;
  NuvMode* m;
  if (force_fundamental) {
    mode_before_forced = mode;
    m = BufferView::fundamental_mode;
    message("Fundamental mode forced");
  } else {
    m = mode_before_forced ? mode_before_forced : mode;
    mode_before_forced = nullptr;
    message("Auto mode enabled");
  }
  if (!m) m = BufferView::fundamental_mode;
  if (m) apply_mode(m, true);
  after_choice(this);
  edit->set_icons();
  return true;
}
