#include "shell/load_files.h"

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "prompt/query.h"
#include "shell/file_info.h"
#include "shell/state_file.h"
#include "shell/nuv_edit.h"
#include "shell/tab_bar.h"
#include "core/search/kept_patterns.h"
#include "core/text/home_prefix.h"
#include "widget/nuv_widget.h"

void request_place(int x, int y, int width, int height, int& left, int& top) {
  if (x == 0 || y == 0) {
    left = -1;
    top = 0;
    return;
  }
  // -(X + 1): the window's right edge X pixels from the screen's right edge.
  left = x > 0 ? x - 1 : NuvEdit::scr_w + x + 1 - width;
  top = y > 0 ? y - 1 : NuvEdit::scr_h + y + 1 - height;
  // A window larger than the screen still gets a place (-1 would mean none).
  if (left < 0) left = 0;
  if (top < 0) top = 0;
}

// The directory is "~" and what follows the home directory, or the whole directory, without
// the base name; the home directory only counts when a '/' or the end follows it.
const char* NuvWidget::set_curdir() {
  if (!file_name) return "";
  const char* slash = strrchr(file_name, '/');
  if (!slash) return file_name;
  const size_t hl = home_prefix(file_name);
  char dir[sizeof cur_dir];
  const size_t dir_len = slash - file_name;
  int n;
  if (hl > 0)
    n = snprintf(dir, sizeof dir, "~%.*s", (int)(dir_len - hl), file_name + hl);
  else if (dir_len == 0)
    n = snprintf(dir, sizeof dir, "/");
  else
    n = snprintf(dir, sizeof dir, "%.*s", (int)dir_len, file_name);
  // A directory cut to the field would name another one: the old one is kept instead.
  if (n > 0 && n < (int)sizeof dir) {
    memcpy(cur_dir, dir, n + 1);
  }
  return slash + 1;
}

namespace {

bool window_alive(NuvEdit* window, int id) {
  for (NuvEdit* w = NuvEdit::the_windows; w; w = w->next)
    if (w == window && w->id == id) return true;
  return false;
}

// The load command with its numeric argument 0, the path taken as it is: a file that does not
// exist yet names the buffer (a new file). True when the file was read into the pane.
bool load_into(NuvWidget* pane, const char* path) { return pane->load_path(0, path, true); }

// The search string comes from the command line in UTF-8; the buffer holds the internal code,
// into which `text` (64 bytes) receives it.
int search_offset(NuvWidget* pane, const char* search, char* text) {
  int len = (int)strnlen(search, 63);
  int n = NuvWidget::utf2iso(reinterpret_cast<const unsigned char*>(search),
                             reinterpret_cast<unsigned char*>(text), len);
  if (n <= 0 || n > 63) return -1;
  text[n] = 0;
  return pane->getpos(text);
}

}  // namespace

static int64_t clamp_offset(NuvWidget* pane, int64_t off) {
  if (off < 0) return 0;
  return off > pane->length() ? pane->length() : off;
}

// The cursor goes through the line table: counting newlines from wherever the load left it
// would read a big buffer whole.
static void put_cursor(NuvWidget* pane, int64_t offset) {
  pane->make_lines(false);
  pane->cur_line = -1;
  pane->move_point_to(pane->buf_start + clamp_offset(pane, offset));
}

// The cursor and the first visible line where the file was left.
static void restore_place(NuvWidget* pane, int64_t position, int vshift) {
  put_cursor(pane, position);
  if (vshift > 0 && vshift < pane->n_lines) pane->top_line = vshift;
  pane->redraw();
}

void place_cursor(NuvWidget* pane, int64_t position, int64_t mark, int vshift) {
  restore_place(pane, position, vshift);
  pane->mark() = pane->buf_start + clamp_offset(pane, mark);
}

