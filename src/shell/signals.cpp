#include "shell/signals.h"

#include <FL/Fl.H>
#include <FL/x.H>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "shell/process_state.h"
#include "shell/quit.h"
#include "shell/server_requests.h"

static int sigterm_pipe[2] = {-1, -1};

static void set_handler(int sig, void (*handler)(int)) {
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sigaction(sig, &sa, nullptr);
}

void trap_sig(int sig) {
  set_handler(sig, trap_sig);
  if (!jbuf_armed) {
    // No recovery point yet: die as the signal means.
    set_handler(sig, SIG_DFL);
    raise(sig);
    return;
  }
  char text[64];
  int n = snprintf(text, sizeof text, "Signal: %d trapped...\n", sig);
  if (write(2, text, n) < 0) {}
  siglongjmp(jbuf, 1);
}

// Only async-signal-safe work here: the quit itself runs from the event loop.
void trap_sigterm(int) {
  int saved = errno;
  if (sigterm_pipe[1] >= 0 && write(sigterm_pipe[1], "T", 1) < 0) {}
  errno = saved;
}

static void sigterm_cb(int fd, void*) {
  char c;
  while (read(fd, &c, 1) > 0) {}
  quit_nuvkd(false, nullptr, true);
}

// The X server went away: the windows are lost but not the buffers, kept in backups as for
// SIGTERM before the server ends. Xlib ends the process if this returns.
static int x_connection_lost(Display*) {
  quit_at_once();
  _exit(1);   // a quit already under way
}

void install_signal_handlers(int listening_fd) {
  if (fl_display) XSetIOErrorHandler(x_connection_lost);
  signal(SIGPIPE, SIG_IGN);
  if (sigterm_pipe[0] < 0 && pipe(sigterm_pipe) == 0) {
    for (int fd : sigterm_pipe) {
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
      fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    Fl::add_fd(sigterm_pipe[0], FL_READ, sigterm_cb);
  }
  set_handler(SIGBUS, trap_sig);
  if (listening_fd >= 0) Fl::add_fd(listening_fd, FL_READ, sock_cb);
  set_handler(SIGSEGV, trap_sig);
  set_handler(SIGTERM, trap_sigterm);
}
