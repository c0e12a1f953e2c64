#include <fcntl.h>
#include <unistd.h>

#include <FL/Fl.H>

#include <atomic>
#include <memory>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core/projects/project.h"
#include "projects/project_commands.h"
#include "core/projects/repository.h"
#include "core/text/long_load.h"
#include "core/text/disk_thread.h"
#include "core/text/long_save.h"
#include "window/window_base.h"
#include "widget/nuv_widget.h"

// The check of a loaded file's project against the repository: a detached thread brings the
// local repository and the working files up to date, and a timer on the event-loop thread
// waits for its end, reloads the buffers whose files were rewritten and puts back the saves
// made meanwhile. The thread gets a path and a pipe whose closing wakes the event loop; it
// touches no widget and makes no toolkit call; the timer never waits on it.

namespace {

// Notices of the library: shown at once on the event-loop thread; from the check thread kept
// for the poller, which shows them.
std::thread::id event_thread;
std::mutex notices_lock;
std::vector<std::string> pending_notices;

void show_notice(const std::string& text) {
  PaneWindow* w = PaneWindow::newest_window();
  if (w && w->current_pane()) w->current_pane()->message("%s", text.c_str());
  else fprintf(stderr, "%s\n", text.c_str());
}

void show_pending_notices() {
  std::vector<std::string> list;
  {
    std::lock_guard<std::mutex> hold(notices_lock);
    list.swap(pending_notices);
  }
  for (const std::string& t : list) show_notice(t);
}


std::atomic<bool> running{false};
int upd_counter = 0;
bool reloading = false;   // a reload of ours starts no new check

int poll_limit() {
  static int limit = [] {
    const char* v = getenv("NUVK_TEST_POLL_LIMIT");
    return v && atoi(v) > 0 ? atoi(v) : 300;
  }();
  return limit;
}

// Brings the project of path up to date; with loud, returns the message to show.
std::string run_check(const std::string& path, bool loud) {
  project_status = -1;
  std::string msg;
  if (Project* p = find_project(path.c_str())) {
    if (!(p->flags & Project::kUpdated) || has_unsent(*p)) {
      int r = update_repo(*p, true);
      if (loud) msg = update_message(r);
    }
    if (!(p->flags & Project::kRestored)) {
      int r = restore_version(*p, p->version);
      if (r >= 0) project_status = r;
    }
    if (loud && (p->flags & (Project::kRestored | Project::kUpdated))) {
      char buf[96];
      if (files_not_overwritten.exchange(false))
        snprintf(buf, sizeof buf, "Newer files not overwritten (version %d)", (int)p->version);
      else
        snprintf(buf, sizeof buf, "Files and local repository are up to date.");
      msg = buf;
    }
  }
  int expected = -1;
  project_status.compare_exchange_strong(expected, 0);
  return msg;
}

// Moves every "-bkp" save back onto its file: the user's save wins over a restored file.
void put_back_saves() {
  std::lock_guard<std::mutex> hold(projects_lock);
  for (NuvWidget* w = NuvWidget::head; w;) {
    NuvWidget* next = w->next_bkp;
    if (w->file_name) rename((std::string(w->file_name) + "-bkp").c_str(), w->file_name);
    w->on_bkp_list = false;
    w->next_bkp = nullptr;
    w = next;
  }
  NuvWidget::head = nullptr;
}

// From the toolkit's timeouts, not whole_text's: the text is made whole only for a reload.
void auto_update_handler(void*) {
  // A save or load running between events: the backups it may be writing move, and files
  // are loaded again, only once it is done.
  if (LongSave::depth > 0 || LongLoad::depth > 0) {
    Fl::repeat_timeout(0.1, auto_update_handler);
    return;
  }
  NuvWidget::checking_repos = true;
  show_pending_notices();
  int r = NuvWidget::check_repo_change();
  if (r == -1) {
    if (++upd_counter < poll_limit()) {
      Fl::repeat_timeout(0.1, auto_update_handler);
      return;
    }
    // Given up: the thread writes no more working files, and the saves go back now.
    {
      std::lock_guard<std::mutex> hold(projects_lock);
      stop_working_writes = true;
    }
    put_back_saves();
  }
  NuvWidget::checking_repos = false;
}

// The check thread's end: the timer's next turn sees it.
void woken(int fd, void*) {
  Fl::remove_fd(fd);
  close(fd);
}

void start_check(NuvWidget* w) {
  if (reloading || !w->file_name) return;
  if (running.exchange(true)) return;   // one check at a time
  project_status = -1;
  stop_working_writes = false;
  std::string path = w->file_name;
  // The thread holds its own descriptors (a server killed while it waits on the disk or the
  // network leaves no socket behind), so the toolkit's wake-up pipe is not among them: its
  // end of one of ours wakes the event loop instead.
  int wake[2] = {-1, -1};
  if (pipe2(wake, O_CLOEXEC) == 0) Fl::add_fd(wake[0], FL_READ, woken);
  auto check = [path, done = wake[1]] {
    run_check(path, false);
    running = false;
    if (done >= 0) close(done);
  };
  if (!start_disk_thread(check, {wake[1]})) check();   // no thread to be had: checked here
  if (!NuvWidget::checking_repos) {
    upd_counter = 0;
    Fl::add_timeout(0.05, auto_update_handler);
  }
}

}  // namespace

