/*
 * Builds and runs the documentation window: a bar with the Credits button, the search line and a
 * status box, then a hidden prompt line and file list for the option editors, then the viewer
 * showing the manual that update_manual builds into html_doc. The window is built once, by
 * make_window on the first show_manual_cb, and then kept; the public functions check window or
 * html for null, so before that they do nothing. Each page load copies html_doc into shown_page,
 * hands that copy to the viewer, and gomark then sets the view. Links starting with '$' reach
 * setting_link through the viewer's hook, and an option change made there or by undo/redo rebuilds
 * the page.
 */
#include "help/help_window.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>

#include <cstdlib>
#include <cstring>
#include <string>

#include "help/about_window.h"
#include "help/manual_page.h"
#include "help/manual_save.h"
#include "help/nuv_html.h"
#include "core/help/command_words.h"
#include "core/modes/global_options.h"
#include "modes/option_editors.h"
#include "core/modes/nuv_mode.h"
#include "prompt/file_list.h"
#include "prompt/query.h"
#include "window/layout_widgets.h"
#include "window/window_base.h"
#include "widget/drawing.h"
#include "core/text/message_log.h"
#include "widget/nuv_widget.h"

namespace {

// The resting text of the status box; set_status compares against it to keep it out of the message
// log.
const char kKeySummary[] = "^M first, ^N next, ^P previous, ^G close";
// Search text longer than this is cut by the snprintf calls below.
constexpr int kMaxSearch = 128;

// Set only by make_window; null means the window was never built.
Fl_Double_Window* window = nullptr;
NuvHTML* html = nullptr;
Fl_Input* search = nullptr;
Fl_Box* status = nullptr;
Query* query = nullptr;
// Set by the first show; until then get_help_topline answers -1, even when show_manual_cb built
// the window only to write the page out.
bool ever_shown = false;
// The viewer reads the page while it is shown: it keeps the text it was given.
char* shown_page = nullptr;

// Every text goes to the status-line log, and every text except the key summary also goes to the
// message log. copy_label keeps a private copy, so callers may pass stack buffers such as the one
// in SearchInput::handle.
void set_status(const char* text) {
  if (!status) return;
  status->copy_label(text);
  if (strcmp(text, kKeySummary)) log_status_message(text);
  log_status_line(text);
}

// Needs html_doc built (make_window runs update_manual first); the +1 copies the terminating NUL
// too.
void load_page() {
  delete[] shown_page;
  shown_page = new char[(size_t)html_len + 1];
  memcpy(shown_page, html_doc, (size_t)html_len + 1);
  html->set_html(shown_page);
}

// The option editors ask in this window's prompt line and answer in its status line.
OptionEditorPlace editor_place() {
  // The status callback goes through help_status_label, so a null text puts the key summary back.
  OptionEditorPlace place;
  place.prompt = query;
  place.status = [](void*, const char* text) { help_status_label(text); };
  return place;
}

// Closing writes the edited options back into their startup files.
void close_window() {
  // Hidden, not deleted: the next show reuses the window.
  window->hide();
  write_back_options();
}

// The search line takes the keys for the whole viewer: Escape or ^G close, Enter searches, ^N/^P
// navigate, the arrows move the top line by 20 and the page keys by the viewer's height, and ^Z or
// ^- undo an option change while ^=, ^+ or ^Shift-Z redo one. Every other key is edited into the
// line and resets the status to the key summary; returning 1 marks a key as used.
class SearchInput : public Fl_Input {
public:
  SearchInput(int x, int y, int w, int h) : Fl_Input(x, y, w, h) {}
  int handle(int event) override {
    if (event != FL_KEYBOARD) return Fl_Input::handle(event);
    const int key = Fl::event_key();
    const bool ctrl = Fl::event_state(FL_CTRL) != 0;
    const bool shift = Fl::event_state(FL_SHIFT) != 0;
    const int view = html->h();
    if (key == FL_Escape || (ctrl && key == 'g')) {
      close_window();
    } else if (key == FL_Enter || key == FL_KP_Enter) {
      char pattern[kMaxSearch + 1];
      snprintf(pattern, sizeof pattern, "%s", value());
      // An empty pattern skips the search; n is the number of matches found.
      int n = pattern[0] ? html->search_forward(pattern) : 0;
      char text[400];
      if (n) {
        snprintf(text, sizeof text, "%d occurrence%s found", n, n == 1 ? "" : "s");
      } else if (const KeyCommand* row = command_by_words(NuvWidget::all_cmd, pattern)) {
        // Not written so: the command whose name or help holds its words.
        char name[kMaxSearch + 1];
        // The command's own name is searched next; when it is found, the status names both the
        // pattern and the command, otherwise it reads just "No match".
        snprintf(name, sizeof name, "%s", row->name);
        n = html->search_forward(name);
        snprintf(text, sizeof text, "No match for '%s'; the command %s", pattern, row->name);
        if (!n) snprintf(text, sizeof text, "No match");
      } else {
        snprintf(text, sizeof text, "No match");
      }
      set_status(text);
    } else if (ctrl && key == 'n') {
      html->navigate(true);
    } else if (ctrl && key == 'p') {
      html->navigate(false);
    } else if (key == FL_Up) {
      html->topline(html->topline() - 20);
    } else if (key == FL_Down) {
      html->topline(html->topline() + 20);
    } else if (key == FL_Page_Up) {
      html->topline(html->topline() - view);
    } else if (key == FL_Page_Down) {
      html->topline(html->topline() + view);
    } else if (key == FL_Home) {
      html->topline(0);
    } else if (key == FL_End) {
      html->topline(html->page().total_height);
    } else if (ctrl && ((key == 'z' && !shift) || key == '-')) {
      // The page is rebuilt only when the undo actually changed something.
      if (undo_option_change(editor_place())) update_help();
    } else if (ctrl && (key == '=' || key == '+' || (key == 'z' && shift))) {
      if (redo_option_change(editor_place())) update_help();
    } else {
      int r = Fl_Input::handle(event);
      set_status(kKeySummary);
      return r;
    }
    return 1;
  }
};

// "$@NAME" edits a global option, "$%KEY" a key of the mode the viewer chose, "$$N" opens
// mode N's key chart in a new editor window. The page is made again after a change, at the
// same place.
void setting_link(NuvHTML*, const char* link, void*) {
  // "$$3", for example, opens the key chart of mode 3 if there are more than three modes; any
  // other number is ignored.
  if (!strncmp(link, "$$", 2)) {
    int i = atoi(link + 2);
    if (i < 0 || i >= NuvMode::n_modes) return;
    // The chart goes to the newest pane window, and only if that is a NuvBase.
    NuvBase* editor = dynamic_cast<NuvBase*>(PaneWindow::newest_window());
    if (!editor) {
      set_status("No editor window for the key chart");
      return;
    }
    editor->make_wall_chart(NuvMode::the_modes[i]);
    return;
  }
  bool changed = false;
  if (!strncmp(link, "$@", 2)) {
    changed = edit_global_option(link + 2, editor_place());
  } else if (!strncmp(link, "$%", 2)) {
    // The link itself carries no key: the mode, option, file and line come from the choice the
    // viewer holds, and a null mode or a negative option means nothing is chosen.
    const NuvHTML::ModeOptionChoice& c = NuvHTML::mode_option_choice;
    if (!c.mode || c.option < 0) return;
    changed = edit_mode_option(c.mode, c.option, c.file, c.line, editor_place());
  }
  if (changed) {
    update_help();
    set_help_sbattr();
  }
}

// update_manual runs first so that load_page at the end has html_doc; the pack is arranged before
// the load so that the viewer lays out at its final size.
void make_window() {
  update_manual();
  const int W = 810, H = 900, row = 25;
  window = new Fl_Double_Window(W, H, "NUVEK Documentation");
  My_Pack* pack = new My_Pack(0, 0, W, H);
  Fl_Group* bar = new Fl_Group(0, 0, W, row);
  (new Fl_Button(4, 2, 70, 21, "Credits"))->callback(credits_cb);
  Fl_Box* label = new Fl_Box(80, 2, 60, 21, "Search:");
  label->align(FL_ALIGN_INSIDE | FL_ALIGN_RIGHT);
  search = new SearchInput(144, 3, 200, 20);
  status = new Fl_Box(352, 2, W - 356, 21);
  status->align(FL_ALIGN_INSIDE | FL_ALIGN_LEFT);
  bar->resizable(status);
  bar->end();
  // Its height follows the editor font size; the query and file list start hidden.
  query = new Query(2, 0, W - 4, NuvWidget::default_font_size + 11, nullptr);
  FileList* list = new FileList(2, 0, W - 4, 350, query);
  list->hide();
  query->hide();
  html = new NuvHTML(0, 0, W, H - row);
  pack->end();
  pack->resizable(html);
  window->end();
  window->resizable(pack);
  // The window's close button acts like Escape: it hides the window and writes the options back.
  window->callback([](Fl_Widget*, void*) { close_window(); });
  // The hook is a static of NuvHTML, set here for the links on the manual page.
  NuvHTML::setting_link_hook = setting_link;
  set_status(kKeySummary);
  set_help_sbattr();
  pack->arrange();
  load_page();
  html->gomark();   // from the top; the mark set_html kept would hold the view there later
}

}  // namespace

