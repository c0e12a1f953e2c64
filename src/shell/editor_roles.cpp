#include "shell/editor_roles.h"

#include "core/projects/repository.h"
#include "shell/file_info.h"
#include "shell/nuv_edit.h"
#include "shell/passphrase_prompt.h"
#include "shell/startup.h"

// The values of the first scan that only the server uses, then the server's own scans.
static int server_role(int argc, char** argv, StartupFlags& flags) {
  NuvEdit::alt_display = flags.alt_display;
  second_scan(argc, argv);
  return run_server(argc, argv, flags);
}

const EditorRoles& editor_roles() {
  static const EditorRoles roles = {passphrase_prompt, project_version_option, show_file_info,
                                    server_role};
  return roles;
}

const char* editor_unavailable() { return nullptr; }
