/*
 * Lets a running editor change global options and mode keys. Each editor asks for the new value in
 * a window's prompt and hands the answer to option_text to change it. It then applies the change
 * to the panes and shows the touched startup file. prepare runs first in every entry point; it
 * sets whether the file may be written and what undo and redo reapply. ReportTo sends the file's
 * messages to the window's status line for the length of one call. The touched file is shown
 * read-only in one window, whose id is kept in config_window_id.
 */
#include "modes/option_editors.h"

#include <FL/Fl.H>

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/modes/global_options.h"
#include "core/modes/mode_info.h"
#include "core/modes/mode_keys.h"
#include "core/modes/nuv_mode.h"
#include "prompt/query.h"
#include "shell/nuv_edit.h"
#include "core/text/buffer_view.h"
#include "widget/drawing.h"
#include "widget/nuv_widget.h"

using namespace mode_key;

bool allow_edit_config = true;

namespace {

// Pick lists for the prompt; each ends with nullptr.
const char* const kPopKeys[] = {
    "Meta_L", "Meta_R", "Alt_L", "Alt_R", "Ctrl+Meta_L", "Ctrl+Meta_R", "Ctrl+Alt_L", "Ctrl+Alt_R",
    "Shift+Meta_L", "Shift+Meta_R", "Shift+Alt_L", "Shift+Alt_R", "Ctrl+Shift+Meta_L",
    "Ctrl+Shift+Meta_R", "Ctrl+Shift+Alt_L", "Ctrl+Shift+Alt_R", nullptr};
const char* const kModifierSets[] = {
    "Ctrl", "Shift", "Alt", "Meta", "Ctrl+Shift", "Ctrl+Alt", "Ctrl+Meta", "Shift+Ctrl",
    "Shift+Alt", "Shift+Meta", "Alt+Shift", "Alt+Ctrl", "Alt+Meta", "Ctrl+Shift+Alt",
    "Ctrl+Shift+Meta", "Ctrl+Shift+Alt+Meta", nullptr};

void say(const OptionEditorPlace& place, const char* text) {
  if (place.status) place.status(place.owner, text);
}

// While an editor runs, the startup file's messages go to its status line; failures to read or
// write a file also to standard error.
struct ReportTo {
  // The report hook is a captureless function, so it reads the place from this static.
  static const OptionEditorPlace*& current() {
    static const OptionEditorPlace* place = nullptr;
    return place;
  }
  // Each ReportTo saves the place and hook it replaces, and its destructor puts both back, so a
  // nested call restores the outer one.
  const OptionEditorPlace* outer = current();
  void (*saved)(const char*) = ConfigFile::report;
  explicit ReportTo(const OptionEditorPlace& place) {
    current() = &place;
    ConfigFile::report = [](const char* text) {
      say(*current(), text);
      // Messages that start with "Nothing more to" (15 characters compared) stay off standard
      // error.
      if (strncmp(text, "Nothing more to", 15) != 0) fprintf(stderr, "nuvk: %s\n", text);
    };
  }
  ~ReportTo() {
    current() = outer;
    ConfigFile::report = saved;
  }
};

// The settings every write-back follows: -no-nuvkrc writes nothing; undo and redo put back
// what the windows show.
void prepare() {
  ConfigFile::no_write = NuvEdit::no_nuvkrc;
  // A mode change reapplies every pane's mode; a global row in range shows its effect again.
  ConfigFile::applied = [](NuvMode* mode, int row) {
    if (mode) reapply_modes();
    else if (row >= 0 && row < GlobalOptions::kCount) show_global_changes_effect(GlobalOptions::g_options[row].var);
  };
}

// The prompt's answer as text, or empty when cancelled.
std::string ask(const OptionEditorPlace& place, const std::string& label, QueryType type,
                const std::string& initial, const char* const* items = nullptr, const char* dir = nullptr,
                const char* pattern = nullptr) {
  Query* q = place.prompt;
  if (!q) return "";
  q->set_list_font(Query::list_font_size);
  char* answer = q->show(label.c_str(), type, pattern ? pattern : "", initial.c_str(), false, false, dir,
                         const_cast<char**>(items), false);
  return answer ? answer : "";
}

// "true" or "false" from a pick list; an answer that is neither is said and refused.
std::string ask_boolean(const OptionEditorPlace& place, const char* label, bool current) {
  static const char* const words[] = {"true", "false", nullptr};
  char text[300];
  // The label shows the current value, for example "name [false]".
  snprintf(text, sizeof text, "%s [%s]", label, current ? "true" : "false");
  std::string a = ask(place, text, kQueryItems, "", words);
  if (a.empty()) return "";
  // The answer is refused unless it is exactly one of the two words.
  if (a != "true" && a != "false") {
    say(place, "'true' or 'false' required");
    return "";
  }
  return a;
}

// Every font name of the system, whole.
std::vector<std::string> system_fonts() {
  std::vector<std::string> names;
  // set_fonts loads the system's fonts and returns how many there are; empty names are skipped.
  int n = Fl::set_fonts("*-");
  for (int i = 0; i < n; i++) {
    const char* f = Fl::get_font_name((Fl_Font)i);
    if (f && *f) names.push_back(f);
  }
  return names;
}

// The pointers point into names, which must outlive the list; a nullptr closes it.
std::vector<const char*> item_list(const std::vector<std::string>& names) {
  std::vector<const char*> items;
  for (const std::string& s : names) items.push_back(s.c_str());
  items.push_back(nullptr);
  return items;
}

void for_each_pane(void (*f)(NuvWidget* p, void* data), void* data) {
  for (NuvEdit* w = NuvEdit::the_windows; w; w = w->next) {
    // Windows that are not editors are skipped; within an editor, all_panes includes the split's
    // second view.
    if (!w->is_editor()) continue;
    for (NuvWidget* p : w->all_panes()) f(p, data);
  }
}

}  // namespace

