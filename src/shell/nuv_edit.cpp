/*
 * Builds the editor windows and ends them. The constructor installs the pane hooks and puts the
 * window at the head of the_windows. It sizes the toolkit window from columns and lines and stacks
 * the tab bar, prompt, file list, pane and status bar in a vertical pack whose stretching member
 * is the pane. Panes report changes to their modified state and name through callbacks set by
 * adopt, which relabel the tab or retitle the window. Closing asks about modified buffers, records
 * file places and deletes the object. The destructor unlinks it, answers clients, cuts the
 * back-links of its widgets and leaves the toolkit window to the event loop.
 */
#include "shell/nuv_edit.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <cstdio>
#include <cstring>
#include <new>

#include "compare/diff_window.h"
#include "projects/project_commands.h"
#include "prompt/file_list.h"
#include "prompt/query.h"
#include "window/layout_widgets.h"
#include "core/spelling/word_list.h"
#include "core/text/message_log.h"
#include "shell/server_requests.h"
#include "shell/state_file.h"
#include "shell/tab_bar.h"
#include "shell/window_damage.h"
#include "widget/nuv_widget.h"
#include "widget/whole_text_timers.h"

namespace {

// The title shown whenever set_title gets a null or empty name.
const char kUntitledTitle[] = "Type esc-esc for help";

// The window's close box. Only a close request closes it: the toolkit also calls this for an
// Escape nobody took, and Escape is a key of the editor.
void close_cb(Fl_Widget*, void* data) {
  if (Fl::event() != FL_CLOSE) return;
  // No command follows to write the state file, as it would after close-window.
  if (static_cast<NuvEdit*>(data)->close(0)) save_state_in_background();
}

void modif_callback(NuvWidget* pane, bool m) {
  // The cast yields null for a pane of another kind of window, or after the destructor cleared
  // `edit`, and the callback then does nothing.
  NuvEdit* e = dynamic_cast<NuvEdit*>(pane->edit);
  if (!e) return;
  // Saved: a backup it was restored from has done its work.
  if (!m) backup_released(pane, false);
  else project_first_change(pane);
  TabBtn* tab = e->tab_of(pane);
  // the icons, not only the modified one: a new buffer may have taken the locale's charset
  if (tab && tab == e->current_tab) e->set_icons();
  else e->label_tab(tab, "Untitled");
}

void title_callback(NuvWidget* pane, const char* name) {
  NuvEdit* e = dynamic_cast<NuvEdit*>(pane->edit);
  if (!e) return;
  // Every tab relabels itself, but only the current tab changes the window's title.
  TabBtn* tab = e->tab_of(pane);
  if (tab == e->current_tab) e->set_title(name);
  e->label_tab(tab, "New tab");
}

// Installed as NuvWidget::new_tab_hook: a pane not owned by a NuvEdit gets no tab (null).
NuvWidget* new_tab_for(NuvWidget* w) {
  NuvEdit* e = dynamic_cast<NuvEdit*>(w->edit);
  return e ? e->add_tab(nullptr, nullptr) : nullptr;
}

void remove_tab_of(NuvWidget* p) {
  NuvEdit* e = dynamic_cast<NuvEdit*>(p->edit);
  if (e) e->remove_tab(e->tab_of(p));
}

void warp_handler(void* data) {
  // The timer carries the window's id, not a pointer, so a window closed during the delay is
  // simply not found.
  NuvEdit* w = NuvEdit::of_id(static_cast<int>(reinterpret_cast<intptr_t>(data)));
  if (w && w->current) w->current->warp_pointer();
}

// The toolkit window of an editor window: it tells its owner when its size changes, from the
// resize grip or the window manager.
class EditorWindow : public Fl_Double_Window {
public:
  EditorWindow(int w, int h) : Fl_Double_Window(w, h) {}
  EditorWindow(int x, int y, int w, int h) : Fl_Double_Window(x, y, w, h) {}
  NuvEdit* owner = nullptr;
  void resize(int x, int y, int w, int h) override {
    // Only a change of size reaches the owner; a move does not. Nothing reaches it before the
    // window is shown and `owner` is set.
    const bool sized = w != this->w() || h != this->h();
    Fl_Double_Window::resize(x, y, w, h);
    if (sized && owner && shown()) owner->window_resized();
  }
  // A key that changes one row draws and copies that row, not the whole window.
  void flush() override {
    if (!draw_window_damage(this, [this] { draw(); })) Fl_Double_Window::flush();
  }
};

}  // namespace

