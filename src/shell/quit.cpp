#include "shell/quit.h"

#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "modes/option_editors.h"
#include "projects/project_commands.h"
#include "prompt/query.h"
#include "core/spelling/word_list.h"
#include "core/text/long_load.h"
#include "shell/nuv_edit.h"
#include "shell/process_state.h"
#include "shell/server_requests.h"
#include "shell/socket.h"
#include "shell/state_file.h"
#include "shell/undo_logs.h"
#include "widget/nuv_widget.h"

static bool quitting = false;
// The window whose prompt asks a question of the quit, while it waits for the answer.
static NuvEdit* asking = nullptr;
// A signal asked for the end while a question waited: the quit goes on without questions.
static bool forced = false;
// The signal the process ends with instead of exiting (an abort), or 0.
static int end_signal = 0;

bool quit_under_way() { return quitting; }

static bool ask(NuvEdit* e, const char* question) {
  if (!e) return false;
  asking = e;
  const bool yes = e->query_yes_no(question, "No");
  asking = nullptr;
  return yes && !forced;
}

// The new server reads its startup file again; the launch icon's place comes from there, so
// it is not passed: -g would size the first file's window.
static void restart_server() {
  std::vector<const char*> args = {"nuvk", "-daemon", "-no-splash"};
  if (NuvEdit::alt_display) args.push_back("-alt-display");
  if (_debug_mode) args.push_back("-debug");
  if (!NuvEdit::show_launch_icon) args.push_back("-no-launch-icon");
  args.push_back(nullptr);
  // Nothing of this process but the standard streams goes to the new one.
  close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  usleep(50000);
  execvp(_app_nuvk, const_cast<char* const*>(args.data()));
  // The socket is gone and the state and backups are written: the next start brings the
  // windows back.
  fprintf(stderr, "nuvk: cannot restart %s: %s\n", _app_nuvk, strerror(errno));
  exit(1);
}

void quit_nuvkd(bool restart, void* window, bool no_questions, bool asked) {
  TextBuffer::make_all_whole();   // the buffers are written whole
  if (quitting) {
    // A question of the quit runs a loop of its own: a second quit arriving meanwhile is
    // refused, unless it asks nothing (a signal, a lost display): that one cancels the
    // question, and the quit waiting for it goes on as a quit without questions.
    if (no_questions && asking && !forced) {
      forced = true;
      if (asking->query) asking->query->cancel();
    }
    return;
  }
  quitting = true;
  const bool modified = any_buffer_modified();
  if (!no_questions && modified && !asked &&
      !ask(static_cast<NuvEdit*>(window), "Some editing buffers are modified, continue? [y/N]") &&
      !forced) {
    quitting = false;
    return;
  }
  if (forced) {
    no_questions = true;
    window = nullptr;
  }
  // A file half inserted goes back out: the backups keep the text as it was.
  LongLoad::take_back_insertions();
  write_back_options();
  release_all_waiting_clients();
  const bool kept = save_state(no_questions);
  release_all_backups();
  save_frequencies();
  // The undo logs hold the text of every buffer: they do not outlive the server, unless a
  // modified buffer could not be kept in a backup file: the logs are then its only copy.
  if (!(no_questions && modified && !kept)) remove_undo_logs();
  if (window) {
    asking = static_cast<NuvEdit*>(window);
    commit_open_projects(asking);
    asking = nullptr;
    // A signal during the commit question: the buffers go to backups all the same.
    if (forced && modified) {
      save_state(true);
      release_all_backups();
    }
  }
  delete the_socket;  // closes it and removes the socket file
  the_socket = nullptr;
  if (restart) restart_server();
  if (end_signal) return;
  usleep(50000);
  exit(0);
}

void quit_at_once() {
  TextBuffer::make_all_whole();
  if (quitting && asking) forced = true;
  quitting = false;
  asking = nullptr;
  quit_nuvkd(false, nullptr, true);
}

void keep_buffers_at_abort() {
  end_signal = SIGABRT;
  quit_at_once();
}

bool NuvWidget::quit_the_editor(int, void*) {
  NuvEdit* e = dynamic_cast<NuvEdit*>(edit);
  if (e || !edit) {
    quit_nuvkd(false, e, false);
    return false;
  }
  // A comparison window asks the question itself.
  if (quit_under_way()) return false;
  const bool modified = any_buffer_modified();
  if (modified && !edit->query_yes_no("Some editing buffers are modified, continue? [y/N]", "No"))
    return false;
  quit_nuvkd(false, nullptr, false, true);
  return false;
}

bool NuvWidget::restart_the_editor(int, void*) {
  if (!edit || !edit->is_editor()) return false;
  quit_nuvkd(true, dynamic_cast<NuvEdit*>(edit), true);
  return false;
}