// Zero while no window shows the startup file.
int config_window_id = 0;

void display_config_file() {
  // There is nothing to show unless showing is on and a file was touched.
  if (!NuvMode::show_config_file || ConfigFile::touched_path.empty()) return;
  ConfigFile::no_write = NuvEdit::no_nuvkrc;
  ConfigFile::update();
  ConfigFile* file = ConfigFile::name2conf(ConfigFile::touched_path.c_str(), false);
  if (!file) return;
  // The remembered window is looked up by id, so a closed one gives null; its tab already showing
  // the file's path is reused.
  NuvEdit* w = config_window_id ? NuvEdit::of_id(config_window_id) : nullptr;
  NuvWidget* pane = nullptr;
  for (int i = 0; w && i < w->pane_count() && !pane; i++) {
    NuvWidget* p = w->pane_at(i);
    if (p && p->file_name && file->path() == p->file_name) pane = p;
  }
  // With no window, a new one is made and remembered; a window that does not show the file gets a
  // new tab.
  if (!w) {
    w = new NuvEdit(NuvEdit::def_ncol, NuvEdit::def_nlin, -1, -1, 0);
    config_window_id = w->id;
    pane = w->current_pane();
    w->show();
  } else if (!pane) {
    pane = w->add_tab(nullptr, nullptr);
  }
  if (!pane) return;
  // The pane is made writable and unmodified so that the load can replace its text.
  pane->read_only = false;
  pane->modified = false;
  // Opened as any file is, so that it is titled and moded after its name. What is to be
  // written: with -no-nuvkrc the file on disk never changes, and the text is shown under the
  // file's name all the same.
  if (!pane->load_path(0, file->path().c_str(), true)) {
    // After a failed load, the pane is still used when the window lives and the pane carries the
    // file's name.
    if (!NuvEdit::of_id(config_window_id)) return;   // shown in another window instead
    if (!pane->file_name || file->path() != pane->file_name) return;
  }
  // With writing off, the pane's text is replaced by the file's text held in memory.
  if (ConfigFile::no_write) pane->value(reinterpret_cast<const unsigned char*>(file->text().c_str()));
  pane->make_lines(false);
  int line = ConfigFile::touched_line;
  if (line >= 1 && line <= pane->n_lines) pane->move_point_to(pane->line_start[line - 1]);
  pane->modified = false;
  pane->read_only = true;
  w->reset_modified();
  w->set_icons();
  w->select_pane(pane);
  pane->redraw();
}