// --- size ------------------------------------------------------------------------------------

void NuvEdit::window_size(int columns, int lines, int& width, int& height) {
  // For example, 80 columns at width 8 without the lift give 80 * 8 + 14 = 654. 24 lines at height
  // 16 with font size 12 give 24 * 16 + 12 + 12 = 408, plus 18 when the tab bar always shows.
  const int cw = char_width();
  width = columns * cw + (draw_options.lift_always_visible ? draw_options.lift_width : 0) + 14;
  height = lines * line_height() + gui_font_size + 12;
  if (always_show_tab) height += gui_font_size + 6;
}

// --- construction ----------------------------------------------------------------------------

NuvEdit::NuvEdit(int columns, int lines, int fd, int x, int y, NuvWidget* source) {
  kind = 1;
  wall_chart = 0;
  // The process-wide hooks are set again by each window, always to the same functions.
  NuvWidget::new_tab_hook = new_tab_for;
  NuvWidget::remove_tab_hook = remove_tab_of;
  PaneWindow::newest_window_hook = [] { return (PaneWindow*)the_windows; };
  install_project_hooks();
  make_icons();
  // Each window gets a fresh, increasing id, which timers use through of_id.
  id = ++orig_id;
  next = the_windows;
  the_windows = this;

  int width, height;
  // The frame size goes to fit_cells along with the cell size; the final size is then computed
  // again from columns and lines.
  window_size(0, 0, width, height);   // the frame around the text
  fit_cells(columns, lines, width, height, char_width(), line_height(), x, y);
  window_size(columns, lines, width, height);
  // Only the constructor with a place makes the toolkit keep it, even (0, 0).
  EditorWindow* ew = x != -1 ? new EditorWindow(x - wm_x_offset, y - wm_y_offset, width, height)
                             : new EditorWindow(width, height);
  win = ew;
  win->label(kUntitledTitle);
  win->xclass("nuvk");
  win->color(static_cast<Fl_Color>(gui_background));
  win->callback(close_cb, this);

  // One status height serves the tab bar, the status bar and the pane's initial room.
  const int status_h = gui_font_size + 6;
  pack = new My_Pack(2, 0, width - 4, height);
  pack->type(Fl_Pack::VERTICAL);
  pack->color(static_cast<Fl_Color>(gui_background));
  tabs = new My_TabGroup(this, 2, 0, width - 4, status_h);
  tabs->color(static_cast<Fl_Color>(gui_background));
  TabBtn* first_tab = new TabBtn(this, "new tab");
  first_tab->client_fd = fd;
  plus = new Fl_Button(0, 0, 22, gui_font_size + 2, "+");
  plus->box(FL_NO_BOX);
  plus->down_box(FL_PLASTIC_ROUND_DOWN_BOX);
  plus->labelcolor(static_cast<Fl_Color>(gui_foreground));
  plus->clear_visible_focus();
  plus->callback([](Fl_Widget*, void* d) { static_cast<NuvEdit*>(d)->add_tab(nullptr, nullptr); },
                 this);
  tabs->end();
  // The hidden tab bar matches window_size, which counts its height only when always_show_tab is
  // set.
  if (!always_show_tab) tabs->hide();
  // The prompt and its list start hidden; showing them takes room from the pane.
  query = new Query(2, 0, width - 4, NuvWidget::default_font_size + 11, this);
  query->label_box->labelsize(gui_font_size);
  query->label_box->labelcolor(static_cast<Fl_Color>(gui_foreground));
  file_list = new FileList(2, 0, width - 4, 350, query);
  file_list->hide();
  pane = new NuvWidget(2, 0, width - 4, height - status_h, false, source);
  if (source) {
    // the buffer moves here: its views in other windows are not this one's split
    if (source->twin == pane) source->twin = nullptr;
    pane->twin = nullptr;
  }
  // Hooks set before the pane becomes current, so its first change already reports here.
  adopt(pane);
  current = pane;
  first_tab->pane = pane;
  first_tab->active = true;
  current_tab = first_tab;
  build_status_bar();
  pack->end();
  // As the resizable child, the pane takes all the room the other rows leave when the pack
  // arranges.
  pack->resizable(pane);
  win->end();
  win->resizable(pack);
  // Arranged before show, so the first paint finds every child in its place.
  pack->arrange();
  status_bar->arrange();
  if (source) {
    label_tab(first_tab, "New tab");
    set_title(source->short_name);
  }
  set_icons();
  win->show();
  // The owner is set only after show, so no resize during construction reaches window_resized on a
  // half-built object.
  ew->owner = this;
  pane->take_focus();
}

