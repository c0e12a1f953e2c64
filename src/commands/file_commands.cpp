#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "commands/long_work.h"
#include "commands/text_scan.h"
#include "core/text/long_load.h"
#include "core/text/long_save.h"
#include "core/text/safe_write.h"
#include "core/text/whole_file.h"
#include "core/modes/colouring.h"
#include "prompt/query.h"
#include "shell/file_info.h"
#include "core/spelling/spell_check.h"
#include "widget/nuv_widget.h"
#include "widget/pane_window.h"

// The commands that bring a file into a pane and write a buffer out. Reading and writing the
// bytes is the widget's (files.cpp); here are the choice of the file, the questions, the
// names, the undo records and the status.

namespace {
struct LongSaveHookSetter {
  LongSaveHookSetter() {
    LongSave::hook = [](BufferView& v, double done) { long_work_step(v, done, LongWorkKind::kSave); };
    LongLoad::hook = [](BufferView& v, double done) {
      return long_work_step(v, done, LongWorkKind::kLoad);
    };
  }
} long_save_hook_setter;
}  // namespace

namespace {

const char kAccessDenied[] = "Cannot create the file (access denied)";

// The process umask of a file's directory (option dir_umask) while a save runs; always put
// back, whatever way the command leaves.
class DirUmask {
public:
  explicit DirUmask(const char* path) {
    int m = NuvWidget::decode_umask(path);
    if (m >= 0) {
      old_ = umask((mode_t)m);
      set_ = true;
    }
  }
  ~DirUmask() {
    if (set_) umask(old_);
  }

private:
  mode_t old_ = 0;
  bool set_ = false;
};

bool in_editor_window(const NuvWidget* w) { return w->edit && w->edit->is_editor(); }

// Whether save_file can write `path` (the link's target for a link): a file that exists must
// be writable, and may then be written in place; a new one needs a writable directory.
bool can_create(const char* path) {
  std::string target = write_target(path);
  if (access(target.c_str(), F_OK) == 0) return access(target.c_str(), W_OK) == 0;
  size_t slash = target.rfind('/');
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
  return access(dir.c_str(), W_OK | X_OK) == 0;
}

// The pane of any editor window, not a view of w's buffer (w may be null), that edits `path`.
NuvWidget* edited_elsewhere(NuvWidget* w, const char* path) {
  for (PaneWindow* win = PaneWindow::newest_window(); win; win = win->next_window()) {
    for (NuvWidget* p : win->all_panes())
      if ((!w || p->buffer != w->buffer) && p->file_name && !strcmp(p->file_name, path)) return p;
  }
  return nullptr;
}

// The pane that already edits a file comes in front, in its window, and says so.
void show_edited_pane(NuvWidget* other) {
  if (other->edit) other->edit->select_pane(other);
  other->take_focus();
  other->warp_pointer();
  other->message("File already being edited here!");
}

// A buffer's names, kept aside while a load may still fail.
struct Names {
  char* file_name = nullptr;
  int file_name_len = 0;
  char* short_name = nullptr;
  int64_t mtime = 0;
  NuvWidget::FileStamp stamp;
  bool read_only = false;
  char cur_dir[256] = "";
};

Names take_names(NuvWidget* w) {
  Names n;
  n.file_name = w->file_name;
  n.file_name_len = w->file_name_len;
  n.short_name = w->short_name;
  n.mtime = w->mtime;
  n.stamp = w->file_stamp;
  n.read_only = w->read_only;
  memcpy(n.cur_dir, w->cur_dir, sizeof n.cur_dir);
  return n;
}

void put_names(NuvWidget* w, const Names& n) {
  w->file_name = n.file_name;
  w->file_name_len = n.file_name_len;
  w->short_name = n.short_name;
  w->mtime = n.mtime;
  w->file_stamp = n.stamp;
  w->read_only = n.read_only;
  if (n.cur_dir[0]) memcpy(w->cur_dir, n.cur_dir, sizeof w->cur_dir);
}

void free_names(Names& n) {
  free(n.file_name);
  free(n.short_name);
  n.file_name = n.short_name = nullptr;
}

// New names for `path`: false (nothing changed) when memory runs out.
bool new_names(NuvWidget* w, const char* path, Names& n) {
  n.file_name = strdup(path);
  n.short_name = shortname(path);
  if (!n.file_name || !n.short_name) {
    free_names(n);
    w->message("Not enough memory for the file name %s", path);
    return false;
  }
  n.file_name_len = (int)strlen(path);
  return true;
}

void log_command(NuvWidget* w) {
  if (w->no_command_blocks) return;
  w->undo_write_block(NuvWidget::kUndoCommand, (int)(w->point - w->buf_start), nullptr, 0,
                      nullptr);
}

void log_name(NuvWidget* w, const char* name, int len) {
  w->undo_write_block(NuvWidget::kUndoFilename, (int)(w->point - w->buf_start),
                      (const unsigned char*)name, name ? len : 0, nullptr);
}

void show_title(NuvWidget* w) {
  if (w->name_cb) w->name_cb(w, w->short_name);
  if (w->edit) w->edit->redraw();
}

// No attribute byte holds a style code: a mode without regions, which only clears them,
// has nothing to filter. Read a word at a time, since a large file is all zeros.
bool no_style_codes(const unsigned char* a, int64_t n) {
  const uint64_t kStyleBytes = 0x1f1f1f1f1f1f1f1fULL;
  int64_t i = 0;
  while (i < n && ((uintptr_t)(a + i) & 7)) {
    if (a[i] & 0x1f) return false;
    i++;
  }
  const int64_t kBlock = 1 << 16;
  while (n - i >= 8) {
    uint64_t acc = 0;
    int64_t stop = std::min(n - (n - i) % 8, i + kBlock);
    for (; i < stop; i += 8) {
      uint64_t w;
      memcpy(&w, a + i, 8);
      acc |= w;
    }
    if (acc & kStyleBytes) return false;
  }
  for (; i < n; i++)
    if (a[i] & 0x1f) return false;
  return true;
}

}  // namespace

