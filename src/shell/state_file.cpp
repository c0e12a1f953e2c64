#include "shell/state_file.h"

#include <FL/Fl_Double_Window.H>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cipher/ciphered_file.h"
#include "help/help_window.h"
#include "prompt/query.h"
#include "shell/load_files.h"
#include "shell/nuv_edit.h"
#include "shell/process_state.h"
#include "shell/tab_bar.h"
#include "widget/home_prefix.h"
#include "widget/nuv_widget.h"
#include "widget/safe_write.h"

namespace {

const char kNamedPrefix[] = "._#";
const char kUntitledPrefix[] = "._untitled#";
const char kFallbackDir[] = ".nuvk-backups";

// Backup files held by the buffers restored from them.
std::map<const TextBuffer*, std::string>& held_backups() {
  static std::map<const TextBuffer*, std::string> held;
  return held;
}

bool starts_with(const char* s, const char* prefix) { return strncmp(s, prefix, strlen(prefix)) == 0; }

std::string fallback_dir() {
  const char* home = NuvWidget::home_dir && *NuvWidget::home_dir ? NuvWidget::home_dir : "/";
  return std::string(home) + "/" + kFallbackDir;
}

// A line holds one item; a name or pattern holding a line feed would end it early.
bool fits_a_line(const char* s) { return !strchr(s, '\n'); }

// The text between the first quote after `key` and the last quote of the line: quotes inside
// survive. False when the line is not that item.
bool quoted_value(const std::string& line, const char* key, std::string& value) {
  if (!starts_with(line.c_str(), key)) return false;
  const size_t open = line.find('\'', strlen(key));
  const size_t close = line.rfind('\'');
  if (open == std::string::npos || close == open) return false;
  value = line.substr(open + 1, close - open - 1);
  return true;
}

void write_pattern(FILE* f, const char* key, const char* pattern) {
  fprintf(f, "%s = '%s'\n", key, fits_a_line(pattern) ? pattern : "");
}

// Writes the buffer to its backup file with its own writer (encoding, compression, cipher):
// beside the file, else under the home directory. The absolute path of the backup, or "".
// A buffer that no backup could keep has its changes in its undo log alone: the log goes to
// the disk now, and its path is returned ("" when the log is not a file of the undo directory,
// as for a ciphered buffer).
std::string keep_undo_log(NuvWidget* p) {
  if (!p->undo_fp || !NuvWidget::undo_dir[0] || fflush(p->undo_fp) != 0) return "";
  const int fd = fileno(p->undo_fp);
  char path[sizeof NuvWidget::undo_dir + 32];
  snprintf(path, sizeof path, "%s/U-%u", NuvWidget::undo_dir, (unsigned)p->buffer_id);
  struct stat log, named;
  if (fd < 0 || fstat(fd, &log) != 0 || lstat(path, &named) != 0 || log.st_dev != named.st_dev ||
      log.st_ino != named.st_ino)
    return "";
  if (fsync(fd) != 0) {}   // flushed is what counts; a failed sync leaves the page cache
  return path;
}

std::string write_backup(NuvWidget* p, int& counter) {
  char abs[256] = "";
  if (p->file_name && *p->file_name) {
    const char* a = Query::abspath(nullptr, p->file_name);
    snprintf(abs, sizeof abs, "%s", a);
    if (!*abs) return "";
  }
  const char* dir = Query::abspath(p->cur_dir[0] ? p->cur_dir : nullptr, ".");
  char dir_copy[256];
  snprintf(dir_copy, sizeof dir_copy, "%s", dir);
  const int number = *abs ? 0 : counter++;
  // No question can be asked now: characters ISO-8859 cannot hold make the backup UTF-8 whole,
  // which the next start reads back as it was, rather than a mix of both that it cannot.
  if (p->holds_non_latin1()) p->take_utf8();
  for (int fallback = 0; fallback < 2; fallback++) {
    char path[512];
    if (!backup_path(*abs ? abs : nullptr, dir_copy, number, fallback != 0, path, sizeof path))
      continue;
    if (fallback) mkdir(fallback_dir().c_str(), 0700);
    SafeWrite out;
    if (!out.begin(path, 0600, nullptr)) continue;
    NuvWidget::quiet_messages++;
    bool ok = p->write_file(out.fp, path);
    NuvWidget::quiet_messages--;
    if (ok && out.commit(path)) {
      if (fallback)
        fprintf(stderr, "nuvk: %s kept in %s (its directory cannot be written)\n",
                *abs ? abs : "Untitled", path);
      return path;
    }
  }
  const std::string log = keep_undo_log(p);
  if (log.empty())
    fprintf(stderr, "nuvk: %s: its changes could not be kept in a backup file\n",
            *abs ? abs : "Untitled");
  else
    fprintf(stderr, "nuvk: %s: its changes could not be kept in a backup file; its undo log %s keeps them\n",
            *abs ? abs : "Untitled", log.c_str());
  return "";
}

bool is_option_view(NuvWidget*) { return false; }  // no option editor views in this build

// The tab's line, or false when the tab is left out. Sets `lost` when a modified buffer could
// not be kept.
bool tab_file(NuvWidget* p, bool backups, int& counter, std::string& name, bool& lost,
              std::set<std::string>& written) {
  if (backups && p->modified) {
    name = write_backup(p, counter);
    if (name.empty()) {
      lost = true;
      return false;
    }
    written.insert(name);
    return true;
  }
  if (!p->file_name || !*p->file_name || !fits_a_line(p->file_name)) return false;
  name = p->file_name;
  return true;
}

// One tab as read from the state.
struct SavedTab {
  std::string file;
  long position = 0, mark = 0;
  int vshift = 0;
  bool current = false;
};

bool read_tab(const std::vector<std::string>& lines, size_t& i, SavedTab& tab) {
  if (i + 3 >= lines.size() || !quoted_value(lines[i], "filename = ", tab.file)) return false;
  int cur = 0;
  if (sscanf(lines[i + 1].c_str(), "position = %ld", &tab.position) != 1 ||
      sscanf(lines[i + 2].c_str(), "the_mark = %ld", &tab.mark) != 1 ||
      sscanf(lines[i + 3].c_str(), "vshift = %d, current = %d", &tab.vshift, &cur) != 2)
    return false;
  tab.current = cur == 1;
  i += 4;
  return true;
}

// A file that can be reopened without a question: readable and not ciphered (its key would
// have to be asked while nobody looks).
bool reopenable(const char* path) {
  FILE* f = fopen(path, "rb");
  if (!f) return false;
  unsigned char magic[ciphered_file::kMagicLength];
  const bool ciphered = fread(magic, 1, sizeof magic, f) == sizeof magic &&
                        ciphered_file::kind_of(magic, sizeof magic) != ciphered_file::kNone;
  fclose(f);
  return !ciphered;
}

bool window_alive(NuvEdit* window, int id) {
  for (NuvEdit* w = NuvEdit::the_windows; w; w = w->next)
    if (w == window && w->id == id) return true;
  return false;
}

// Loads one file of the state into the pane under a recovery point: a crash signal abandons
// this file only.
bool load_saved(NuvWidget* pane, const SavedTab& t) {
  volatile bool loaded = false;
  if (sigsetjmp(jbuf, 1) == 0) {
    jbuf_armed = 1;
    NuvWidget::quiet_messages++;
    loaded = pane->load_path(0, t.file.c_str(), true);
    NuvWidget::quiet_messages--;
  } else {
    NuvWidget::quiet_messages = 0;
  }
  jbuf_armed = 0;
  if (loaded) place_cursor(pane, t.position, t.mark, t.vshift);
  return loaded;
}

// One window of the state: its tabs that can be reopened, the current one shown.
bool restore_window(int x, int y, int columns, int lines, bool numbers,
                    const std::vector<SavedTab>& tabs) {
  NuvEdit* w = nullptr;
  int id = 0;
  TabBtn* current = nullptr;
  for (const SavedTab& t : tabs) {
    if (!reopenable(t.file.c_str())) continue;
    if (w && !window_alive(w, id)) w = nullptr;
    const bool first = !w;
    if (first) {
      w = new NuvEdit(columns > 0 ? columns : NuvEdit::def_ncol,
                      lines > 0 ? lines : NuvEdit::def_nlin, -1, x < 0 ? 0 : x, y < 0 ? 0 : y);
      id = w->id;
    }
    NuvWidget* pane = first ? w->pane : w->add_tab(nullptr, nullptr);
    TabBtn* tab = w->current_tab;
    const bool loaded = load_saved(pane, t);
    if (!window_alive(w, id)) {
      w = nullptr;   // the file was shown elsewhere: its window came forward
      continue;
    }
    if (!loaded) {
      if (first) {
        delete w;
        w = nullptr;
      } else {
        w->remove_tab(tab);
      }
      continue;
    }
    fix_name(w, tab, t.file.c_str());
    if (t.current) current = tab;
    w->win->show();
  }
  if (!w) return false;
  if (current && current->owner == w) current->set_current();
  if (w->current && w->current->with_line_number != numbers) {
    w->current->with_line_number = numbers;
    w->current->redraw();
  }
  w->set_icons();
  return true;
}

}  // namespace

