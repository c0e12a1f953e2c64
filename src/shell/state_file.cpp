#include "shell/state_file.h"

#include <FL/Fl_Double_Window.H>
#include <FL/Fl.H>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/cipher/ciphered_file.h"
#include "core/search/kept_patterns.h"
#include "core/search/replace_texts.h"
#include "help/help_window.h"
#include "prompt/query.h"
#include "shell/load_files.h"
#include "shell/nuv_edit.h"
#include "shell/process_state.h"
#include "shell/tab_bar.h"
#include "core/text/home_prefix.h"
#include "widget/nuv_widget.h"
#include "core/text/safe_write.h"
#include "core/text/whole_file.h"
#include "core/text/writer_thread.h"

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

bool has_control(const std::string& s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

// A line holds one item. A value without control characters is written as it stands between
// single quotes (quotes inside survive: the value ends at the last quote of the line); one
// holding a line feed or another control character is written between double quotes with
// those characters and the backslash as \ooo, so that it still fits a line and reads back.
void write_quoted(FILE* f, const char* key, const std::string& value) {
  if (!has_control(value)) {
    fprintf(f, "%s = '%s'\n", key, value.c_str());
    return;
  }
  std::string escaped;
  for (unsigned char c : value) {
    if (c < 0x20 || c == 0x7f || c == '\\') {
      char octal[8];
      snprintf(octal, sizeof octal, "\\%03o", c);
      escaped += octal;
    } else {
      escaped += (char)c;
    }
  }
  fprintf(f, "%s = \"%s\"\n", key, escaped.c_str());
}

// The value after `key` in either form. False when the line is not that item.
bool quoted_value(const std::string& line, const char* key, std::string& value) {
  if (!starts_with(line.c_str(), key)) return false;
  const size_t open = line.find_first_of("'\"", strlen(key));
  if (open == std::string::npos) return false;
  const char quote = line[open];
  const size_t close = line.rfind(quote);
  if (close == open) return false;
  const std::string text = line.substr(open + 1, close - open - 1);
  if (quote == '\'') {
    value = text;
    return true;
  }
  value.clear();
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] != '\\') {
      value += text[i];
      continue;
    }
    int code = 0, digits = 0;
    while (digits < 3 && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '7')
      code = code * 8 + (text[++i] - '0'), digits++;
    if (digits == 0 || code > 0xff) return false;
    value += (char)code;
  }
  return true;
}

void write_pattern(FILE* f, const char* key, const char* pattern) { write_quoted(f, key, pattern); }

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
  // The buffer's directory may be written "~..." for the home directory.
  const char* dir = Query::abspath(nullptr, p->cur_dir[0] ? p->cur_dir : ".");
  char dir_copy[256];
  snprintf(dir_copy, sizeof dir_copy, "%s", dir);
  const int number = *abs ? 0 : counter++;
  // Without its key a ciphered buffer has no backup: it is never written in plain.
  if ((p->file_flags & NuvWidget::kFileCiphered) && !p->get_key(false)) {
    fprintf(stderr, "nuvk: %s: its changes could not be kept: a ciphered buffer without a pass "
                    "phrase is written nowhere\n", *abs ? abs : "Untitled");
    return "";
  }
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
  if (!p->file_name || !*p->file_name) return false;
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

