#include "shell/quit.h"

#include <unistd.h>
#include <cstdio>
#include <cstdlib>

#include "prompt/query.h"
#include "shell/not_yet_built.h"
#include "spelling/word_list.h"
#include "shell/nuv_edit.h"
#include "shell/process_state.h"
#include "shell/server_requests.h"
#include "shell/socket.h"
#include "shell/undo_logs.h"
#include "widget/nuv_widget.h"

void quit_nuvkd(bool restart, void* window, bool no_questions) {
  if (restart) {
    fprintf(stderr, "nuvk: restart: not available yet\n");
    return;
  }
  const bool modified = any_buffer_modified();
  if (!no_questions && modified) {
    NuvEdit* asking = static_cast<NuvEdit*>(window);
    if (!asking ||
        !asking->query_yes_no("Some editing buffers are modified, continue? [Y/n]", "Yes"))
      return;
  }
  write_back_options();
  release_all_waiting_clients();
  save_state(no_questions);
  save_frequencies();
  // The undo logs hold the text of every buffer: they do not outlive the server. Ended by a
  // signal with unsaved changes, the server keeps them: there are no backup files of modified
  // buffers yet, and the logs are then the only copy of that text.
  if (!(no_questions && modified)) remove_undo_logs();
  if (window) commit_open_projects(window);
  delete the_socket;  // closes it and removes the socket file
  the_socket = nullptr;
  usleep(50000);
  exit(0);
}