// The window is built even when the page only goes to out, so the page is current; that path
// leaves ever_shown false.
void show_manual_cb(int line, FILE* out) {
  if (!window) make_window();
  if (out) {
    fwrite(html_doc, 1, (size_t)html_len, out);
    return;
  }
  // Only the first show, with nw_near_pointer set, places the window at the pointer: x is the
  // pointer's x minus the width and y is 300 above it, each clamped at 0. With the pointer at
  // (500, 200) and width 810, both come out 0.
  if (!window->shown() && NuvBase::nw_near_pointer) {
    int mx, my;
    Fl::get_mouse(mx, my);
    window->position(mx - window->w() > 0 ? mx - window->w() : 0, my > 300 ? my - 300 : 0);
  }
  window->show();
  ever_shown = true;
  // A negative line leaves the view where it was.
  if (line >= 0) html->topline(line);
  search->take_focus();
}

void update_help() {
  if (!window) return;
  update_manual();
  load_page();
  html->gomark();
}

// The same text is loaded again so the viewer lays out anew; html_doc is not rebuilt.
void set_help_fontsize() {
  if (!window) return;
  load_page();
  html->gomark();
}

void set_help_sbattr() {
  if (!html) return;
  html->set_lift_visibility();
  html->redraw();
}

int get_help_topline() { return ever_shown && html ? html->topline() : -1; }