bool backup_path(const char* abs_name, const char* dir, int counter, bool fallback, char* out,
                 int size) {
  std::string path;
  if (abs_name) {
    const char* slash = strrchr(abs_name, '/');
    if (!fallback) {
      path = std::string(abs_name, slash ? slash + 1 - abs_name : 0) + kNamedPrefix +
             (slash ? slash + 1 : abs_name);
    } else {
      // The whole path in the name, so that the backup still says which file it keeps.
      std::string encoded;
      for (const char* c = abs_name; *c; c++)
        encoded += *c == '/' ? "%2F" : *c == '%' ? "%25" : std::string(1, *c);
      if (encoded.size() + strlen(kNamedPrefix) > 255) return false;
      path = fallback_dir() + "/" + kNamedPrefix + encoded;
    }
  } else {
    path = (fallback ? fallback_dir() : std::string(dir)) + "/" + kUntitledPrefix +
           std::to_string(counter);
  }
  if ((int)path.size() >= size) return false;
  memcpy(out, path.c_str(), path.size() + 1);
  return true;
}

bool backup_origin(const char* path, char* out, int size) {
  const char* slash = strrchr(path, '/');
  const char* base = slash ? slash + 1 : path;
  out[0] = 0;
  if (starts_with(base, kUntitledPrefix)) return true;
  if (!starts_with(base, kNamedPrefix)) return false;
  const std::string dir(path, base - path);
  const char* rest = base + strlen(kNamedPrefix);
  std::string origin;
  if (dir == fallback_dir() + "/") {
    for (const char* c = rest; *c; c++) {
      if (strncmp(c, "%2F", 3) == 0) origin += '/', c += 2;
      else if (strncmp(c, "%25", 3) == 0) origin += '%', c += 2;
      else origin += *c;
    }
  } else {
    origin = dir + rest;
  }
  if (!*rest || (int)origin.size() >= size) return false;
  memcpy(out, origin.c_str(), origin.size() + 1);
  return true;
}

