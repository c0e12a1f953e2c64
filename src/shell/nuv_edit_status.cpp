/*
 * Keeps the status bar of an editor window in step with its current pane. set_icons reads the
 * pane's flags and puts the matching icon on each button, while each toggle flips one pane flag,
 * marks the buffer changed and updates one button. set_modified ends these steps and also relabels
 * the current tab. change_gui_fontsize rebuilds the icon set before it resizes the buttons and
 * gives them their new images.
 */
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>

#include <cstdio>
#include <initializer_list>

#include "prompt/query.h"
#include "window/layout_widgets.h"
#include "shell/nuv_edit.h"
#include "shell/tab_bar.h"
#include "core/spelling/spell_check.h"
#include "core/text/message_log.h"
#include "widget/nuv_widget.h"

// The status bar: the buttons show the current pane's state and toggle it.

const char* NuvEdit::mode_name(NuvMode* m) {
  // Falls back to "Fundamental" when no name hook is installed, when the mode is null, or when the
  // hook gives null.
  const char* name = mode_name_of && m ? mode_name_of(m) : nullptr;
  return name ? name : "Fundamental";
}

void NuvEdit::status_message(const char* text) {
  message_age = 0;
  if (!version) return;
  version->set_text(text);
}

void NuvEdit::set_modified(bool is_modified) {
  if (!modified || !current) return;
  Icon icon = current->read_only ? kIconReadOnly : is_modified ? kIconModified : kIconUnmodified;
  modified->image(icons_pix[icon]);
  modified->redraw();
  label_tab(current_tab, "Untitled");
}

void NuvEdit::reset_modified() {
  if (!current) return;
  current->modify_buffer(false);
  // Shows whatever modified flag the pane holds once its buffer has been marked unchanged.
  set_modified(current->modified);
}

void NuvEdit::set_icons() {
  NuvWidget* p = current;
  if (!p || !status_bar) return;
  set_modified(p->modified);
  const int flags = p->file_flags;
  // UTF-8 wins; otherwise the low three flag bits show ASCII when they equal kFilePlain, and any
  // other value shows ISO.
  Icon cs = p->utf8_file ? kIconUtf8 : (flags & 7) == NuvWidget::kFilePlain ? kIconAscii : kIconIso;
  charset->image(icons_pix[cs]);
  line_end->image(icons_pix[flags & NuvWidget::kFileCrlf ? kIconDos : kIconUnix]);
  wrap->image(icons_pix[p->soft_wrap ? kIconWrap : kIconNoWrap]);
  show_check_spelling();
  // Bits 5 and 6 of file_flags index this table: flags 0x40 give (0x40 >> 5) & 3 = 2, the crypt
  // icon, and both bits together give zip plus crypt.
  static const Icon storage[4] = {kIconPlain, kIconZip, kIconCrypt, kIconZipCrypt};
  gzcrypt->image(icons_pix[storage[(flags >> 5) & 3]]);
  replace->image(icons_pix[p->drawing.overwrite_mode ? kIconReplace : kIconInsert]);
  // When the effective mode differs from the base mode, the label reads "(effective) base", and
  // snprintf cuts it to the size of mode_label.
  if (p->eff_mode != p->mode) {
    snprintf(mode_label, sizeof mode_label, "(%s) %s", mode_name(p->eff_mode), mode_name(p->mode));
    mode->copy_label(mode_label);
  } else {
    mode->copy_label(mode_name(p->mode));
  }
  status_bar->redraw();
}

static_assert(kNumLanguages == 6, "one flag per language");

// Spelling off, or a list of no known language: the no-spelling icon; else the flag of the
// language being checked.
void NuvEdit::show_check_spelling() {
  if (!spelling) return;
  NuvWidget* p = current;
  // The effective mode is used when set. Without a pane the index is kLangUnknown, and any index
  // from kNumLanguages up shows the no-spelling icon.
  int lang = p ? shown_language(p->eff_mode ? p->eff_mode : p->mode, p->spelling, p->spells_with_alt())
               : kLangUnknown;
  spelling->image(lang < kNumLanguages ? lang_flag[lang] : icons_pix[kIconNoSpelling]);
  spelling->redraw();
}

// A toggle changes how the buffer is written: a buffer with text becomes modified.
static void mark_changed(NuvWidget* p) {
  // An empty buffer stays unmodified, since nothing in it is written any differently.
  if (p->length() > 0) p->modify_buffer(true);
}