void NuvEdit::adopt(NuvWidget* p) {
  p->edit = this;
  p->modified_cb = modif_callback;
  p->name_cb = title_callback;
}

void NuvEdit::build_status_bar() {
  const int fs = gui_font_size;
  const int iw = icon_width();
  const Fl_Color bg = static_cast<Fl_Color>(gui_background);
  status_bar = new My_Pack(0, 0, 100, fs + 6);
  status_bar->type(Fl_Pack::HORIZONTAL);
  status_bar->spacing(3);
  status_bar->color(bg);
  // Each status button is flat in the background colour, pressed or not, takes no focus box and
  // calls back with this window.
  auto button = [&](int w, int h, const char* tip, Fl_Callback* cb) {
    auto* b = new Fl_Button(0, 0, w, h);
    b->box(FL_FLAT_BOX);
    b->down_box(FL_FLAT_BOX);
    b->color(bg);
    b->down_color(bg);
    b->clear_visible_focus();
    if (tip) b->tooltip(tip);
    b->callback(cb, this);
    return b;
  };
  // For a read-only pane a click only lifts read-only and shows the modified state again;
  // otherwise it clears the modified state.
  modified = button(fs, fs + 2, nullptr, [](Fl_Widget*, void* d) {
    NuvEdit* e = static_cast<NuvEdit*>(d);
    NuvWidget* p = e->current;
    if (p->read_only) {
      p->read_only = false;
      e->set_modified(p->modified);
    } else {
      e->reset_modified();
    }
  });
  charset = button(iw, fs + 2, "UTF8/Iso_Latin-15 charset",
                   [](Fl_Widget*, void* d) { static_cast<NuvEdit*>(d)->toggle_utf8_mode(); });
  line_end = button(iw, fs + 2, "UNIX/MSDOS line terminators",
                    [](Fl_Widget*, void* d) { static_cast<NuvEdit*>(d)->toggle_unix_mode(); });
  wrap = button(iw, fs + 4, "Auto wrap long lines", [](Fl_Widget*, void* d) {
    NuvEdit* e = static_cast<NuvEdit*>(d);
    e->current->toggle_wrap();
    e->set_icons();
  });
  spelling = button(iw, fs + 4, "Automatic spelling", [](Fl_Widget*, void* d) {
    static_cast<NuvEdit*>(d)->run_command("cycle-check-spelling", 1);
  });
  replace = button(iw, fs + 4, "Replace or Insert mode", [](Fl_Widget*, void* d) {
    static_cast<NuvEdit*>(d)->run_command("toggle-replace-mode", 1);
  });
  gzcrypt = button(iw, fs + 4, "Compress/Cipher", [](Fl_Widget*, void* d) {
    static_cast<NuvEdit*>(d)->run_command("cycle-gzip-encrypt", 1);
  });
  version = new MessageBox(0, 0, 100, fs + 4, kVersionText);
  version->box(FL_FLAT_BOX);
  version->color(bg);
  version->labelsize(fs);
  version->labelcolor(static_cast<Fl_Color>(gui_foreground));
  version->on_shown = log_status_line;
  // Left button picks a mode, right button opens the wall chart for the current pane's mode.
  // Firing on release lets event_button tell the two apart.
  mode = button(100, fs + 4, "Change the editing mode / Make Wall Chart", [](Fl_Widget*, void* d) {
    NuvEdit* e = static_cast<NuvEdit*>(d);
    if (Fl::event_button() == FL_LEFT_MOUSE) e->run_command("select-mode", 1);
    else if (Fl::event_button() == FL_RIGHT_MOUSE) e->make_wall_chart(e->current->mode);
  });
  mode->labelsize(fs);
  mode->labelcolor(static_cast<Fl_Color>(gui_foreground));
  mode->when(FL_WHEN_RELEASE);
  icon_box = new Fl_Box(0, 0, iw, fs + 4);
  icon_box->box(FL_FLAT_BOX);
  icon_box->color(bg);
  icon_box->image(icons_pix[kIconMl]);
  icon_box->hide();
  // The grip accepts a step only when resize_window returns true, so a refused resize keeps adding
  // to the drag's delta.
  grip = new Drag_Box(0, 0, iw, fs + 4, this, [](Drag_Box* box, int dx, int dy, int) {
    return static_cast<NuvEdit*>(box->owner)->resize_window(dx, dy);
  });
  grip->image(icons_pix[kIconResize]);
  status_bar->end();
  // The version label stretches, so the buttons keep their widths and the label gets the rest.
  status_bar->resizable(version);
}