bool project_check_running() { return running; }

void install_project_hooks() {
  NuvWidget::auto_check_in_hook = start_check;
  event_thread = std::this_thread::get_id();
  project_notice_hook = [](const std::string& text) {
    if (std::this_thread::get_id() == event_thread) {
      show_notice(text);
      return;
    }
    std::lock_guard<std::mutex> hold(notices_lock);
    pending_notices.push_back(text);
  };
  project_working_lock = &projects_lock;
  BufferView::save_lock = &projects_lock;
}

int NuvWidget::check_repo_change() {
  int s = project_status;
  if (s == -1 || running) return -1;
  int reloaded = 0;
  if (s > 0) {
    // A reload sees the text whole. Only then: this runs from a timer while keys are typed
    // into a large file, where closing the gap would copy all of it in one go.
    TextBuffer::make_all_whole();
    project_status = 0;
    std::vector<Project*> list;
    {
      std::lock_guard<std::mutex> hold(projects_lock);
      list = Project::loaded;
    }
    for (Project* p : list)
      for (ProjectEntry& e : p->entries) {
        if (!(e.flags & ProjectEntry::kRewritten)) continue;
        e.flags &= (uint8_t)~ProjectEntry::kRewritten;
        reloaded++;
        std::string path = p->working_path(e);
        NuvWidget* w = NuvBase::being_edited(path.c_str());
        // A modified buffer keeps its text; a save made meanwhile goes back over the file.
        if (!w || w->modified || w->on_bkp_list) continue;
        reloading = true;
        w->load_path(1, path.c_str(), true);
        reloading = false;
        w->redraw();
      }
  }
  put_back_saves();
  return reloaded;
}

bool NuvWidget::update_project(int numarg, void*) {
  if (running) {
    if (numarg) message("A repository check is under way; try again when it ends.");
    return false;
  }
  if (!file_name) return false;
  if (!numarg) {
    run_check(file_name, false);
    return false;
  }
  Project* p = find_project(file_name);
  if (!p) {
    check_in(numarg, nullptr);
    return false;
  }
  message("Updating the local repository. Please wait...");
  Fl::check();
  std::string msg = run_check(file_name, true);
  if (!msg.empty()) message("%s", msg.c_str());
  check_repo_change();
  return false;
}

namespace {

// The question comes once the change is made, not inside it: a load inserts its text (the buffer
// is modified for a moment) and the keys typed next would go into the question.
void ask_update(void* data) {
  std::unique_ptr<Fl_Widget_Tracker> tracker(static_cast<Fl_Widget_Tracker*>(data));
  NuvWidget* pane = static_cast<NuvWidget*>(tracker->widget());
  if (tracker->deleted() || !pane->modified || !pane->file_name || !pane->edit ||
      NuvWidget::checking_repos || running)
    return;
  Project* p = find_project(pane->file_name);
  if (!p || (p->flags & Project::kAsked)) return;
  // This follows the first key typed into a file: the gap after its line stays open unless
  // there is a question to ask, which lets other events run.
  TextBuffer::make_all_whole();
  p->flags |= Project::kAsked;
  if (!pane->edit->query_yes_no("Update project [y/N]", "No")) return;
  pane->update_project(1, nullptr);
}

}  // namespace

void project_first_change(NuvWidget* pane) {
  if (!pane->file_name || !pane->edit || NuvWidget::checking_repos || running) return;
  Fl::add_timeout(0, ask_update, new Fl_Widget_Tracker(pane));
}
