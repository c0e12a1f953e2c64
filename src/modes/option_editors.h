#pragma once
#include <cstdint>
#include <string>

#include "core/modes/config_file.h"
#include "core/modes/option_text.h"

class NuvMode;
class PaneWindow;
class Query;

// The interactive option editors: a value asked in a prompt (or the colour chooser) takes effect
// at once in every window and is written back into the startup file where it was set (see
// ConfigFile: written by ConfigFile::update, at quit and when the caller is done).

// Where an editor asks and answers: a prompt line, and a status line for the messages of
// refused values (null text clears it).
struct OptionEditorPlace {
  Query* prompt = nullptr;
  void (*status)(void* owner, const char* text) = nullptr;
  void* owner = nullptr;
};
// An editor window's own prompt and status line.
OptionEditorPlace option_editor_place(PaneWindow* window);

// False stops every editor (a startup-file view made writable).
extern bool allow_edit_config;

// Edits a global option by its type; styles are not editable. True when the value changed.
bool edit_global_option(const char* name, const OptionEditorPlace& place);
// Edits a key of mode (row of the mode-key table) that the mode sets on `line` of `file`; a key
// it only inherits (line 0) is named on standard error as "file:0 (Mode) key" and not edited.
bool edit_mode_option(NuvMode* mode, int row, const char* file, int line,
                      const OptionEditorPlace& place);
// Undo and redo of option changes, their messages in place's status line.
bool undo_option_change(const OptionEditorPlace& place);
bool redo_option_change(const OptionEditorPlace& place);

// With the option show_config_file: the changed files are written and the one last changed is
// shown at the changed line, read-only, in a window of its own (one tab per file).
void display_config_file();

// Makes a changed global variable take effect in every editor window.
void show_global_changes_effect(void* variable);
// Every pane of every editor window applies its mode again.
void reapply_modes();

// The colour chooser from colour (and second): the new text, or null when cancelled or
// unchanged. Both colours change with a second; else colour's low byte (an underline's style
// and width) is kept.
const char* edit_rgb_option(const char* label, uint32_t* colour, uint32_t* second);
// The same without changing the colours: the text into out.
bool choose_rgb_option(const char* label, uint32_t colour, const uint32_t* second, std::string& out);

// The quit path: every changed startup file is written (failures are said on standard error).
void write_back_options();

// A mode key's value for the manual (see option_text::mode_value).
inline std::string get_mode_option_value(const NuvMode* mode, int row) {
  return option_text::mode_value(mode, row);
}