char* pop_save_fs(PaneWindow* window, const char* prompt, const char* pattern, const char* initial,
                  bool selection) {
  static char chosen[Query::kAnswerSize];
  if (!window || !window->prompt()) return nullptr;
  Query* q = window->prompt();
  q->set_list_font(Query::list_font_size);
  const char* dir = nullptr;
  if (window->is_editor() && window->current_pane()) dir = window->current_pane()->cur_dir;
  const char* p = q->show(prompt, kQueryFileName, pattern, initial ? initial : "", false,
                          !selection, dir, nullptr, false);
  if (!p || strlen(p) >= sizeof chosen) return nullptr;
  memcpy(chosen, p, strlen(p) + 1);
  // Opened without blocking: a FIFO without a writer must not hang the question. A directory
  // (the prompt's own, confirmed without a name) is no file to overwrite: the save refuses it.
  int fd = open(chosen, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat st;
  bool directory = fd >= 0 && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
  if (fd >= 0) close(fd);
  if (fd >= 0 && !directory) {
    if (!window->query_yes_no("File exists, overwrite it? [Y/n]", "Yes")) return nullptr;
  }
  return chosen;
}

// ---- load-file and its relatives

bool NuvWidget::load_file_cmd(int numarg, void* arg) {
  if (!in_editor_window(this)) return false;
  const char* path = choose_path(arg, "Open File:", "Open File");
  take_focus();
  if (!is_text_arg(arg)) do_save_state = true;
  if (!path) return false;
  std::string copy = path;   // the prompt's buffer is reused by the questions below
  return load_path(numarg, copy.c_str(), is_text_arg(arg));
}

bool NuvWidget::show_pane_editing(const char* path) {
  if (file_options.multiple_edit) return false;
  // A file that cannot be read takes the long way, which says why.
  struct stat st;
  if (stat(path, &st) != 0 || !S_ISREG(st.st_mode) || access(path, R_OK) != 0) return false;
  NuvWidget* other = edited_elsewhere(nullptr, path);
  if (!other) return false;
  show_edited_pane(other);
  return true;
}

bool NuvWidget::load_path(int numarg, const char* path, bool) {
  if (!in_editor_window(this)) return false;
  struct stat st;
  bool exists = stat(path, &st) == 0;
  FILE* fp = nullptr;
  if (exists) {
    // Only regular files: a directory, a device or a FIFO is refused with its reason.
    fp = open_for_loading(path);
    if (!fp) return false;
  } else if (numarg != 0) {
    const char* base = strrchr(path, '/');
    message("File not found: %s", base ? base + 1 : path);
    return false;
  }

  NuvWidget* other = edited_elsewhere(this, path);
  if (other && !file_options.multiple_edit) {
    if (fp) fclose(fp);
    if (other->edit == edit) {   // it is a tab of this window: that tab comes in front
      edit->select_pane(other);
      return false;
    }
    // The other window shows it. Closing this one takes the panes with it: from here on
    // neither this widget's window nor its fields are used.
    // Only a window that holds nothing else goes; a tab stays for its caller to remove.
    if (numarg == 0 && edit && edit->pane_count() <= 1) edit->close(0);
    show_edited_pane(other);
    return false;
  }
  if (fp && modified && !(edit->query_yes_no("Modified buffer, replace it? [Y/n]", "Yes"))) {
    fclose(fp);
    message("Buffer not replaced");
    return false;
  }

  Names old_names = take_names(this);
  Names names;
  if (!new_names(this, path, names)) {
    if (fp) fclose(fp);
    return false;
  }
  names.read_only = other ? true : exists && access(path, W_OK) != 0;
  log_command(this);
  log_name(this, old_names.file_name, old_names.file_name_len);
  put_names(this, names);
  // The file as it is opened: the buffer remembers it, to see later changes by others.
  remember_file(fp && fstat(fileno(fp), &st) == 0 ? &st : nullptr);
  set_curdir();
  if (file_options.auto_update && auto_check_in_hook) auto_check_in_hook(this);
  show_title(this);

  // The mode: Fundamental for a raw load, else chosen from the name and the content.
  bool loaded = false;
  if (numarg == 4 || !set_mode_hook) {
    mode = eff_mode = fundamental_mode;
  } else {
    loaded = set_mode_hook(this, fp, path);
  }
  for (BufferView* v : buffer->views) v->eff_mode = eff_mode;

  if (!fp) {
    // A new file: the buffer is named after it and keeps its text.
    free_names(old_names);
    if (edit) edit->set_icons();
    return false;
  }
  bool ok = loaded || load_file(fp, path, numarg == 4);
  fclose(fp);
  if (!ok) {
    // The load said why; the buffer keeps its old name.
    put_names(this, old_names);
    free_names(names);
    show_title(this);
    return false;
  }
  free_names(old_names);

  // A mode that wants UTF-8 changes only the character set: compression and cipher stay, or
  // a ciphered file would be saved in the clear.
  if (mode_utf8_charset && mode_utf8_charset(mode)) {
    utf8_file = true;
    file_flags = (file_flags & ~7) | kFileUtf8;
  }
  const char* crlf = (file_flags & kFileCrlf) ? " with CR+LF line terminators" : "";
  switch (file_flags & 7) {
    case kFilePlain:
      message("ASCII text%s", crlf);
      break;
    case kFileUtf8:
      utf8_file = true;
      message("UTF8 Unicode text%s", crlf);
      break;
    case kFileIso:
      message("ISO-8859 text%s", crlf);
      break;
    default:
      break;
  }
  if (file_flags & kFileBinary) message("Binary Data");
  if (key_doubtful) {
    // A wrong key deciphers into garbage: it must not be saved over the file.
    read_only = true;
    message("Deciphered text looks binary: wrong key? Opened read-only");
  } else if (mode_ascii_quote && mode_ascii_quote(mode)) replace_ascii_quotes();

  if (buffer->older_cipher && !key_doubtful) message("%s", kOlderCipherMessage);
  if (LongLoad::take_stopped(*this))
    message("Load stopped: %lld bytes loaded, read-only", (long long)length());

  // A file read here comes in with attribute 0 (what a large load marks between events is
  // spelling and soft breaks): only one the mode's choice loaded may hold style codes.
  if (mode && (colouring_of(mode)->has_regions || buffer->colour_pending >= 0 ||
               (loaded && !no_style_codes(attr_start, length()))))
    filter_buffer(mode, this, buf_start, attr_start, buf_end);
  // The mode's check ran before the text came in: the loaded words are marked now, those of
  // a large file where shown first and the rest between events.
  if (spelling) check_loaded_words();
  if (numarg == 0) col_stale = 1;
  if (modified_cb) modified_cb(this, modified);
  if (edit) edit->set_icons();
  redraw();
  if (other) message("File '%s' already being edited", cur_dir);
  return true;
}

void NuvWidget::replace_ascii_quotes() {
  for (unsigned char* p = buf_start; p < buf_end; p++)
    if (*p == 0xB4) *p = '\'';
}

bool NuvWidget::load_same_file(int numarg, void* arg) {
  if (!file_name) return load_file_cmd(numarg, arg);
  if (edit && !edit->is_editor()) return load_file(file_name);
  std::string copy = file_name;   // the load replaces the name
  return load_path(numarg, copy.c_str(), true);
}

bool NuvWidget::open_file(int, void*) {
  if (!in_editor_window(this)) return false;
  // Every record of the file-information file, newest first, one per path.
  std::vector<FileInfoRecord> records;
  const char* why = nullptr;
  FILE* fp = fopen_regular(file_info_path(), &why);
  if (!fp && errno == ENODEV) {
    message("%s: %s", file_info_path(), why);
    return false;
  }
  if (fp) {
    FileInfoRecord rec;
    while (fread(&rec, sizeof rec, 1, fp) == 1) {
      rec.path[sizeof rec.path - 1] = 0;
      if (rec.path[0]) records.push_back(rec);
    }
    fclose(fp);
  }
  auto newer = [](const FileInfoRecord& a, const FileInfoRecord& b) { return a.time > b.time; };
  std::stable_sort(records.begin(), records.end(), newer);
  std::vector<char*> items;
  for (FileInfoRecord& r : records) {
    bool seen = false;
    for (char* p : items) seen = seen || !strcmp(p, r.path);
    if (!seen) items.push_back(r.path);
  }
  if (items.empty()) {
    message("History empty");
    return false;
  }
  items.push_back(nullptr);
  Query* q = edit->prompt();
  if (!q) return false;
  const char* answer =
      q->show("History", kQueryItems, nullptr, "", false, false, nullptr, items.data(), false);
  if (!answer || !*answer) return false;
  const FileInfoRecord* chosen = nullptr;
  for (const FileInfoRecord& r : records)
    if (!strcmp(r.path, answer)) {
      chosen = &r;
      break;
    }
  if (!chosen) return false;

  PaneWindow* window = edit;
  if (chosen->columns > 0 && chosen->lines > 0)
    window->place(chosen->x, chosen->y, chosen->columns, chosen->lines);
  std::string path = chosen->path;
  FileInfoRecord rec = *chosen;
  if (!load_path(1, path.c_str(), true)) return false;
  // The record may be older than the file: its offsets are kept within the buffer.
  int64_t len = length();
  move_point_to(buf_start + std::min<int64_t>(std::max<int64_t>(rec.position, 0), len));
  mark() = buf_start + std::min<int64_t>(std::max<int64_t>(rec.mark, 0), len);
  make_lines(false);
  set_cur_line();
  if (rec.vshift >= 0 && rec.vshift < n_lines) top_line = rec.vshift;
  window->show();
  return true;
}

bool NuvWidget::read_file(int numarg, void* arg) {
  if (!in_editor_window(this)) return false;
  NuvWidget* first = edit->other_half(this);   // the second view of a split acts through it
  NuvWidget* w = is_twin && first ? first : this;
  const char* chosen = w->choose_path(arg, "Find File:", "Find File");
  if (!chosen) return false;
  std::string path = chosen;
  if (numarg != 0) {
    FILE* fp = w->open_for_loading(path.c_str());
    if (!fp) return false;
    fclose(fp);
  }
  NuvWidget* target = w;
  bool made = false;
  if (w->file_name || w->length() != 0 || numarg == 0) {
    if (!new_tab_hook) {
      w->message("No new tab: tabs are not available yet");
      return false;
    }
    target = new_tab_hook(w);
    if (!target) return false;
    made = true;
  }
  bool ok = target->load_path(numarg, path.c_str(), true);
  if (!ok && made && numarg != 0 && remove_tab_hook) remove_tab_hook(target);
  return ok || numarg == 0;
}

bool NuvWidget::insert_file(int, void* arg) {
  if (!in_editor_window(this)) return false;
  if (refused_read_only()) return false;
  const char* path = choose_path(arg, "Insert File:", "Insert File");
  take_focus();
  if (!path) return false;
  FILE* fp = open_for_loading(path);
  if (!fp) return false;
  // One command of its own: undo takes back the insertion and nothing before it.
  log_command(this);
  bool ok = insert_file(fp, path, false);
  fclose(fp);
  if (ok && mode_ascii_quote && mode_ascii_quote(mode)) replace_ascii_quotes();
  redraw();
  return ok;
}

// ---- saving

// A buffer written as ISO-8859 that received characters ISO-8859 cannot hold is saved as UTF-8
// when the user agrees; never with those characters turned into others.
static bool encoding_holds_text(NuvWidget* w) {
  if (!w->holds_non_latin1()) return true;
  if (w->holds_file_c1()) {
    w->message("Not saved: ISO-8859 cannot hold some characters of the text, and UTF-8 would "
               "change the file's bytes 0x80-0x9F");
    return false;
  }
  if (w->edit && w->edit->query_yes_no("Characters ISO-8859 cannot hold, save as UTF-8? [Y/n]",
                                       "Yes")) {
    w->take_utf8();
    return true;
  }
  w->message("Not saved: ISO-8859 cannot hold some characters of the text");
  return false;
}

bool NuvWidget::write_file(int, void* arg) {
  if (!in_editor_window(this)) return false;
  const char* chosen = is_text_arg(arg) ? choose_path(arg, "Write File:", "Write File")
                       : file_options.use_native_fsel
                           ? choose_path(arg, "Write File:", "Write File")
                           : pop_save_fs(edit, "Write File:", "*", "", true);
  take_focus();
  if (!chosen) return false;
  std::string path = chosen;
  DirUmask mask(path.c_str());
  if (!can_create(path.c_str())) {
    message("%s", kAccessDenied);
    return false;
  }
  if (!encoding_holds_text(this)) return false;
  Names old_names = take_names(this);
  Names names;
  if (!new_names(this, path.c_str(), names)) return false;
  names.read_only = false;
  names.mtime = mtime;
  names.stamp = file_stamp;
  memcpy(names.cur_dir, cur_dir, sizeof names.cur_dir);

  log_command(this);
  log_name(this, old_names.file_name, old_names.file_name_len);
  put_names(this, names);
  if (!save_file(path.c_str())) {
    // save_file said why; the buffer keeps its old name and stays modified.
    put_names(this, old_names);
    free_names(names);
    return false;
  }
  free_names(old_names);
  set_curdir();
  show_title(this);
  log_name(this, file_name, file_name_len);
  do_save_state = true;
  read_only = false;
  if (modified_cb) modified_cb(this, modified);
  return false;
}

bool NuvWidget::save_same_file(int numarg, void* arg) {
  if (!file_name) {
    write_file(numarg, arg);
    return false;
  }
  // Opened from a file it may not write, the buffer has nothing to give it. A part of a file
  // and doubtfully deciphered text are refused by the save itself, which says why.
  if (read_only && !modified && !buffer->partial_load && !key_doubtful) {
    message("Read-only buffer without changes: nothing to save");
    return false;
  }
  // Saved into the backup while a repository check runs, the buffer remembers the backup,
  // which becomes the file when the check ends.
  std::string saved = on_bkp_list ? std::string(file_name) + "-bkp" : std::string(file_name);
  struct stat on_disk;
  if (changed_on_disk(saved.c_str()) && stat(saved.c_str(), &on_disk) != 0 && errno == ENOENT) {
    const char* slash = strrchr(file_name, '/');
    const std::string question =
        std::string(slash ? slash + 1 : file_name) + " was deleted on disk, save it again? [y/N]";
    if (!edit || !edit->query_yes_no(question.c_str(), "No")) {
      message("File not saved");
      return false;
    }
  } else if (changed_on_disk(saved.c_str())) {
    if (!edit || !edit->query_yes_no("Modified by another app, overwrite? [y/N]", "No")) {
      message("File not overwritten");
      return false;
    }
  }
  std::string target = file_name;
  DirUmask mask(file_name);
  if (checking_repos) {
    // The check renames the backup over the file when it ends.
    target += "-bkp";
    if (target.size() > 255) {
      message("File name too long for its backup: %.200s", file_name);
      return false;
    }
  }
  if (!can_create(target.c_str())) {
    message("%s", kAccessDenied);
    return false;
  }
  if (!encoding_holds_text(this)) return false;
  log_command(this);
  if (!save_file(target.c_str())) return false;   // it said why; the buffer stays modified
  if (checking_repos && !on_bkp_list) {
    next_bkp = head;
    head = this;
    on_bkp_list = true;
  }
  if (modified_cb) modified_cb(this, modified);
  return false;
}

// ---- small toggles

bool NuvWidget::unmodify_buffer(int, void*) {
  if (in_editor_window(this) && !read_only) edit->reset_modified();
  return false;
}

bool NuvWidget::binary_display(int, void*) {
  octal = !octal;
  redraw();
  return true;
}
