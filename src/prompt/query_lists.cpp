#include <FL/Fl_Image.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "prompt/file_list.h"
#include "prompt/query.h"
#include "widget/nuv_widget.h"

// The lists of a dialog (file names, items, images), their layout in columns, and completion.
// A record is one kind byte and the whole name: only the drawing cuts names to 64 bytes, so
// what is clicked or completed is always the real name.

bool Query::fsel_case_sensitive = false;

namespace {

unsigned char fold(unsigned char c, bool case_sensitive) {
  return case_sensitive ? c : NuvWidget::_iso2ascii[c];
}

bool begins_with(const char* name, const char* prefix, bool cs) {
  for (; *prefix; name++, prefix++)
    if (!*name || fold((unsigned char)*name, cs) != fold((unsigned char)*prefix, cs)) return false;
  return true;
}

size_t common_prefix(const std::string& a, const char* b, bool cs) {
  size_t i = 0;
  while (i < a.size() && b[i] && fold((unsigned char)a[i], cs) == fold((unsigned char)b[i], cs))
    i++;
  return i;
}

size_t common_suffix(const std::string& a, const char* b, size_t bn) {
  size_t i = 0;
  while (i < a.size() && i < bn &&
         fold((unsigned char)a[a.size() - 1 - i], false) ==
             fold((unsigned char)b[bn - 1 - i], false))
    i++;
  return i;
}

// Position of the first folded occurrence of text in item, or -1.
int find_folded(const char* item, const char* text) {
  for (int p = 0; item[p]; p++)
    if (begins_with(item + p, text, false)) return p;
  return *text ? -1 : 0;
}

void copy_bounded(char* out, size_t size, const std::string& text) {
  size_t n = text.size() < size - 1 ? text.size() : size - 1;
  memcpy(out, text.data(), n);
  out[n] = 0;
}

bool record_less(const unsigned char* a, const unsigned char* b) {
  return strcmp((const char*)a + 1, (const char*)b + 1) < 0;
}

}  // namespace

int Query::shown_name_width(const char* name) const {
  size_t n = strnlen(name, (size_t)kShownNameBytes);
  if (!fl_display) return (int)n * 8;
  fl_font(list_font.font, list_font.size);
  return (int)fl_width(name, (int)n);
}

bool Query::join_answer(const char* dir) {
  std::string d = dir;
  while (!d.empty() && d.back() == '/') d.pop_back();   // "/" joins as "" + '/'
  std::string joined = d + "/" + answer;
  if (joined.size() >= sizeof answer) return false;
  memcpy(answer, joined.c_str(), joined.size() + 1);
  return true;
}

void Query::pop_list() {
  if (!file_list) return;
  if (n_items <= 0) {
    hide_list();
    return;
  }
  file_list->show();
  file_list->redraw();
  if (file_list->parent()) file_list->parent()->redraw();
}

void Query::hide_list() {
  if (!file_list || !file_list->visible()) return;
  file_list->hide();
  if (file_list->parent()) file_list->parent()->redraw();
}

void Query::layout_list(int widest, int row_h) {
  scroll = 0;
  if (n_items <= 0) {
    // Nothing to lay out (a prefix that matches nothing): no rows, so nothing divides by them.
    n_items = total_rows = visible_rows = 0;
    columns = 1;
    content_width = list_height = 0;
    hide_list();
    return;
  }
  column_width = widest + 10;
  row_height = row_h > 0 ? row_h : 1;
  int list_w = file_list ? file_list->w() : w();
  columns = list_w / column_width;
  if (columns < 1) columns = 1;
  total_rows = (n_items + columns - 1) / columns;
  columns = (n_items + total_rows - 1) / total_rows;
  content_width = columns * column_width + 10;
  list_height = total_rows * row_height + 10;
  Fl_Window* top = top_window();
  int window_h = top ? top->h() : 600;
  if (list_height > window_h - 50) {
    visible_rows = (window_h - 60) / row_height;
    if (visible_rows < 1) visible_rows = 1;
    if (visible_rows > total_rows) visible_rows = total_rows;
    list_height = window_h - 50 > row_height + 10 ? window_h - 50 : row_height + 10;
  } else {
    visible_rows = total_rows;
  }
  if (file_list) file_list->size(file_list->w(), list_height);
}