// On false, line, x and y are left as they were.
bool help_location(int& line, int& x, int& y) {
  if (!window || !window->shown()) return false;
  line = html->topline();
  x = window->x();
  y = window->y();
  return true;
}

void move_help_window(int x, int y) {
  if (window) window->position(x, y);
}

void help_status_label(const char* text) { set_status(text ? text : kKeySummary); }

Query* help_query() { return query; }
Fl_Window* help_window() { return window; }

void save_manual_cb(Fl_Widget* button, Fl_Widget* label) {
  if (!html_doc) update_manual();
  // home_dir is used when non-empty, then $HOME, then "", which gives "/NUVEK.html".
  const char* home = NuvWidget::home_dir && *NuvWidget::home_dir ? NuvWidget::home_dir : getenv("HOME");
  if (!home) home = "";
  std::string path = std::string(home) + "/NUVEK.html";
  std::string why;
  if (!save_manual_page(path.c_str(), html_doc, (size_t)html_len, why)) {
    if (label) label->copy_label(why.c_str());
    log_status_message(why.c_str());
    return;
  }
  std::string saved = "Saved in " + path;
  if (button) button->label("Saved");
  if (label) label->copy_label(saved.c_str());
  log_status_message(saved.c_str());
  // Images are written only after the page saved; a failure returns earlier and leaves the button
  // active.
  save_images("/tmp");
  if (button) button->deactivate();
}