// A file that can be reopened without a question: readable and not ciphered (its key would
// have to be asked while nobody looks).
bool reopenable(const char* path) {
  FILE* f = fopen_regular(path);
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

// A whole number at `p` (blanks before it skipped), `p` moved past it; one too large for a long
// reads as the largest. False when `p` holds no number.
bool take_number(const char*& p, long& value) {
  char* end = nullptr;
  errno = 0;
  const long n = strtol(p, &end, 10);
  if (end == p) return false;
  p = end;
  value = n;
  return true;
}

// A window of the state on the screen as it is now: no larger than the work area, and placed
// where it can be seen. Zero columns or lines stand for the default size.
void fit_to_screen(long& x, long& y, long& columns, long& lines) {
  // The screen the window was on, or the one nearest its place.
  const int px = (int)std::min(std::max(x, -1000000L), 1000000L);
  const int py = (int)std::min(std::max(y, -1000000L), 1000000L);
  int sx = 0, sy = 0, sw = 0, sh = 0;
  Fl::screen_work_area(sx, sy, sw, sh, Fl::screen_num(px, py));
  if (sw <= 0 || sh <= 0) sx = sy = 0, sw = 1024, sh = 768;
  int width = 0, height = 0;
  NuvEdit::window_size(0, 0, width, height);   // what the frame takes around the text
  const long max_columns = std::max(2L, (long)(sw - width) / std::max(1, NuvEdit::char_width()));
  const long max_lines = std::max(2L, (long)(sh - height) / std::max(1, NuvEdit::line_height()));
  if (columns != 0) columns = std::min(std::max(columns, 2L), max_columns);
  if (lines != 0) lines = std::min(std::max(lines, 2L), max_lines);
  NuvEdit::window_size((int)(columns ? columns : std::min((long)NuvEdit::def_ncol, max_columns)),
                       (int)(lines ? lines : std::min((long)NuvEdit::def_nlin, max_lines)), width,
                       height);
  x = std::min(std::max(x, (long)sx), std::max((long)sx, (long)sx + sw - width));
  y = std::min(std::max(y, (long)sy), std::max((long)sy, (long)sy + sh - height));
}

// Backups in the places the state named that no restored buffer holds: the user hears where
// they are, since a dot file is easily missed.
void report_unheld_backups(const std::set<std::string>& dirs) {
  std::set<std::string> held;
  for (const auto& b : held_backups()) held.insert(b.second);
  for (const std::string& dir : dirs) {
    DIR* d = opendir(dir.c_str());
    if (!d) continue;
    while (dirent* e = readdir(d)) {
      if (!starts_with(e->d_name, kNamedPrefix) && !starts_with(e->d_name, kUntitledPrefix))
        continue;
      const std::string path = dir + "/" + e->d_name;
      if (held.count(path)) continue;
      fprintf(stderr, "nuvk: a backup no window holds: %s\n", path.c_str());
      if (NuvEdit::the_windows && NuvEdit::the_windows->current)
        NuvEdit::the_windows->current->message("A backup no window holds: %s", path.c_str());
    }
    closedir(d);
  }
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

namespace {

// Every end of the server (quit, signal, lost display, abort) writes its state through
// save_state, which waits for the states posted before.
WriterThread& state_writer() {
  static WriterThread* writer = new WriterThread;
  return *writer;
}

bool state_path(std::string& path) {
  const char* home = NuvWidget::home_dir;
  if (!home || !*home) return false;
  path = std::string(home) + "/.flstate";
  return path.size() < 256;
}

// The state file's text; `lost` when a modified buffer could not be kept in its backup. False
// when the text could not be made.
bool compose_state(bool backups, std::string& text, bool& lost) {
  char* data = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&data, &size);
  if (!f) return false;
  int help_line = -1, help_x = 0, help_y = 0;
  if (!help_location(help_line, help_x, help_y)) help_line = -1, help_x = help_y = 0;
  fprintf(f, "help_location = %d %d %d\n", help_line, help_x, help_y);
  // A pattern typed for a ciphered buffer is left out: the file keeps the one before it.
  using kept_patterns::to_write;
  write_pattern(f, "search_pattern", to_write(kept_patterns::kSearch, NuvWidget::search_pattern));
  write_pattern(f, "find_pattern", to_write(kept_patterns::kFind, ReplaceTexts::find_pattern));
  write_pattern(f, "repl_pattern", to_write(kept_patterns::kReplace, ReplaceTexts::repl_pattern));
  write_pattern(f, "regexp_pattern",
                to_write(kept_patterns::kRegexp, NuvWidget::regexp_pattern));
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
      write_quoted(f, "filename", l.file);
      fprintf(f, "position = %ld\n", (long)(p->point - p->buf_start));
      fprintf(f, "the_mark = %ld\n", (long)(p->mark() ? p->mark() - p->buf_start : 0));
      fprintf(f, "vshift = %d, current = %d\n", p->top_line, l.current ? 1 : 0);
    }
  }
  const bool failed = ferror(f);
  const bool made = fclose(f) == 0 && !failed;
  if (made && data) text.assign(data, size);
  free(data);
  return made;
}

}  // namespace

bool save_state(bool backups) {
  std::string path, text;
  if (!state_path(path)) return false;
  // A buffer that could not be kept leaves the others named all the same.
  bool lost = false;
  if (!compose_state(backups, text, lost) || !state_writer().write_now(path, text, 0600))
    return false;
  return !lost;
}

void save_state_in_background() {
  std::string path, text;
  bool lost = false;
  if (!state_path(path) || !compose_state(false, text, lost)) return;
  state_writer().post(path, std::move(text), 0600);
}