OptionEditorPlace option_editor_place(PaneWindow* window) {
  OptionEditorPlace place;
  place.prompt = window ? window->prompt() : nullptr;
  place.owner = window;
  place.status = [](void* owner, const char* text) { static_cast<PaneWindow*>(owner)->status_message(text); };
  return place;
}

void reapply_modes() {
  for_each_pane([](NuvWidget* p, void*) {
    if (p->mode) p->apply_mode(p->mode, true);
    p->redraw();
  }, nullptr);
}

void show_global_changes_effect(void* var) {
  const DrawOptions& o = draw_options;
  for (NuvEdit* w = NuvEdit::the_windows; w; w = w->next) {
    if (!w->is_editor()) continue;
    // Only a change of font size or foreground touches the window's own widgets.
    if (var == &PaneWindow::gui_font_size) w->change_gui_fontsize();
    if (var == &NuvEdit::gui_foreground) w->change_gui_foreground();
    NuvWidget* entry = w->query ? w->query->entry : nullptr;
    // The prompt's entry line follows the monoline font and colours.
    if (entry && var == &o.default_monoline_font_size) entry->set_font_size_1(o.default_monoline_font_size);
    if (entry && (var == &o.mono_background_colour || var == &o.mono_foreground_colour)) {
      entry->look.background = o.mono_background_colour;
      entry->look.colours[0] = o.mono_foreground_colour;
      entry->redraw();
    }
    // Lift options need only the current pane redrawn.
    if ((var == &o.lift_width || var == &o.lift_motion_colour || var == &o.lift_background ||
         var == &o.lift_colour || var == &o.lift_always_visible || var == &o.active_lift_colour) &&
        w->current)
      w->current->redraw();
  }
  for_each_pane([](NuvWidget* p, void* v) {
    const DrawOptions& o = draw_options;
    NuvWidget::PaneLook& l = p->look;
    if (v == &o.default_background_colour) l.background = o.default_background_colour;
    if (v == &o.default_foreground_colour) l.colours[0] = o.default_foreground_colour;
    if (v == &o.default_fold_mark_colour) l.fold_mark = o.default_fold_mark_colour;
    // Each border colour is copied along with its selection or highlight colour.
    if (v == &o.default_selection_colour) {
      l.selection = o.default_selection_colour;
      l.selection_border = o.default_selection_border_colour;
    }
    if (v == &o.default_highlight_colour) {
      l.highlight = o.default_highlight_colour;
      l.highlight_border = o.default_highlight_border_colour;
    }
    // Four spelling underline kinds fill slots 1 to 4: the top three bytes are the colour and the
    // low byte the style. 0xff000002 gives colour 0xff000000 and style 2, and a value like
    // 0x00000003 with no colour bytes gets colour 0x00000100 so that its colour slot is not zero.
    const uint32_t* kinds[] = {&o.misspell_colour, &o.mult_spell_colour, &o.accented_colour, &o.alt_lang_colour};
    for (int k = 0; k < 4; k++)
      if (v == kinds[k]) {
        l.underline_colour[k + 1] = *kinds[k] & 0xffffff00;
        l.underline_style[k + 1] = (unsigned char)(*kinds[k] & 0xff);
        if (*kinds[k] && !l.underline_colour[k + 1]) l.underline_colour[k + 1] = 0x00000100;
      }
    if (v == &BufferView::default_font_size) p->set_font_size_1(BufferView::default_font_size);
    p->redraw();
  }, var);
}