// --- the window's end ------------------------------------------------------------------------

bool NuvEdit::close(int how) {
  // A dialog of this window runs a loop of its own: the request ends it, the window stays.
  if (query && query->is_waiting()) {
    // The cancelled dialog ends its own loop; the window stays open.
    query->cancel();
    return false;
  }
  if (how != 2) {
    bool modified_buffer = false;
    // tab_at returns null past the last tab, which ends each loop over the tabs.
    for (int i = 0; TabBtn* t = tab_at(i); i++) modified_buffer |= t->pane && t->pane->modified;
    // Anything but a yes keeps the window open: "No" is the default answer.
    if (modified_buffer && !query_yes_no("Modified buffer, still close? [y/N]", "No")) return false;
    save_frequencies();
    for (int i = 0; TabBtn* t = tab_at(i); i++)
      if (t->pane) t->pane->store_info();
  }
  // The state is marked for saving even when how is 2 and no question or record was made.
  NuvWidget::do_save_state = true;
  // After a true return the caller must not use this object; close_cb only starts the state save.
  delete this;
  return true;
}

NuvEdit::~NuvEdit() {
  // Walking pointer-to-pointer unlinks this window whether it is the head or further down the
  // list.
  for (NuvEdit** p = &the_windows; *p; p = &(*p)->next) {
    if (*p == this) {
      *p = next;
      break;
    }
  }
  // Runs after the unlinking. Each tab's connection is cleared before release_if_unheld is asked
  // about it.
  release_clients();
  // The panes outlive this object until the event loop deletes the window: they must not
  // report to it meanwhile.
  if (win) {
    // Only the pane children of the pack are cut loose; each also releases its backup.
    for (int i = 0; i < pack->children(); i++) {
      NuvWidget* w = dynamic_cast<NuvWidget*>(pack->child(i));
      if (w) {
        backup_released(w, true);
        w->edit = nullptr;
        w->modified_cb = nullptr;
        w->name_cb = nullptr;
      }
    }
    // Tabs, the tab group and the prompt outlive this object too, so their links back to it are
    // cleared.
    for (int i = 0; TabBtn* t = tab_at(i); i++) t->owner = nullptr;
    if (tabs) tabs->owner = nullptr;
    if (query) {
      query->owner = nullptr;
      if (query->entry) query->entry->edit = nullptr;
    }
    // With no owner, the resize the hide may cause does not call window_resized.
    static_cast<EditorWindow*>(win)->owner = nullptr;
    win->hide();
    // The toolkit deletes the widget later, from its event loop, not during this call.
    Fl::delete_widget(win);
    win = nullptr;
  }
}

// A waiting client hears "goo" when no tab of another window holds its connection any more.
void NuvEdit::release_clients() {
  for (int i = 0; TabBtn* t = tab_at(i); i++) {
    const int fd = t->client_fd;
    t->client_fd = -1;
    release_if_unheld(fd);
  }
}

// --- place --------------------------------------------------------------------------------------

bool NuvEdit::placement(int& x, int& y, int& columns, int& lines) const {
  if (!win) return false;
  x = win->x();
  y = win->y();
  int extra_w = 0, extra_h = 0;
  window_size(0, 0, extra_w, extra_h);
  // The inverse of window_size: a 654-pixel window with a 14-pixel frame at width 8 gives (654 -
  // 14) / 8 = 80 columns; the division rounds down.
  columns = (win->w() - extra_w) / char_width();
  lines = (win->h() - extra_h) / line_height();
  return true;
}

void NuvEdit::place(int x, int y, int columns, int lines) {
  if (!win) return;
  int w, h;
  window_size(columns, lines, w, h);
  // A size change here goes through EditorWindow::resize and so reaches window_resized.
  win->resize(x, y, w, h);
}