void NuvEdit::toggle_utf8_mode() {
  NuvWidget* p = current;
  if (!p) return;
  mark_changed(p);
  p->utf8_file = !p->utf8_file;
  // Clears all three charset bits and sets only UTF8 or ISO. Toggling a plain ASCII file therefore
  // gives UTF-8, and toggling back gives ISO, never plain again.
  p->file_flags = (p->file_flags & ~(NuvWidget::kFileIso | NuvWidget::kFileUtf8 | NuvWidget::kFilePlain)) |
                  (p->utf8_file ? NuvWidget::kFileUtf8 : NuvWidget::kFileIso);
  charset->image(icons_pix[p->utf8_file ? kIconUtf8 : kIconIso]);
  charset->redraw();
  set_modified(p->modified);
}

void NuvEdit::toggle_unix_mode() {
  NuvWidget* p = current;
  if (!p) return;
  mark_changed(p);
  p->write_crlf = !p->write_crlf;
  p->buffer->one_line_end = true;   // every line, those that keep a CR too
  p->file_flags = p->write_crlf ? p->file_flags | NuvWidget::kFileCrlf
                                : p->file_flags & ~NuvWidget::kFileCrlf;
  line_end->image(icons_pix[p->write_crlf ? kIconDos : kIconUnix]);
  line_end->redraw();
  set_modified(p->modified);
}

bool NuvWidget::toggle_iso_utf8(int, void*) {
  // An editor window is always a NuvEdit.
  if (!edit || !edit->is_editor() || monoline) return false;
  static_cast<NuvEdit*>(edit)->toggle_utf8_mode();
  return true;
}

bool NuvEdit::resize_window(int dx, int dy) {
  const int w = win->w() + dx, h = win->h() + dy;
  // Refused when either side would drop below 50 pixels; the window then keeps its size.
  if (w < 50 || h < 50) return false;
  win->resize(win->x(), win->y(), w, h);
  return true;
}

void NuvEdit::window_resized() {
  NuvWidget* p = current;
  if (!p || !p->visible_r() || NuvWidget::commands_running > 0) return;
  if (query && query->is_waiting()) return;
  pack->arrange();   // the pane takes its new size now rather than at the next drawing
  int cols, rows;
  p->get_line_col(cols, rows);
  // Reports the pane's size in text, for example "90x38" for 90 columns and 38 lines.
  p->message("%dx%d", cols, rows);
}

void NuvEdit::change_gui_foreground() {
  const Fl_Color fg = static_cast<Fl_Color>(gui_foreground);
  if (query && query->label_box) query->label_box->labelcolor(fg);
  version->labelcolor(fg);
  mode->labelcolor(fg);
  win->redraw();
}

void NuvEdit::set_gui_background(uint32_t colour) {
  const Fl_Color bg = static_cast<Fl_Color>(colour);
  win->color(bg);
  pack->color(bg);
  status_bar->color(bg);
  for (int i = 0; i < status_bar->children(); i++) {
    Fl_Widget* c = status_bar->child(i);
    if (c == grip) continue;
    c->color(bg);
    if (Fl_Button* b = dynamic_cast<Fl_Button*>(c)) b->down_color(bg);
  }
  win->redraw();
}

void NuvEdit::change_gui_fontsize() {
  make_icons();
  // The width is that of the ISO icon; make_icons returns at once inside icon_width because the
  // set was just made for this size.
  const int fs = gui_font_size, iw = icon_width();
  // The bar is the font size plus 6 pixels high and the buttons plus 2 or 4: at size 14 the bar is
  // 20 pixels and the charset button 16.
  status_bar->size(status_bar->w(), fs + 6);
  modified->size(fs, fs + 2);
  charset->size(iw, fs + 2);
  line_end->size(iw, fs + 2);
  for (Fl_Widget* c : {static_cast<Fl_Widget*>(wrap), static_cast<Fl_Widget*>(spelling),
                       static_cast<Fl_Widget*>(replace), static_cast<Fl_Widget*>(gzcrypt),
                       static_cast<Fl_Widget*>(icon_box), static_cast<Fl_Widget*>(grip)})
    c->size(iw, fs + 4);
  mode->size(mode->w(), fs + 4);
  version->labelsize(fs);
  mode->labelsize(fs);
  if (query && query->label_box) query->label_box->labelsize(fs);
  charset->image(icons_pix[kIconIso]);
  line_end->image(icons_pix[kIconUnix]);
  wrap->image(icons_pix[kIconNoWrap]);
  spelling->image(icons_pix[kIconNoSpelling]);
  replace->image(icons_pix[kIconInsert]);
  icon_box->image(icons_pix[kIconMl]);
  grip->image(icons_pix[kIconResize]);
  set_modified(current && current->modified);
  status_bar->arrange();
  pack->arrange();
  win->redraw();
}

void NuvEdit::age_status() {
  // message_age goes 1, 2, 3 after a message, and the third call clears the text.
  if (++message_age >= 3) status_message(nullptr);
}