LoadResult load_files(Filereq* files, int count, bool fundamental, int pid, int fd) {
  // The server's own names are relative to the directory it was started in.
  if (fd == -1) Query::current_directory();
  NuvEdit* window = nullptr;
  bool opened = false, closed = false;
  for (int i = 0; i < count; i++) {
    Filereq& r = files[i];
    int columns = NuvEdit::def_ncol, lines = NuvEdit::def_nlin;
    if (r.columns != -1 && r.lines != -1 && r.columns > 0 && r.lines > 0) {
      columns = r.columns;
      lines = r.lines;
    }
    if (!r.path[0]) continue;
    char path[256];
    const char* abs = Query::abspath(nullptr, r.path);
    if (!*abs) {
      fprintf(stderr, "nuvk: path too long: '%s'\n", r.path);
      continue;
    }
    snprintf(path, sizeof path, "%s", abs);

    FileInfoRecord info;
    const bool known = find_file_info(path, info, (int64_t)time(nullptr));
    int64_t position = 0, mark = 0;
    int vshift = 0;
    bool info_place = false;
    if (known) {
      position = info.position;
      mark = info.mark;
      vshift = info.vshift;
      info_place = r.x == 0;
      if (r.columns == -1 && info.columns > 0 && info.lines > 0) {
        columns = info.columns;
        lines = info.lines;
      }
    }
    int width, height, left, top;
    NuvEdit::window_size(columns, lines, width, height);
    if (info_place) {
      left = info.x >= 0 ? info.x : 0;
      top = info.y >= 0 ? info.y : 0;
    } else {
      request_place(r.x, r.y, width, height, left, top);
    }

    // The first file opens the window, every further one a tab of it; the search string and
    // the forced Fundamental mode apply to the first only.
    const bool first = window == nullptr;
    NuvEdit* w = window;
    NuvWidget* pane = nullptr;
    TabBtn* tab = nullptr;
    if (first) {
      NuvEdit::at_startup = false;
      // A file some window already shows comes forward there, without a window made and
      // closed again for it: the next client is answered sooner.
      if (NuvWidget::show_pane_editing(path)) {
        closed = true;
        continue;
      }
      if (left < 0 && NuvEdit::nw_near_pointer) {
        int mx, my;
        Fl::get_mouse(mx, my);
        left = mx > 40 ? mx - 40 : 0;
        top = my > 40 ? my - 40 : 0;
      }
      w = new NuvEdit(columns, lines, pid >= 0 ? fd : -1, left, top);
      w->warp_pointer_soon();
      pane = w->pane;
      tab = w->current_tab;
      if (fundamental) tab->force_fundamental = true;
      pane->force_fundamental = fundamental;
    } else {
      pane = w->add_tab(nullptr, nullptr);
      tab = w->current_tab;
      tab->client_fd = pid >= 0 ? fd : -1;
    }
    const int id = w->id;
    NuvWidget::quiet_messages++;
    NuvWidget::quiet_text[0] = 0;
    const bool loaded = load_into(pane, path);
    NuvWidget::quiet_messages--;
    if (!window_alive(w, id)) {
      // The file is shown in another window, which the load brought forward.
      closed = true;
      window = nullptr;
      continue;
    }
    if (!loaded && !first && (NuvWidget::quiet_text[0] || !pane->file_name)) {
      // A further file that cannot be read (or is shown elsewhere) is left out of the tabs;
      // a new file is a tab of its own.
      w->remove_tab(tab);
      continue;
    }
    window = w;
    opened = true;
    if (loaded) {
      restore_place(pane, first && r.search[0] ? 0 : position, vshift);
      pane->mark() = pane->buf_start + clamp_offset(pane, mark);
      if (first && r.search[0]) {
        char text[64];
        int off = search_offset(pane, r.search, text);
        if (off >= 0) {
          put_cursor(pane, off);
          if (NuvEdit::save_search_pattern) {
            snprintf(NuvWidget::search_pattern, sizeof NuvWidget::search_pattern, "%s", text);
            kept_patterns::note(kept_patterns::kSearch, NuvWidget::search_pattern,
                                pane->is_secret());
          }
        }
      }
    } else if (NuvWidget::quiet_text[0]) {
      // The window stays with an empty pane; its status line says why.
      w->status_message(NuvWidget::quiet_text);
    }
    w->set_icons();
    w->win->show();
  }
  // The first tab is current once the files are loaded.
  if (window && count >= 2 && window->tab_count() > 1) window->show_tab(window->tab_at(0));
  if (opened) save_state_in_background();
  return opened ? LoadResult::kOpened : closed ? LoadResult::kClosed : LoadResult::kNone;
}
