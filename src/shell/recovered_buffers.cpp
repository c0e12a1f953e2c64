#include "shell/recovered_buffers.h"

#include <FL/Fl_Double_Window.H>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "prompt/query.h"
#include "shell/nuv_edit.h"
#include "shell/tab_bar.h"
#include "core/text/home_prefix.h"
#include "widget/key_codes.h"
#include "widget/nuv_widget.h"
#include "core/text/undo_recovery.h"

namespace {

bool window_alive(NuvEdit* e) {
  for (NuvEdit* w = NuvEdit::the_windows; w; w = w->next)
    if (w == e) return true;
  return false;
}

std::string shown_name(const RecoveredLog& log) {
  if (!log.readable) return "U-" + std::to_string(log.number);
  if (log.file_name.empty()) return "Untitled-" + std::to_string(log.number);
  size_t n = home_prefix(log.file_name.c_str());
  return n > 0 ? "~" + log.file_name.substr(n) : log.file_name;
}

// The buffer's name, as a load gives it.
bool take_name(NuvWidget* p, const std::string& name) {
  char* copy = strdup(name.c_str());
  char* shown = copy ? shortname(copy) : nullptr;
  if (!copy || !shown) {
    free(copy);
    p->message("Not enough memory for a file name");
    return false;
  }
  free(p->file_name);
  free(p->short_name);
  p->file_name = copy;
  p->file_name_len = (int)name.size();
  p->short_name = shown;
  for (BufferView* v : p->buffer->views) v->name_changed(shown);
  return true;
}

// The log keeps the text in the internal code, without the record of which bytes are UTF-8
// kept as they are: read back as undo reads it, a complete sequence is one such character.
bool insert_logged_text(NuvWidget* p, const RecoveredLog& log) {
  if (log.text.empty()) return true;
  p->raw_restoring = true;
  bool ok = p->insert_string((const unsigned char*)log.text.data(), (int)log.text.size(), nullptr);
  p->raw_restoring = false;
  return ok;
}

// The pane of any window that edits this file, and its window.
NuvWidget* pane_editing(const char* file, NuvEdit*& window) {
  for (NuvEdit* w = NuvEdit::the_windows; w; w = w->next)
    for (int i = 0; NuvWidget* p = w->pane_at(i); i++)
      if (p->file_name && !strcmp(p->file_name, file)) {
        window = w;
        return p;
      }
  return nullptr;
}

constexpr int64_t kLogMargin = 4096;   // the records' own bytes around the texts

// The file is open already, as it is on disk (the state file reopened it at start-up): the
// logged text takes the place of the disk's there, as one command that undo takes back.
NuvWidget* replace_text(NuvEdit* e, NuvWidget* p, const RecoveredLog& log) {
  // The log takes the text going and the text coming: on a disk without room for both it would
  // be reset half way. Said before anything changes; null tells the caller nothing was reopened.
  struct statvfs disk;
  const int64_t need = p->length() + (int64_t)log.text.size() + kLogMargin;
  if (NuvWidget::undo_dir[0] && statvfs(NuvWidget::undo_dir, &disk) == 0) {
    const int64_t room = (int64_t)disk.f_bavail * (int64_t)disk.f_frsize;
    if (room < need) {
      p->message("Not reopened: the disk of the undo logs has %lld bytes free, %lld needed",
                 (long long)room, (long long)need);
      return nullptr;
    }
  }
  p->undo_write_block(NuvWidget::kUndoCommand, (int)(p->point - p->buf_start), nullptr, 0, nullptr);
  p->clear_buffer();
  if (!insert_logged_text(p, log)) return p;
  p->modify_buffer(true);
  p->make_lines(false);
  p->point = p->buf_start + log.cursor;
  p->attr_point = p->attr_start + log.cursor;
  p->set_cur_line();
  if (TabBtn* tab = e->tab_of(p)) e->show_tab(tab);
  if (e->win) e->win->show();
  e->set_icons();
  p->redraw();
  return p;
}

// A new tab of e holding the log's text, modified. Logged in the tab's own log as a load is
// (the name before, the text, the name after), so that a second crash finds it there.
NuvWidget* reopen(NuvEdit* e, const RecoveredLog& log) {
  NuvEdit* there = nullptr;
  NuvWidget* open = log.file_name.empty() ? nullptr : pane_editing(log.file_name.c_str(), there);
  if (open && !open->modified) return replace_text(there, open, log);
  NuvWidget* np = e->add_tab(nullptr, nullptr);
  if (!np) return nullptr;
  // Loaded first, the file gives the tab its mode, character set and line ends, as it would
  // have had them.
  struct stat st;
  if (!open && !log.file_name.empty() && stat(log.file_name.c_str(), &st) == 0 &&
      S_ISREG(st.st_mode) && np->load_path(1, log.file_name.c_str(), true) && np->file_name &&
      log.file_name == np->file_name)
    return replace_text(e, np, log);
  np->undo_write_block(NuvWidget::kUndoCommand, 0, nullptr, 0, nullptr);
  np->undo_write_block(NuvWidget::kUndoFilename, 0, nullptr, 0, nullptr);
  if (!log.file_name.empty()) {
    if (!take_name(np, log.file_name)) return np;
    np->choose_mode(nullptr, np->file_name, false);
  }
  if (!insert_logged_text(np, log)) return np;
  np->undo_write_block(NuvWidget::kUndoFilename, 0, (const unsigned char*)np->file_name,
                       np->file_name ? np->file_name_len : 0, nullptr);
  np->modify_buffer(true);
  np->set_curdir();
  np->make_lines(false);
  np->point = np->buf_start + log.cursor;
  np->attr_point = np->attr_start + log.cursor;
  np->set_cur_line();
  if (open) {   // edited since in another pane: this text is saved under another name
    np->message("File already being edited");
    np->read_only = true;
  }
  e->show_tab(e->current_tab);
  e->set_icons();
  np->redraw();
  return np;
}

// Whether the tab's own log on disk holds the text now: then the old log may go.
bool logged_on_disk(NuvWidget* np) {
  if (!NuvWidget::undo_dir[0] || np->redo_limit <= 0) return false;
  char path[sizeof NuvWidget::undo_dir + 32];
  snprintf(path, sizeof path, "%s%cU-%u", NuvWidget::undo_dir, '/', (unsigned)np->buffer_id);
  struct stat st;
  return stat(path, &st) == 0 && st.st_size >= np->redo_limit;
}

}  // namespace

