/*
 * Opens, for a regular expression, the first matching line of every file in the buffer's directory
 * whose name fits the mode's suffixes. grep_file takes the pattern from a text argument or a
 * prompt and keeps it in grep_pattern to offer it next time. It compiles the pattern with
 * my_re_comp before grep_directory scans the directory, then walks the hits. Each hit's file is
 * looked up by device and inode with already_loaded, and a file not yet open comes in through
 * read_file. go_to_line then puts the cursor on the hit's line.
 */
#include <FL/Fl.H>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/search/grep_scan.h"
#include "core/search/regex.h"
#include "core/modes/nuv_mode.h"
#include "prompt/query.h"
#include "widget/nuv_widget.h"
#include "widget/pane_window.h"

// grep-file: the first matching line of each file of the buffer's directory that the mode
// would edit, each opened (or found open) at that line.

namespace {

std::string grep_pattern;   // offered again by the next grep

// The filter given to grep_directory, with the mode's suffix list as its context; it is passed
// only when the mode has a non-empty suffix.
bool mode_keeps(const char* name, void* suffixes) {
  return Query::match_suffixes((const char*)suffixes, name);
}

// To the start of line `line` (from 0), hard lines counted as the file has them.
void go_to_line(NuvWidget* w, int line) {
  unsigned char* p = w->buf_start;
  for (int i = 0; i < line; i++) {
    for (;;) {
      unsigned char* nl = (unsigned char*)memchr(p, '\n', (size_t)(w->buf_end - p));
      if (!nl) {
        // With fewer lines than asked, the outer loop ends and the cursor stays after the last
        // newline found, or at the buffer start.
        i = line;
        break;
      }
      p = nl + 1;
      if (!w->is_soft_break(nl)) break;
    }
  }
  w->move_point_to(p);
  w->col_stale = 1;
  w->drawing.follow_cursor = true;
}

}  // namespace

NuvWidget* NuvWidget::already_loaded(dev_t dev, ino_t ino) {
  for (PaneWindow* e = PaneWindow::newest_window(); e; e = e->next_window()) {
    if (!e->is_editor()) continue;
    for (int i = 0, n = e->pane_count(); i < n; i++) {
      NuvWidget* w = e->pane_at(i);
      struct stat st;
      // Device and inode are compared, not names, so a file reached by another path or a link is
      // still found. A pane whose file no longer stats is skipped.
      if (w && w->file_name && stat(w->file_name, &st) == 0 && st.st_dev == dev &&
          st.st_ino == ino)
        return w;
    }
  }
  return nullptr;
}

const std::string& NuvWidget::last_grep_pattern() { return grep_pattern; }

bool NuvWidget::grep_file(int, void* arg) {
  // The second view of a split acts through the first.
  NuvWidget* w = this;
  if (is_twin && edit)
    if (NuvWidget* first = edit->other_half(this)) w = first;
  if (w->monoline || !w->edit || !w->edit->is_editor()) return false;
  if (is_text_arg(arg)) {
    grep_pattern = (const char*)arg;
  } else {
    Query* q = w->edit->prompt();
    if (!q) return false;
    // The prompt runs events while it waits, and these may delete w; the tracker tells whether w
    // still exists.
    Fl_Widget_Tracker alive(w);
    std::string initial = grep_pattern;
    char* answer = q->show("Grep Regexpr:", kQueryText, nullptr, initial.c_str(), true, false,
                           nullptr, nullptr, false);
    if (!alive.exists() || !answer) return false;
    grep_pattern = answer;
    w->take_focus();
  }
  if (grep_pattern.empty()) return false;
  const char* dir = Query::abspath(nullptr, w->cur_dir);
  std::string directory = dir && *dir ? dir : "/";
  // The pattern is compiled before the scan, so a bad pattern is reported and no directory is
  // read.
  if (const char* err = my_re_comp(grep_pattern.c_str())) {
    w->message("Error: %s", err);
    return false;
  }
  const char* suffixes = w->mode && w->mode->suffix && *w->mode->suffix ? w->mode->suffix : nullptr;
  std::vector<GrepHit> hits;
  int r = grep_directory(directory, suffixes ? mode_keeps : nullptr, (void*)suffixes, hits);
  if (r == -2) {
    w->message("Cannot read the directory %s", directory.c_str());
    return false;
  }
  // A result of -1 means the scan gave up, but the hits found so far are still opened, without the
  // count message.
  if (r == -1) {
    w->message("Grep stopped: pattern too costly");
    if (hits.empty()) return false;
  } else if (hits.empty()) {
    w->message("No match found.");
    return false;
  }
  Fl_Widget_Tracker alive(w);
  PaneWindow* window = w->edit;
  for (const GrepHit& h : hits) {
    // Opening a file may run events that delete w; the remaining hits are then left alone.
    if (!alive.exists()) break;
    NuvWidget* target = already_loaded(h.dev, h.ino);
    if (!target) {
      // The join avoids a doubled slash at the root: name x gives /x there and dir/x elsewhere.
      std::string path = directory == "/" ? "/" + h.name : directory + "/" + h.name;
      if (!w->read_file(1, (void*)path.c_str())) continue;
      // The pane that read_file loaded into is taken as the window's current pane.
      target = window->current_pane();
      if (!target) continue;
      target->make_lines(false);
    } else if (target->edit) {
      // The file's tab comes forward, and its window when that is another one.
      target->edit->select_pane(target);
      if (target->edit != window) target->edit->show();
    }
    go_to_line(target, h.line);
    target->redraw();
  }
  if (!alive.exists()) return true;
  if (r == 0) {
    int n = (int)hits.size();
    w->message("%d match%s found.", n, n == 1 ? "" : "es");
  }
  return true;
}
