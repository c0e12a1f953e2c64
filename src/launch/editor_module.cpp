// The executable's editor roles: the editor module beside the real executable, loaded once,
// the first time a role needs it. The client never comes here, so it starts without the
// toolkit's libraries.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/self_path.h"
#include "shell/editor_roles.h"

using RolesEntry = const EditorRoles* (*)(int version, unsigned flags_size, const char* app_path);

static char app_path[PATH_MAX];
static char module_path[PATH_MAX];
static char why[PATH_MAX + 256];

// The module's path: the directory of the real executable (never the current directory nor a
// search path), so that the one found is the one installed with it.
static bool find_module() {
  if (!executable_path(app_path, sizeof app_path)) {
    snprintf(why, sizeof why, "cannot find the executable's own path");
    return false;
  }
  const char* slash = strrchr(app_path, '/');
  const int dir_len = slash ? static_cast<int>(slash - app_path) : 0;
  int n = snprintf(module_path, sizeof module_path, "%.*s/%s", dir_len, app_path,
                   NUVK_EDITOR_MODULE);
  if (n < 0 || static_cast<size_t>(n) >= sizeof module_path) {
    snprintf(why, sizeof why, "the editor module's path is too long");
    return false;
  }
  return true;
}

// Only a regular file of the user or of root that no other user may change is loaded: its code
// runs as the user.
static bool module_trusted() {
  struct stat st;
  if (stat(module_path, &st) != 0) {
    snprintf(why, sizeof why, "the editor module '%s': %s", module_path, strerror(errno));
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    snprintf(why, sizeof why, "the editor module '%s' is not a regular file", module_path);
    return false;
  }
  if ((st.st_uid != 0 && st.st_uid != geteuid()) || (st.st_mode & S_IWOTH)) {
    snprintf(why, sizeof why,
             "the editor module '%s' is not safe to load (owned by another user or writable by "
             "others)",
             module_path);
    return false;
  }
  return true;
}

const char* editor_unavailable() {
  static bool checked = false;
  static bool ok = false;
  if (!checked) {
    ok = find_module() && module_trusted();
    checked = true;
  }
  return ok ? nullptr : why;
}

static const EditorRoles* load_roles() {
  if (editor_unavailable()) return nullptr;
  void* module = dlopen(module_path, RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    snprintf(why, sizeof why, "cannot load the editor module: %s", dlerror());
    return nullptr;
  }
  auto entry = reinterpret_cast<RolesEntry>(dlsym(module, "nuvk_editor_roles"));
  const EditorRoles* roles =
      entry ? entry(kEditorRolesVersion, sizeof(StartupFlags), app_path) : nullptr;
  if (!roles) {
    snprintf(why, sizeof why, "the editor module '%s' belongs to another build of nuvk",
             module_path);
  }
  return roles;
}

const EditorRoles& editor_roles() {
  static const EditorRoles* roles = load_roles();
  if (!roles) {
    fprintf(stderr, "nuvk: %s\n", why);
    exit(1);
  }
  return *roles;
}
