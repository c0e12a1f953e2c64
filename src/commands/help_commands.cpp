/*
 * Explains key bindings by tracing keys through the widget's keymaps. explain_key resets the
 * shared dispatch state; key_to_keycommand and explain_typed_text then take keys one at a time,
 * descending into prefix submaps while collecting the typed names in prefix_text. Once a key
 * reaches a slot that is not a prefix, explain_typed_key finds the command row and
 * explain_key_display shows a help page placed over the top window. apropos reaches the same
 * display from a command name picked at a prompt. Each explained key restarts a timer whose
 * callback clears key_display.
 */
#include <FL/Fl.H>
#include <FL/Fl_Window.H>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "commands/dispatch_state.h"
#include "core/help/key_help_page.h"
#include "help/help_window.h"
#include "core/modes/nuv_mode.h"
#include "core/text/wide_chars.h"
#include "prompt/query.h"
#include "help/key_help_window.h"
#include "widget/nuv_widget.h"
#include "widget/pane_window.h"
#include "widget/whole_text_timers.h"

// The commands that document the bindings: explain-key reads a key sequence and shows what it
// runs, apropos shows the help of a command chosen by name.

namespace {

// Appends at the field's current end; snprintf cuts a name that is too long, so the field stays
// terminated (30 bytes already used leave room for one more character). A null name appends
// nothing.
void append_key(char (&text)[32], const char* name) {
  size_t n = strlen(text);
  snprintf(text + n, sizeof text - n, "%s", name ? name : "");   // cut, never past the field
}

// Falls back to the fundamental mode when the widget has none, and to "Fundamental" when that mode
// or its name is missing.
const char* mode_name(NuvWidget* w) {
  NuvMode* m = w->mode ? w->mode : BufferView::fundamental_mode;
  return m && m->name ? m->name : "Fundamental";
}

}  // namespace

// Starts an explanation: it forgets key names collected earlier, leaves prefix mode and cancels
// the pending timer, so the key display is not switched off while waiting for the key.
bool NuvWidget::explain_key(int, void*) {
  dispatch->explaining_key = true;
  dispatch->key_display = true;
  dispatch->prefix_text[0] = 0;
  dispatch->submode = kSubmodeNormal;
  whole_text::remove_timeout(disp_key_handler, this);
  redraw();
  return true;
}

// Timer callback; data is the widget given to add_timeout, and only the key display is hidden.
void NuvWidget::disp_key_handler(void* data) {
  NuvWidget* w = (NuvWidget*)data;
  w->dispatch->key_display = false;
  w->redraw();
}

// Under a prefix, the previous call left current_keymap at that prefix's submap, so the key is
// looked up there; otherwise lookup starts again at the widget's keymap. For example, with Esc
// then f the message first reads "Esc-", and f is then explained with "Esc-f" collected.
void NuvWidget::key_to_keycommand(int key) {
  if (key < 0 || key >= keys::kNumKeys) return;
  if (dispatch->submode == kSubmodePrefix) dispatch->submode = kSubmodeNormal;
  else dispatch->current_keymap = keymap();
  if (!dispatch->current_keymap) return;
  const NuvMap& slot = dispatch->current_keymap[key];
  if (slot.op == &NuvWidget::prefix && slot.arg) {
    dispatch->submode = kSubmodePrefix;
    dispatch->current_keymap = (NuvMap*)slot.arg;
    append_key(dispatch->prefix_text, key == keys::kEsc ? "Esc-" : key_name[key]);
    message("%s", dispatch->prefix_text);
    redraw();
    return;
  }
  // A slot with no command is explained as unbound.
  explain_typed_key(key_name[key], slot.op ? slot.op : &NuvWidget::unbound_command);
}

// shape_timeout is divided by 1000 to give add_timeout seconds. Restarting the timer keeps the
// display up for the full time after each explained key, and current_keymap goes back to the
// widget's keymap for the next lookup.
void NuvWidget::explain_typed_key(const char* name, Command op) {
  if (dispatch->submode == kSubmodePrefix) dispatch->submode = kSubmodeNormal;
  append_key(dispatch->prefix_text, name);
  whole_text::remove_timeout(disp_key_handler, this);
  whole_text::add_timeout(event_options.shape_timeout / 1000.0, disp_key_handler, this);
  dispatch->explaining_key = false;
  dispatch->current_keymap = keymap();
  redraw();
  const KeyCommand* row = command_of(op);
  if (row) explain_key_display(row);
}

void NuvWidget::explain_typed_text(const char* text, int len) {
  // Such a character is the one key code kTypedText: it types itself, and under a prefix key
  // it runs what any key not bound there runs.
  int first = 0;
  decode_utf8((const unsigned char*)text, len, first);
  unsigned char name[8];
  name[utf2iso((const unsigned char*)text, name, first)] = 0;
  // Uses the kTypedText slot of the prefix's submap while a prefix is pending, else that of the
  // widget's keymap; a missing map or an empty slot counts as unbound.
  const NuvMap* map = dispatch->submode == kSubmodePrefix ? dispatch->current_keymap : keymap();
  Command op = map ? map[keys::kTypedText].op : nullptr;
  explain_typed_key((const char*)name, op ? op : &NuvWidget::unbound_command);
}

// An unbound key gets a page naming the keys typed. Any other command gets the list of every key
// bound to it in the widget's keymap, whatever the argument, or an empty list.
std::string NuvWidget::explain_page(const KeyCommand* row) {
  uint32_t fg = draw_options.default_foreground_colour;
  uint32_t bg = draw_options.default_background_colour;
  if (row->op == &NuvWidget::unbound_command)
    return unbound_key_page(fg, bg, dispatch->prefix_text, mode_name(this));
  const char* keys = function_to_key(keymap(), row->op, nullptr);
  return key_help_page(fg, bg, row->name, keys ? keys : "", mode_name(this),
                       row->help ? row->help : "");
}

void NuvWidget::explain_key_display(const KeyCommand* row) {
  if (!row) return;
  std::string page = explain_page(row);
  int x = 0, y = 0, width = 600;
  // Takes the top window's position and width; without a window the page opens at 0,0 and is 600
  // pixels wide.
  if (Fl_Window* win = window() ? window()->top_window() : nullptr) {
    x = win->x();
    y = win->y();
    width = win->w();
  }
  help_page::show(page, x, y, width, font_size);
  if (!monoline && edit && edit->is_editor()) edit->status_message(nullptr);
}

bool NuvWidget::show_help(int, void*) {
  show_manual_cb(-1, nullptr);
  return true;
}

// Offers every name in all_cmd as the prompt's items; the vector ends with a null pointer, as
// all_cmd does.
bool NuvWidget::apropos(int, void*) {
  if (monoline || !edit || !edit->is_editor() || !edit->prompt()) return false;
  std::vector<char*> names;
  for (int i = 0; all_cmd[i].name; i++) names.push_back(const_cast<char*>(all_cmd[i].name));
  names.push_back(nullptr);
  // If the widget is destroyed while the prompt waits, the command stops before touching it.
  Fl_Widget_Tracker alive(this);
  char* answer = edit->prompt()->show("Apropos", kQueryItems, nullptr, nullptr, true, true,
                                      nullptr, names.data(), false);
  if (!alive.exists() || !answer) return false;
  const KeyCommand* row = find_command(answer);
  if (!row) {
    message("No command %s", answer);
    return false;
  }
  explain_key_display(row);
  return false;
}