// --- small operations ------------------------------------------------------------------------

NuvEdit* NuvEdit::of_id(int window_id) { return dynamic_cast<NuvEdit*>(window_of_id(window_id)); }

void NuvEdit::set_title(const char* short_name) {
  // copy_label keeps its own copy, so a temporary name may be passed.
  if (win) win->copy_label(short_name && *short_name ? short_name : kUntitledTitle);
}

void NuvEdit::pane_focused() {
  set_gui_background(gui_background);
  // the focused view of a split is the one the status bar follows
  NuvWidget* f = dynamic_cast<NuvWidget*>(Fl::focus());
  // Focus on any other widget leaves `current` as it was.
  if (f && pane && (f == pane || f == other_half(pane))) current = f;
  if (tabs) tabs->redraw();
  // the window typed into is the newest
  NuvEdit** at = &the_windows;
  while (*at && *at != this) at = &(*at)->next;
  if (*at) {
    *at = next;
    next = the_windows;
    the_windows = this;
  }
}

bool NuvEdit::any_modified() {
  for (NuvEdit* w = the_windows; w; w = w->next)
    for (int i = 0; NuvWidget* p = w->pane_at(i); i++)
      if (p->modified) return true;
  return false;
}

bool any_buffer_modified() { return NuvEdit::any_modified() || NuvDiff::any_modified(); }

bool NuvEdit::run_command(const char* name, int numarg) {
  if (!current) return false;
  // The command table is built on first use.
  if (!NuvWidget::default_trans_table) NuvWidget::init_command_table();
  const NuvWidget::KeyCommand* row = NuvWidget::find_command(name);
  if (!row || !row->op) return false;
  // The row's operation is a member of NuvWidget called on the current pane with the numeric
  // argument and no key.
  bool result = (current->*(row->op))(numarg, nullptr);
  // The icons are refreshed whether or not the command succeeded.
  set_icons();
  return result;
}

void NuvEdit::make_wall_chart(NuvMode* for_mode) {
  if (!NuvWidget::default_trans_table) NuvWidget::init_command_table();
  NuvWidget::NuvMap* keymap = NuvWidget::mode_keymap && for_mode ? NuvWidget::mode_keymap(for_mode)
                                                                 : nullptr;
  if (!keymap) keymap = NuvWidget::default_trans_table;
  const size_t size = 64 * 1024;
  char* text = new (std::nothrow) char[size];
  // Without 64 KiB the chart is not made and the current pane says why.
  if (!text) {
    if (current) current->message("Not enough memory for the wall chart");
    return;
  }
  int n = snprintf(text, size, "                  %s mode wall chart\n\n", mode_name(for_mode));
  // A heading that failed or did not fit is dropped: the key map is written from the start of the
  // buffer.
  if (n < 0 || static_cast<size_t>(n) >= size) n = 0;
  NuvWidget::keymap_to_string(keymap, text + n, size - n);
  // An 80 x 40 window with no client, placed by the window system.
  NuvEdit* chart = new NuvEdit(80, 40, -1, -1, 0);
  chart->wall_chart = 1;
  NuvWidget* p = chart->pane;
  p->value(reinterpret_cast<unsigned char*>(text));
  delete[] text;
  p->beginning_of_buffer();
  // Marked unmodified and read-only, so closing the chart asks nothing.
  p->modify_buffer(false);
  p->read_only = true;
  chart->set_icons();
}

void open_empty_window(int client_fd, bool follow_pointer) {
  int x = -1, y = 0;
  if (follow_pointer && NuvEdit::nw_near_pointer) {
    int mx, my;
    Fl::get_mouse(mx, my);
    // The window's corner goes 40 pixels up and left of the pointer, not below 0: a pointer at
    // (30, 100) gives (0, 60).
    x = mx > 40 ? mx - 40 : 0;
    y = my > 40 ? my - 40 : 0;
  }
  NuvEdit* w = new NuvEdit(NuvEdit::def_ncol, NuvEdit::def_nlin, client_fd, x, y);
  if (follow_pointer) w->warp_pointer_soon();
}

void NuvEdit::warp_pointer_soon() {
  // Only when nw_warp_pointer is set; the id lets the timer find a window closed meanwhile gone.
  if (nw_warp_pointer)
    whole_text::add_timeout(0.03, warp_handler, reinterpret_cast<void*>(static_cast<intptr_t>(id)));
}