void fix_name(NuvEdit* window, TabBtn* tab, const char* path) {
  char origin[256];
  if (!tab || !tab->pane || !backup_origin(path, origin, sizeof origin)) return;
  NuvWidget* p = tab->pane;
  free(p->file_name);
  p->file_name = origin[0] ? strdup(origin) : nullptr;
  p->file_name_len = p->file_name ? (int)strlen(p->file_name) : 0;
  // The name shown (title, later states) is the file's, never the backup's.
  free(p->short_name);
  p->short_name = p->file_name ? shortname(p->file_name) : nullptr;
  if (p->file_name) p->set_curdir();
  // The file on disk is what the next save replaces, not the backup just read.
  struct stat st;
  p->remember_file(p->file_name && stat(p->file_name, &st) == 0 ? &st : nullptr);
  held_backups()[p->buffer] = path;
  p->modify_buffer(true);
  if (tab == window->current_tab) window->set_title(p->short_name ? p->short_name : "Untitled");
  window->label_tab(tab, "Untitled");
  window->set_icons();
}

void backup_released(NuvWidget* pane, bool closing) {
  if (!pane) return;
  auto& held = held_backups();
  auto it = held.find(pane->buffer);
  if (it == held.end()) return;
  // A view in another window (a tab moved out) still shows the buffer: it is not closed.
  if (closing)
    for (BufferView* v : pane->buffer->views) {
      NuvWidget* other = dynamic_cast<NuvWidget*>(v);
      if (other && other != pane && other->edit && other->edit != pane->edit) return;
    }
  if (!closing && pane->modified) return;
  unlink(it->second.c_str());
  held.erase(it);
}

static std::set<std::string> just_written;

void release_all_backups() {
  for (auto& b : held_backups())
    if (!just_written.count(b.second)) unlink(b.second.c_str());
  held_backups().clear();
}