bool restore_state(const char* path, bool no_reopen) {
  const char* why = nullptr;
  FILE* f = fopen_regular(path, &why);
  if (!f) {
    if (errno != ENOENT) fprintf(stderr, "nuvk: %s: %s\n", path, why);
    return false;
  }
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
  if (i < lines.size() && starts_with(lines[i].c_str(), "help_location = ")) {
    const char* p = lines[i].c_str() + strlen("help_location = ");
    long v[3];
    bool ok = true;
    for (long& n : v) ok = ok && take_number(p, n);
    if (ok && v[0] >= 0) {
      long columns = 0, rows = 0;
      fit_to_screen(v[1], v[2], columns, rows);
      help_line = (int)std::min(v[0], (long)INT_MAX);
      help_x = (int)v[1];
      help_y = (int)v[2];
    } else if (!ok) {
      fprintf(stderr, "nuvk: %s:%zu: not understood, left out: %s\n", path, i + 1, lines[i].c_str());
    }
    i++;
  }
  struct Pattern {
    const char* key;
    char* value;
    kept_patterns::Slot slot;
  } patterns[] = {{"search_pattern = ", NuvWidget::search_pattern, kept_patterns::kSearch},
                  {"find_pattern = ", ReplaceTexts::find_pattern, kept_patterns::kFind},
                  {"repl_pattern = ", ReplaceTexts::repl_pattern, kept_patterns::kReplace},
                  {"regexp_pattern = ", NuvWidget::regexp_pattern, kept_patterns::kRegexp}};
  for (Pattern& p : patterns) {
    std::string value;
    if (i < lines.size() && quoted_value(lines[i], p.key, value)) {
      snprintf(p.value, 256, "%s", value.c_str());
      kept_patterns::note(p.slot, p.value, false);
      i++;
    }
  }
  if (no_reopen) return false;
  if (help_line >= 0) {
    show_manual_cb(help_line, nullptr);
    move_help_window(help_x, help_y);
  }

  struct SavedWindow {
    long x = 0, y = 0, columns = 0, rows = 0, numbers = 0;
    std::vector<SavedTab> tabs;
  };
  std::vector<SavedWindow> windows;
  std::set<std::string> dirs;   // where backups the state meant to name may lie
  dirs.insert(fallback_dir());
  for (; i < lines.size(); i++) {
    const std::string& line = lines[i];
    const char* p = line.c_str();
    bool ok = true;
    if (starts_with(p, "geometry = ")) {
      p += strlen("geometry = ");
      windows.emplace_back();
      SavedWindow& w = windows.back();
      long v[4];
      for (long& n : v) ok = ok && take_number(p, n);
      if (ok) w.x = v[0], w.y = v[1], w.columns = v[2], w.rows = v[3];
    } else if (starts_with(p, "with_line_number = ")) {
      p += strlen("with_line_number = ");
      long n = 0;
      ok = take_number(p, n);
      if (ok && !windows.empty()) windows.back().numbers = n;
    } else if (starts_with(p, "filename = ")) {
      SavedTab t;
      ok = quoted_value(line, "filename = ", t.file) && !t.file.empty();
      const std::string named = ok ? t.file : line.substr(line.find_first_of("'\"") + 1);
      const size_t slash = named.rfind('/');
      if (slash != std::string::npos) dirs.insert(named.substr(0, slash));
      if (ok) {
        if (windows.empty()) windows.emplace_back();
        windows.back().tabs.push_back(t);
      }
    } else if (starts_with(p, "position = ") || starts_with(p, "the_mark = ")) {
      const bool position = p[0] == 'p';
      p += strlen("position = ");
      long n = 0;
      ok = take_number(p, n);
      if (ok && !windows.empty() && !windows.back().tabs.empty())
        (position ? windows.back().tabs.back().position : windows.back().tabs.back().mark) = n;
    } else if (starts_with(p, "vshift = ")) {
      p += strlen("vshift = ");
      long shift = 0, current = 0;
      ok = take_number(p, shift) && starts_with(p, ", current = ") &&
           (p += strlen(", current = "), take_number(p, current));
      if (ok && !windows.empty() && !windows.back().tabs.empty()) {
        SavedTab& t = windows.back().tabs.back();
        t.vshift = (int)std::min(std::max(shift, 0L), (long)INT_MAX);
        t.current = current == 1;
      }
    } else {
      ok = false;
    }
    if (!ok) fprintf(stderr, "nuvk: %s:%zu: not understood, left out: %s\n", path, i + 1, p);
  }
  for (SavedWindow& w : windows) fit_to_screen(w.x, w.y, w.columns, w.rows);
  // Written newest first: made from the last, so that the list keeps its order.
  bool restored = false;
  for (auto w = windows.rbegin(); w != windows.rend(); ++w)
    if (restore_window((int)w->x, (int)w->y, (int)w->columns, (int)w->rows, w->numbers == 1,
                       w->tabs))
      restored = true;
  report_unheld_backups(dirs);
  return restored;
}
