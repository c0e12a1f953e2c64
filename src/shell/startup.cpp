/*
 * Chooses the role from the arguments and runs it: the pass-phrase prompt, the project version
 * query, the client, or the server. HOME is settled first because every role forms paths from it.
 * SIGPIPE is ignored so that a write to a vanished peer fails instead of ending the process. Only
 * a daemon or dump request starts the server; any other accepted command line goes to the client.
 */
#include "shell/startup.h"

#include <pwd.h>
#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/abs_path.h"
#include "platform/self_path.h"
#include "shell/client.h"
#include "shell/editor_roles.h"
#include "shell/process_state.h"

// Every role forms paths from HOME; an unset one falls back to the password database.
static void ensure_home() {
  const char* home = getenv("HOME");
  if (home && *home) return;
  const struct passwd* pw = getpwuid(geteuid());
  setenv("HOME", pw && pw->pw_dir ? pw->pw_dir : "/", 1);
}

static int finish(int status, const std::string& err) {
  if (!err.empty()) fputs(err.c_str(), stderr);
  return status;
}

int nuvk_main(int argc, char** argv) {
  ensure_home();
  signal(SIGPIPE, SIG_IGN);

  if (argc == 2 && strncmp(argv[1], "Enter p", 7) == 0)
    return editor_roles().passphrase_prompt(argv[1]);
  if (argc >= 3 && strncmp(argv[1], "-u", 2) == 0) {
    char* path = absolute_path(nullptr, argv[2]);
    // An empty result is taken to mean that the path was too long.
    if (!*path) {
      fprintf(stderr, "nuvk: project path too long: '%s'\n", argv[2]);
      return 1;
    }
    char project[256];
    snprintf(project, sizeof project, "%s", path);
    return editor_roles().project_version(project, argc >= 4 ? atoi(argv[3]) : 0);
  }

  // The prompt and version roles return before this point, so they run even without the
  // executable's path.
  if (!executable_path(_app_nuvk, sizeof _app_nuvk)) {
    fprintf(stderr, "nuvk: cannot find the executable's own path\n");
    return 1;
  }
  if (argc == 1) return nuvk(argc, argv);

  StartupFlags flags;
  std::string err;
  int status = first_scan(argc, argv, flags, err);
  if (status != kScanGoOn) return finish(status, err);
  if (flags.run_client_now) return nuvk(argc, argv);
  if (!flags.daemon && !flags.dump_options && !flags.dump_variables) return nuvk(argc, argv);
  return editor_roles().server(argc, argv, flags);
}