bool have_recovered_buffers() {
  return NuvWidget::undo_dir[0] && !recoverable_undo_logs(NuvWidget::undo_dir).empty();
}

bool offer_recovered_buffers(NuvEdit* e) {
  if (!NuvWidget::undo_dir[0]) return false;
  bool offered = false;
  while (window_alive(e) && e->prompt()) {
    std::vector<RecoveredLog> logs = recoverable_undo_logs(NuvWidget::undo_dir);
    if (logs.empty()) break;
    offered = true;
    std::vector<std::string> lines;
    for (const RecoveredLog& l : logs) lines.push_back(describe_recovered(l));
    std::vector<char*> items;
    for (std::string& l : lines) items.push_back(&l[0]);
    items.push_back(nullptr);
    Query* q = e->prompt();
    if (q->is_waiting()) break;   // its key would reach the dialog that waits
    q->other_key = keys::kCtrlD;
    const int chosen = q->show_index("Text to recover (Return: reopen, ^D: delete the log)",
                                     kQueryItems, nullptr, items.data(), true, false);
    if (!window_alive(e) || chosen < 0 || chosen >= (int)logs.size()) break;
    const RecoveredLog& log = logs[(size_t)chosen];
    NuvWidget* pane = e->current_pane();
    if (q->other_key_chosen) {
      std::string question = "Delete the undo log of " + shown_name(log) + "? [y/N]";
      if (!e->query_yes_no(question.c_str(), "No")) continue;
      if (!window_alive(e)) break;
      if (unlink(log.path.c_str()) != 0)
        pane->message("Cannot delete %s: %s", log.path.c_str(), strerror(errno));
      else
        pane->message("Undo log of %s deleted", shown_name(log).c_str());
      continue;
    }
    if (!log.readable) {
      pane->message("The undo log %s cannot be read: %s", log.path.c_str(), log.error.c_str());
      continue;
    }
    NuvWidget* np = reopen(e, log);
    if (!np) break;
    if (np->length() != (int64_t)log.text.size()) {
      np->message("Only part of the text of %s could be reopened", shown_name(log).c_str());
      break;
    }
    // Its text lives on in the tab's own log; the old one would offer it twice.
    if (logged_on_disk(np)) unlink(log.path.c_str());
    np->message("%s reopened from its undo log, not saved yet",
                shown_name(log).c_str());
    break;   // the new tab is the user's now; ^X^Y brings the list back
  }
  return offered;
}
