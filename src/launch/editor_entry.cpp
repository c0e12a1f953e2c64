// The editor module's one entry, looked up by the executable when it needs the editor.
#include <cstdio>

#include "pdf/pdf_commands.h"
#include "shell/editor_roles.h"
#include "shell/process_state.h"

// Null when the module was built with another interface. app_path: the executable, which the
// server hands on to the programs it starts.
extern "C" __attribute__((visibility("default"))) const EditorRoles* nuvk_editor_roles(
    int version, unsigned flags_size, const char* app_path) {
  if (version != kEditorRolesVersion || flags_size != sizeof(StartupFlags)) return nullptr;
  snprintf(_app_nuvk, sizeof _app_nuvk, "%s", app_path);
  install_pdf_commands();
  return &editor_roles();
}