bool save_state(bool backups) {
  const char* home = NuvWidget::home_dir;
  if (!home || !*home) return false;
  char path[256];
  if (snprintf(path, sizeof path, "%s/.flstate", home) >= (int)sizeof path) return false;
  SafeWrite out;
  if (!out.begin(path, 0600, nullptr)) return false;
  FILE* f = out.fp;
  int help_line = -1, help_x = 0, help_y = 0;
  if (!help_location(help_line, help_x, help_y)) help_line = -1, help_x = help_y = 0;
  fprintf(f, "help_location = %d %d %d\n", help_line, help_x, help_y);
  write_pattern(f, "search_pattern", NuvWidget::search_pattern);
  write_pattern(f, "find_pattern", NuvWidget::find_pattern);
  write_pattern(f, "repl_pattern", NuvWidget::repl_pattern);
  write_pattern(f, "regexp_pattern", NuvWidget::regexp_pattern);
  bool lost = false;
  int counter = 0;
  just_written.clear();
  for (NuvEdit* w = NuvEdit::the_windows; w; w = w->next) {
    struct Line {
      std::string file;
      NuvWidget* pane;
      bool current;
    };
    std::vector<Line> tabs;
    for (int i = 0; TabBtn* t = w->tab_at(i); i++) {
      NuvWidget* p = t->pane;
      if (!p || is_option_view(p)) continue;
      std::string name;
      if (tab_file(p, backups, counter, name, lost, just_written))
        tabs.push_back({name, p, t == w->current_tab});
    }
    if (tabs.empty()) continue;
    int x = 0, y = 0, columns = NuvEdit::def_ncol, lines = NuvEdit::def_nlin;
    w->placement(x, y, columns, lines);
    fprintf(f, "geometry = %d %d %d %d\n", x, y, columns, lines);
    fprintf(f, "with_line_number = %d\n", w->current && w->current->with_line_number ? 1 : 0);
    for (const Line& l : tabs) {
      NuvWidget* p = l.pane;
      fprintf(f, "filename = '%s'\n", l.file.c_str());
      fprintf(f, "position = %ld\n", (long)(p->point - p->buf_start));
      fprintf(f, "the_mark = %ld\n", (long)(p->mark() ? p->mark() - p->buf_start : 0));
      fprintf(f, "vshift = %d, current = %d\n", p->top_line, l.current ? 1 : 0);
    }
  }
  if (ferror(f) || !out.commit(path)) return false;
  return !lost;
}

bool restore_state(const char* path, bool no_reopen) {
  FILE* f = fopen(path, "r");
  if (!f) return false;
  std::vector<std::string> lines;
  char buf[1024];
  std::string line;
  while (fgets(buf, sizeof buf, f)) {
    line += buf;
    if (!line.empty() && line.back() == '\n') {
      line.pop_back();
      lines.push_back(line);
      line.clear();
    }
  }
  if (!line.empty()) lines.push_back(line);
  fclose(f);

  size_t i = 0;
  int help_line = -1, help_x = 0, help_y = 0;
  if (i < lines.size() && starts_with(lines[i].c_str(), "help_location")) {
    if (sscanf(lines[i].c_str(), "help_location = %d %d %d", &help_line, &help_x, &help_y) != 3)
      help_line = -1;
    i++;
  }
  struct Pattern {
    const char* key;
    char* value;
  } patterns[] = {{"search_pattern = ", NuvWidget::search_pattern},
                  {"find_pattern = ", NuvWidget::find_pattern},
                  {"repl_pattern = ", NuvWidget::repl_pattern},
                  {"regexp_pattern = ", NuvWidget::regexp_pattern}};
  for (Pattern& p : patterns) {
    std::string value;
    if (i < lines.size() && quoted_value(lines[i], p.key, value)) {
      snprintf(p.value, 256, "%s", value.c_str());
      i++;
    }
  }
  if (no_reopen) return false;
  if (help_line >= 0) {
    show_manual_cb(help_line, nullptr);
    move_help_window(help_x, help_y);
  }

  struct SavedWindow {
    int x, y, columns, rows, numbers;
    std::vector<SavedTab> tabs;
  };
  std::vector<SavedWindow> windows;
  while (i < lines.size()) {
    SavedWindow sw{0, 0, 0, 0, 0, {}};
    if (sscanf(lines[i].c_str(), "geometry = %d %d %d %d", &sw.x, &sw.y, &sw.columns,
               &sw.rows) != 4)
      break;
    i++;
    if (i < lines.size() && sscanf(lines[i].c_str(), "with_line_number = %d", &sw.numbers) == 1)
      i++;
    SavedTab t;
    while (read_tab(lines, i, t)) sw.tabs.push_back(t);
    windows.push_back(sw);
  }
  // Written newest first: made from the last, so that the list keeps its order.
  bool restored = false;
  for (auto w = windows.rbegin(); w != windows.rend(); ++w)
    if (restore_window(w->x, w->y, w->columns, w->rows, w->numbers == 1, w->tabs)) restored = true;
  return restored;
}