int Query::make_sorted_list(unsigned char** records, int count, int widest) {
  if (!record_buffer) count = 0;
  if (count > kMaxEntries) count = kMaxEntries;
  if (!index_answer) std::sort(records, records + count, record_less);
  // The records may lie in the upper half of the buffer: they are copied into the lower one.
  size_t used = 0;
  int kept = 0;
  for (int i = 0; i < count; i++) {
    size_t n = strlen((const char*)records[i] + 1) + 2;
    if (used + n > (size_t)kListedBytes) break;
    memmove(record_buffer + used, records[i], n);
    list[kept++] = record_buffer + used;
    used += n;
  }
  for (int i = kept; i < kMaxEntries; i++) list[i] = nullptr;
  n_items = kept;
  layout_list(widest, list_font.line_height);
  return n_items;
}

int Query::list_files(const char* dir, char* prefix, bool show_parent) {
  bool cs = fsel_case_sensitive || exact;
  std::string path;
  if (!dir || !*dir) {
    path = "/";
  } else if (dir[0] != '/' && dir[0] != '~' && directory && *directory) {
    // A relative directory typed in the answer lies under the dialog's directory.
    std::string base = abspath(nullptr, directory);
    if (!base.empty()) path = abspath(base.c_str(), dir);
  } else {
    path = abspath(nullptr, dir);
  }
  if (path.empty() || access(path.c_str(), R_OK | X_OK) != 0) return -1;
  DIR* d = opendir(path.c_str());
  if (!d) return -1;
  if (!record_buffer) {
    closedir(d);
    return make_sorted_list(nullptr, 0, 0);
  }

  // Records are built in the upper half and sorted into the lower one.
  unsigned char* scratch = record_buffer + kListedBytes;
  unsigned char* records[kMaxEntries];
  int count = 0, widest = 0;
  size_t used = 0;
  std::string common;
  bool any = false;
  size_t plen = strlen(prefix);
  const std::string sep = path == "/" ? "" : "/";
  while (const struct dirent* e = readdir(d)) {
    const char* name = e->d_name;
    size_t len = strlen(name);
    if (!strcmp(name, ".")) continue;
    // ".." is offered only for a prefix that asks for it: counted for an empty prefix, it
    // would stop the descent into a lone subdirectory and climb out of an empty one.
    if (!strcmp(name, "..") && (!show_parent || plen == 0)) continue;
    if (len >= 3 && !strcmp(name + len - 2, ".o")) continue;
    if (len >= 5 && !strncmp(name, "._", 2) && name[2] == '_' && name[3] == '_') continue;
    if (!begins_with(name, prefix, cs)) continue;

    std::string full = path + sep + name;
    struct stat st;
    bool stated = stat(full.c_str(), &st) == 0;
    int kind;
    if (stated && S_ISDIR(st.st_mode)) {
      kind = kKindDir;
    } else if (dirs_only) {
      continue;
    } else {
      bool exec = stated && (st.st_mode & 0111);
      if (pattern && *pattern && !match_suffixes(pattern, name)) kind = kKindUnmatched;
      else kind = exec ? kKindExec : kKindFile;
    }
    if (!any) {
      common = name;
      any = true;
    } else {
      common.resize(common_prefix(common, name, cs));
    }
    // Past the limits a name still narrows the common prefix, but is not listed.
    if (count < kMaxEntries && used + len + 2 <= (size_t)kListedBytes) {
      scratch[used] = (unsigned char)kind;
      memcpy(scratch + used + 1, name, len + 1);
      records[count++] = scratch + used;
      used += len + 2;
      int wd = shown_name_width(name);
      if (wd > widest) widest = wd;
    }
  }
  closedir(d);
  if (any) copy_bounded(prefix, kAnswerSize, common);
  return make_sorted_list(records, count, widest);
}

int Query::list_items(char* text) {
  if (!record_buffer || !items) return make_sorted_list(nullptr, 0, 0);
  unsigned char* scratch = record_buffer + kListedBytes;
  unsigned char* records[kMaxEntries];
  int count = 0, widest = 0, matched = 0;
  size_t used = 0;
  std::string right, left;   // the common text from the match on, and just before it
  const char* single = nullptr;
  for (int i = 0; items[i]; i++) {
    const char* item = items[i];
    int pos = substring ? find_folded(item, text) : (begins_with(item, text, false) ? 0 : -1);
    if (pos < 0) continue;
    if (matched++ == 0) {
      single = item;
      right = item + pos;
      left.assign(item, (size_t)pos);
    } else {
      right.resize(common_prefix(right, item + pos, false));
      size_t keep = common_suffix(left, item, (size_t)pos);
      left.erase(0, left.size() - keep);
    }
    size_t len = strlen(item);
    if (count < kMaxEntries && used + len + 2 <= (size_t)kListedBytes) {
      int kind = kKindFile;
      if (pattern && *pattern && !match_suffixes(pattern, item)) kind = kKindUnmatched;
      scratch[used] = (unsigned char)kind;
      memcpy(scratch + used + 1, item, len + 1);
      records[count++] = scratch + used;
      used += len + 2;
      int wd = shown_name_width(item);
      if (wd > widest) widest = wd;
    }
  }
  if (matched == 1) copy_bounded(text, kAnswerSize, std::string(single));
  else if (matched > 1) copy_bounded(text, kAnswerSize, substring ? left + right : right);
  return make_sorted_list(records, count, widest);
}