bool edit_global_option(const char* name, const OptionEditorPlace& place) {
  prepare();
  // An unknown name, or editing switched off, gives false before anything is asked.
  int row = GlobalOptions::get_global_option_index(name);
  if (row < 0 || !allow_edit_config) return false;
  GOptionRec& r = GlobalOptions::g_options[row];
  ReportTo here(place);
  say(place, nullptr);
  std::string current = option_text::global_value(r), answer;
  switch (r.type) {
    case kColourOption:
      // A row with a border colour edits the pair.
      if (!choose_rgb_option(name, *static_cast<uint32_t*>(r.var), static_cast<uint32_t*>(r.var2), answer))
        return false;
      break;
    case kBooleanOption: answer = ask_boolean(place, name, *static_cast<bool*>(r.var)); break;
    // An integer row with a second variable is asked as text.
    case kIntegerOption: answer = ask(place, std::string(name) + ":", r.var2 ? kQueryText : kQueryInteger, current); break;
    case kTextOption:
    case kPathListOption: answer = ask(place, std::string(name) + ":", kQueryText, current); break;
    case kPopEmojiOption:
    case kPopSymbolOption: answer = ask(place, std::string(name) + ":", kQueryItems, current, kPopKeys); break;
    case kModifierOption: answer = ask(place, std::string(name) + ":", kQueryItems, current, kModifierSets); break;
    // Any other type is refused with a message.
    default:
      say(place, "styles cannot be changed while the editor runs");
      return false;
  }
  if (answer.empty()) return false;
  std::string message;
  // A refused change shows the reason when one is given.
  if (!option_text::change_global(name, answer.c_str(), message)) {
    if (!message.empty()) say(place, message.c_str());
    return false;
  }
  // On success the change reaches every editor window, and the startup file is shown.
  show_global_changes_effect(r.var);
  display_config_file();
  return true;
}

