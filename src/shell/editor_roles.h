#pragma once
#include "shell/command_line.h"

// The roles that need the editor's code, as the role choice and the client reach them. Linked
// with the whole editor (the tests, the editor module) they run in place; the user's executable
// carries only the client and loads the editor module beside it the first time one is needed,
// so that a client starts with nothing but the C and C++ runtimes.
struct EditorRoles {
  int (*passphrase_prompt)(const char* question);
  int (*project_version)(const char* project, int version);   // -u prj [v]
  int (*show_file_info)(bool newest_first);                    // -i, -I
  // The server and the -o, -v dumps, once the first scan chose them.
  int (*server)(int argc, char** argv, StartupFlags& flags);
};

// The executable and its module are built together: a module from another build is refused.
constexpr int kEditorRolesVersion = 2;

// The editor's roles. Where they must be loaded and cannot be, the process ends here with
// status 1 after saying why on standard error.
const EditorRoles& editor_roles();
// Null when editor_roles() can be had, else why not (a text for a message); loads nothing.
const char* editor_unavailable();
