#include "shell/quit.h"

#include <unistd.h>
#include <cstdio>
#include <cstdlib>

#include "shell/not_yet_built.h"
#include "shell/nuv_edit.h"
#include "shell/process_state.h"
#include "shell/server_requests.h"
#include "shell/socket.h"

void quit_nuvkd(bool restart, void* window, bool no_questions) {
  if (restart) {
    fprintf(stderr, "nuvk: restart: not available yet\n");
    return;
  }
  if (!no_questions && any_buffer_modified()) return;  // the question comes with the windows
  write_back_options();
  release_all_waiting_clients();
  save_state(no_questions);
  save_frequencies();
  remove_undo_dir();
  if (window) commit_open_projects(window);
  delete the_socket;  // closes it and removes the socket file
  the_socket = nullptr;
  usleep(50000);
  exit(0);
}