bool edit_mode_option(NuvMode* mode, int row, const char* file, int line, const OptionEditorPlace& place) {
  prepare();
  // A null mode, a row outside the mode key table, or editing switched off is refused.
  if (!allow_edit_config || !mode || row < 0 || row >= ModeKeys::n_options) return false;
  const char* key = ModeKeys::options[row].name;
  if (line == 0) {
    // Only the keys a mode sets itself can be edited: the others belong to its parents.
    fprintf(stderr, "%s:%d (%s) %s\n", file ? file : "", 0, mode->name, key);
    return false;
  }
  ReportTo here(place);
  say(place, nullptr);
  int code = ModeKeys::options[row].code;
  std::string current = option_text::mode_value(mode, row), answer;
  std::string label = std::string(key) + ":";
  static const char* const charsets[] = {"utf8", "iso-8859", nullptr};
  // Codes fall in bands, each offset by a style number from kFirstStyle: fonts, then regions,
  // colours and submodes, followed by the eight user font slots and their offsets.
  if (code >= kRegionBase + ModeKeys::kFirstStyle && code < kColourBase) {
    int s = code - kRegionBase;
    char text[1024];
    int f = mode->region_flags[s];
    auto tf = [](bool b) { return b ? "true" : "false"; };
    // The region is shown as its start and end in quotes and its four flag bits as words: flags 5
    // give true false true false.
    snprintf(text, sizeof text, "\"%s\" \"%s\" %s %s %s %s", mode->region_start[s] ? mode->region_start[s] : "",
             mode->region_end[s] ? mode->region_end[s] : "", tf(f & 1), tf(f & 2), tf(f & 4), tf(f & 8));
    answer = ask(place, label, kQueryText, text);
    // An unchanged answer changes nothing; a cancel gives an empty answer, which is caught below.
    if (answer == text) return false;
  } else if (code >= kColourBase + ModeKeys::kFirstStyle && code < kSubmodeBase) {
    int s = code - kColourBase;
    if (!choose_rgb_option(key, mode->colours[s], &mode->pdf_colours[s], answer)) return false;
  } else if (code >= kSubmodeBase + ModeKeys::kFirstStyle && code <= kMaxCode) {
    std::vector<std::string> names;
    for (int i = 0; i < NuvMode::n_modes; i++) names.push_back(NuvMode::the_modes[i]->name);
    std::vector<const char*> items = item_list(names);
    answer = ask(place, label, kQueryItems, "", items.data());
  } else if (code >= kFontBase + ModeKeys::kFirstStyle && code < kRegionBase) {
    int s = code - kFontBase;
    int f1 = mode->font_of(s), f2 = mode->pdf_fonts[s] & 0xff;
    std::vector<std::string> names;
    // The current font is listed first, then the other standard fonts out of the 21.
    if (f1 >= 0 && f1 < 21) names.push_back(ModeInfo::std_fonts[f1]);
    for (int i = 0; i < 21; i++)
      if (i != f1) names.push_back(ModeInfo::std_fonts[i]);
    std::vector<const char*> items = item_list(names);
    std::string chosen = ask(place, label, kQueryItems, "", items.data());
    if (chosen.empty()) return false;
    if (ModeInfo::name_font(chosen.c_str()) < 0) {
      say(place, "Invalid font specification");
      return false;
    }
    // The answer pairs the chosen font with the second font, or repeats the chosen one when that
    // index is out of range.
    answer = chosen + " " + (f2 >= 0 && f2 < 21 ? ModeInfo::std_fonts[f2] : chosen.c_str());
    if (ModeInfo::name_font(chosen.c_str()) == f1) return false;
  } else if (code >= kUserFont1 && code < kUserFont1 + 8) {
    // The user font slots choose among the system's fonts; their offsets are asked as integers.
    std::vector<std::string> names = system_fonts();
    std::vector<const char*> items = item_list(names);
    answer = ask(place, label, kQueryItems, "", items.data());
  } else if (code >= kUserFontOffset1 && code < kUserFontOffset1 + 8) {
    answer = ask(place, label, kQueryInteger, current);
  } else {
    switch (code) {
      case kSuffix:
      case kMagic:
      case kProcessCommand:
      case kIncludeDirective:
      case kJumpType:
      case kColourDelimiters:
      case kWordDelimiters: answer = ask(place, label, kQueryText, current); break;
      case kCharset: answer = ask(place, label, kQueryItems, current, charsets); break;
      case kPriority:
      case kWrapColumn:
      case kTabsize:
      case kLineSpacingOffset: answer = ask(place, label, kQueryInteger, current); break;
      case kMainDictionary:
      case kUserDictionary:
      case kAltDictionary: {
        // The label shows only the dictionary's file name; the chooser starts in the home
        // directory and lists names that match ".*_dict*".
        const char* slash = strrchr(current.c_str(), '/');
        std::string text = std::string(key) + " [" + (slash ? slash + 1 : current.c_str()) + "]";
        const char* home = BufferView::home_dir ? BufferView::home_dir : getenv("HOME");
        answer = ask(place, text, kQueryFileName, "", nullptr, home, ".*_dict*");
        break;
      }
      case kLanguageRecheck:
      case kInferLanguage:
      case kAutoWrap:
      case kAutoSpellCheck:
      case kDisplayLineNumber:
      case kIndentWithTabs:
      case kStopOnComment: answer = ask_boolean(place, key, current == "true"); break;
      default:
        say(place, "this key cannot be changed while the editor runs");
        return false;
    }
  }
  if (answer.empty()) return false;
  std::string message;
  if (!option_text::change_mode_key(mode, row, file, line, answer.c_str(), message)) {
    if (!message.empty()) say(place, message.c_str());
    return false;
  }
  // After a change, every pane with a mode has it applied again, and the file is shown.
  reapply_modes();
  display_config_file();
  return true;
}

namespace {
// Undo and redo share the setup and reporting of the other editors, and they show the file only
// after a step that succeeds.
bool with_place(const OptionEditorPlace& place, bool (*step)()) {
  prepare();
  ReportTo here(place);
  bool ok = step();
  if (ok) display_config_file();
  return ok;
}
}  // namespace

bool undo_option_change(const OptionEditorPlace& place) { return with_place(place, ConfigFile::undo); }
bool redo_option_change(const OptionEditorPlace& place) { return with_place(place, ConfigFile::redo); }

void write_back_options() {
  ConfigFile::no_write = NuvEdit::no_nuvkrc;
  ConfigFile::update();
}