int Query::list_images() {
  Fl_Image** images = (Fl_Image**)items;
  int count = 0, widest = 0, tallest = 0;
  for (; images && images[count] && count < kMaxEntries; count++) {
    list[count] = (unsigned char*)images[count];
    if (images[count]->w() > widest) widest = images[count]->w();
    if (images[count]->h() > tallest) tallest = images[count]->h();
  }
  for (int i = count; i < kMaxEntries; i++) list[i] = nullptr;
  n_items = count;
  layout_list(widest, tallest + 4);
  return n_items;
}

// ---- completion

void Query::add_char() {
  if (dialog_type == kQueryItems) add_char_items();
  else if (dialog_type == kQueryFileName) offer_names();
}

void Query::offer_names() {
  char prefix[kAnswerSize];
  std::string dir;
  const char* slash = strrchr(answer, '/');
  if (slash) {
    dir.assign(answer, (size_t)(slash - answer));   // "" stands for the root
    copy_bounded(prefix, sizeof prefix, std::string(slash + 1));
  } else {
    dir = directory && *directory ? directory : ".";
    copy_bounded(prefix, sizeof prefix, std::string(answer));
  }
  // list_files narrows its prefix argument to the common part: a copy takes it.
  if (list_files(dir.c_str(), prefix, true) >= 1) pop_list();
  else hide_list();
}

void Query::complete_name() {
  // Each round that ends in a lone directory descends into it; the answer's size bounds the
  // rounds, so a link that leads back to its own directory ends too.
  while (dialog_type == kQueryFileName && waiting) {
    char typed[kAnswerSize];
    memcpy(typed, answer, sizeof typed);

    std::string dir;
    char* slash = strrchr(answer, '/');
    if (slash) {
      dir.assign(answer, (size_t)(slash - answer));   // "" stands for the root
      memmove(answer, slash + 1, strlen(slash + 1) + 1);
    } else {
      dir = directory && *directory ? directory : ".";
    }
    int n = list_files(dir.c_str(), answer, true);
    if (n < 1 || ((slash || dir != ".") && !join_answer(dir.c_str()))) {
      memcpy(answer, typed, sizeof answer);   // the entry keeps what was typed
      entry_text(answer);
      if (n < 1) hide_list();
      return;
    }
    entry_text(answer);
    if (n > 1) {
      pop_list();
      return;
    }
    hide_list();
    if (entry->visible()) entry->take_focus();
    char* resolved = resolve(answer);
    struct stat st;
    if (!resolved || stat(resolved, &st) != 0 || !S_ISDIR(st.st_mode)) {
      if (auto_confirm) confirm();
      return;
    }
    size_t len = strlen(answer);
    if (dirs_only) {
      if (len >= 3 && answer[len - 2] == '.') {
        answer[len - 2] = 0;
        entry_text(answer);
      }
      return;
    }
    if (len + 2 > sizeof answer) return;
    answer[len] = '/';
    answer[len + 1] = 0;
    entry_text(answer);
  }
}

void Query::add_char_items() {
  char typed[kAnswerSize];
  memcpy(typed, answer, sizeof typed);
  size_t len = strlen(answer);
  bool tab = len && answer[len - 1] == '\t';
  int n = 0;
  if (!tab) n = list_items(answer);
  if (n < 1) {
    if (!tab && substring) {
      // Free text: nothing matches, and the typed text can still be confirmed.
      memcpy(answer, typed, sizeof answer);
      hide_list();
      return;
    }
    // The Tab, or the character that made the list empty, is taken back.
    int kept_scroll = scroll;
    memcpy(answer, typed, sizeof answer);
    if (len) answer[len - 1] = 0;
    n = list_items(answer);
    if (n < 1) {
      // Still nothing: stop here rather than cut the same position again and again.
      entry_text(answer);
      hide_list();
      return;
    }
    if (!tab && kept_scroll <= total_rows - visible_rows) scroll = kept_scroll;
  }
  entry_text(answer);
  if (n == 1) {
    hide_list();
    if (auto_confirm) confirm();
  } else {
    pop_list();
  }
}
